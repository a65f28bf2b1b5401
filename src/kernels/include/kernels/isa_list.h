// SPDX-License-Identifier: Apache-2.0
// The instruction sets the element search has kernels for on the target
// architecture, one line each: CORVANTA_KERNEL_ISAS(X) expands X(enumerator,
// name, automatic) per set, in order of preference. `name` is the set's unit
// (isa_<name>.cc, whose namespace it is) and what IsaName gives; `automatic`
// is whether kBest may take the set for an operation no measurement ranks
// (dispatch.cc's measurements rank the sets for every operation they cover,
// on measured and unmeasured CPU families alike: isa_choice.h). The features
// a set is compiled for are named once, in its unit, and the CPU check reads
// them from there.
//
//   x86-64   portable, sse2, avx2, avx512
//   aarch64  portable, neon
//   other    portable
//
// portable is plain C++ (64-bit words), first on every architecture: the
// least preferred, kBest only where no vector set runs, and forcible
// everywhere as the reference the vector sets are tested against. NEON
// (Advanced SIMD) is part of baseline ARMv8-A: neon needs no target
// features, always runs on aarch64, and is kBest there. Little-endian
// aarch64 only: its masks read vector lanes as little-endian words, so
// aarch64_be takes portable (CMakeLists.txt's unit list agrees).
//
// AVX-512 is not automatic: a set no measurement ranks is not known to pay
// for its wider frame and, on some CPUs, lower clock.
//
// A new set: a line here, a shim (shim_<name>.h), a unit (isa_<name>.cc) and
// its architecture's unit list in CMakeLists.txt.

#ifndef CORVANTA_KERNELS_ISA_LIST_H_
#define CORVANTA_KERNELS_ISA_LIST_H_

// clang-format off
#if defined(__x86_64__)
#define CORVANTA_KERNEL_ISAS(X) \
  X(kPortable, portable, true)  \
  X(kSse2, sse2, true)          \
  X(kAvx2, avx2, true)          \
  X(kAvx512, avx512, false)
#elif defined(__aarch64__) && defined(__AARCH64EL__)
#define CORVANTA_KERNEL_ISAS(X) \
  X(kPortable, portable, true)  \
  X(kNeon, neon, true)
#else
#define CORVANTA_KERNEL_ISAS(X) \
  X(kPortable, portable, true)
#endif
// clang-format on

#endif  // CORVANTA_KERNELS_ISA_LIST_H_
