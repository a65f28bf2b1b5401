// SPDX-License-Identifier: Apache-2.0
// The kernels for AVX-512 (F, BW, VL) with AVX2, BMI1/2, LZCNT and POPCNT.
// Reached through dispatch.cc: when forced, and for the operations kBest
// takes from this set.

#define CORVANTA_ISA avx512
#define CORVANTA_ISA_HEADER <immintrin.h>
#define CORVANTA_ISA_TARGET \
  "avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,lzcnt,popcnt"
// clang-format off
#include "isa_begin.h"
#include "shim_avx512.h"
#include "kernels.inc"
#include "isa_end.h"
// clang-format on
