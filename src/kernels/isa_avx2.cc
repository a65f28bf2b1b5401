// SPDX-License-Identifier: Apache-2.0
// The kernels for AVX2 with BMI1 and POPCNT. Every function in the target
// region is compiled for that target; the dispatcher hands out this table
// only after checking the CPU, so a machine without AVX2 never runs it. The
// standard headers come before the region: their inline functions must stay
// baseline code, or the linker could keep an AVX2 copy for every caller.

#include <immintrin.h>

#include <cstring>

#include "kernel_table.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

namespace corvanta {
namespace kernels {
namespace avx2 {
namespace {
// The shim first: the kernels are written in its operations.
// clang-format off
#include "shim_avx2.h"
#include "kernels.inc"  // NOLINT(readability-duplicate-include)
// clang-format on
}  // namespace

const KernelTable kTable = kKernels;

}  // namespace avx2
}  // namespace kernels
}  // namespace corvanta

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
