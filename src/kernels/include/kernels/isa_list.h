// SPDX-License-Identifier: Apache-2.0
// The instruction sets the element search has kernels for, one line each:
// CORVANTA_KERNEL_ISAS(X) expands X(enumerator, name, automatic) per set, in
// order of preference. `name` is the set's unit (isa_<name>.cc, whose
// namespace it is) and what IsaName gives; `automatic` is whether kBest
// takes the set by default, on a CPU family with no measured choice (where
// one is measured, dispatch.cc takes each operation from the set it names).
// The features a set is compiled for are named once, in its unit, and the
// CPU check reads them from there.
//
// AVX-512 is no default: on AMD Zen 4 it loses to AVX2 on dense multi-byte
// delimiters (dispatch.cc has the figures), and other CPUs are unmeasured.
//
// A new set: a line here, a shim (shim_<name>.h) and a unit (isa_<name>.cc).

#ifndef CORVANTA_KERNELS_ISA_LIST_H_
#define CORVANTA_KERNELS_ISA_LIST_H_

// clang-format off
#define CORVANTA_KERNEL_ISAS(X) \
  X(kSse2, sse2, true)          \
  X(kAvx2, avx2, true)          \
  X(kAvx512, avx512, false)
// clang-format on

#endif  // CORVANTA_KERNELS_ISA_LIST_H_
