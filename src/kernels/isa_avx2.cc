// SPDX-License-Identifier: Apache-2.0
// The kernels for AVX2 with BMI1 and POPCNT.
// Reached through dispatch.cc: when forced, and for the operations kBest
// takes from this set.

#define CORVANTA_ISA avx2
#define CORVANTA_ISA_HEADER <immintrin.h>
#define CORVANTA_ISA_TARGET "avx2,bmi,popcnt"
// clang-format off
#include "isa_begin.h"
#include "shim_avx2.h"
#include "kernels.inc"
#include "isa_end.h"
// clang-format on
