// SPDX-License-Identifier: Apache-2.0
// The kernels for AVX-512 (F, BW, VL) with BMI1/2, LZCNT and POPCNT. Every
// function in the target region is compiled for that target; the dispatcher
// hands out this table only after checking the CPU, so a machine without them
// never runs it. The standard headers come before the region: their inline
// functions must stay baseline code, or the linker could keep an AVX2 copy for
// every caller.

#include <immintrin.h>

// g++ 12's AVX-512 headers fill masked builtins with _mm512_undefined_*(),
// which -Wmaybe-uninitialized reports once inlined (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstring>

#include "kernel_table.h"

#if defined(__clang__)
#pragma clang attribute push(                                             \
    __attribute__((                                                       \
        target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,lzcnt,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,lzcnt,popcnt")
#endif

namespace corvanta {
namespace kernels {
namespace avx512 {
namespace {
// The shim first: the kernels are written in its operations.
// clang-format off
#include "shim_avx512.h"
#include "kernels.inc"  // NOLINT(readability-duplicate-include)
// clang-format on
}  // namespace

const KernelTable kTable = kKernels;

}  // namespace avx512
}  // namespace kernels
}  // namespace corvanta

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
