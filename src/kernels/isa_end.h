// SPDX-License-Identifier: Apache-2.0
// Closes the unit isa_begin.h opened: exports the set's table with the
// features it was compiled for, and ends the target region, if any.

}  // namespace

const IsaUnit kUnit = {&kKernels, CORVANTA_ISA_FEATURES};

}  // namespace CORVANTA_ISA
}  // namespace kernels
}  // namespace corvanta

#if defined(CORVANTA_ISA_TARGET)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef CORVANTA_ISA_PUSH
#undef CORVANTA_ISA_PRAGMA
#endif
#undef CORVANTA_ISA_FEATURES
