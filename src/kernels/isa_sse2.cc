// SPDX-License-Identifier: Apache-2.0
// The kernels for SSE2, the x86-64 baseline: every machine runs them.
// Reached through dispatch.cc: when forced, and for the operations kBest
// takes from this set.

#define CORVANTA_ISA sse2
#define CORVANTA_ISA_HEADER <immintrin.h>
#define CORVANTA_ISA_TARGET "sse2"
// clang-format off
#include "isa_begin.h"
#include "shim_sse2.h"
#include "kernels.inc"
#include "isa_end.h"
// clang-format on
