// SPDX-License-Identifier: Apache-2.0
// The kernels for SSE2, the x86-64 baseline: every machine runs them.

#include <immintrin.h>

#include <cstring>

#include "kernel_table.h"

namespace corvanta {
namespace kernels {
namespace sse2 {
namespace {
// The shim first: the kernels are written in its operations.
// clang-format off
#include "shim_sse2.h"
#include "kernels.inc"
// clang-format on
}  // namespace

const KernelTable kTable = kKernels;

}  // namespace sse2
}  // namespace kernels
}  // namespace corvanta
