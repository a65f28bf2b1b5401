// SPDX-License-Identifier: Apache-2.0
// The kernels for NEON (Advanced SIMD), on aarch64. Part of baseline
// ARMv8-A: compiled with the default flags, no target region, and every
// aarch64 CPU runs them. Reached through dispatch.cc: kBest takes every
// operation from this set.

#define CORVANTA_ISA neon
#define CORVANTA_ISA_HEADER <arm_neon.h>
// clang-format off
#include "isa_begin.h"
#include "shim_neon.h"
#include "kernels.inc"
#include "isa_end.h"
// clang-format on
