// SPDX-License-Identifier: Apache-2.0
// The kernels in plain C++ (64-bit words, no intrinsics), on every
// architecture: kBest where no vector set runs, otherwise only when forced
// (the reference the vector sets are tested against). Compiled with the
// baseline flags, so it needs no CPU check.

#define CORVANTA_ISA portable
// clang-format off
#include "isa_begin.h"
#include "shim_portable.h"
#include "kernels.inc"
#include "isa_end.h"
// clang-format on
