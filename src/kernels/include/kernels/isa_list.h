// SPDX-License-Identifier: Apache-2.0
// The instruction sets the element search has kernels for, one line each:
// CORVANTA_KERNEL_ISAS(X) expands X(enumerator, name, automatic) per set, in
// order of preference. `name` is the set's unit (isa_<name>.cc, whose
// namespace it is) and what IsaName gives; `automatic` is whether kBest may
// take the set for an operation no measurement ranks (dispatch.cc's
// measurements rank the sets for every operation they cover, on measured
// and unmeasured CPU families alike: isa_choice.h). The features a set is
// compiled for are named once, in its unit, and the CPU check reads them
// from there.
//
// AVX-512 is not automatic: a set no measurement ranks is not known to pay
// for its wider frame and, on some CPUs, lower clock.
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
