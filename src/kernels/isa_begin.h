// SPDX-License-Identifier: Apache-2.0
// Opens one instruction set's unit: after it come the set's shim and
// kernels.inc, then isa_end.h. The unit defines first
//   CORVANTA_ISA          the set's name in isa_list.h (its namespace)
//   CORVANTA_ISA_HEADER   the intrinsics header its shim needs, if any
//   CORVANTA_ISA_TARGET   the target features it is compiled for beyond the
//                         baseline, as the compiler's target attribute takes
//                         them; the CPU check tests exactly these
//                         (dispatch.cc). A set of the baseline (portable,
//                         neon) leaves it undefined: no target region, and
//                         nothing to check.
// Every function between the two headers is compiled for that target; the
// dispatcher hands out the set's table only after checking the CPU, so a
// machine without those features never runs it. The standard headers come
// here, before the region: their inline functions must stay baseline code,
// or the linker could keep a copy built for the target for every caller.
// No include guard: every unit includes it once.

#if defined(CORVANTA_ISA_HEADER)
#include CORVANTA_ISA_HEADER
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kernel_table.h"
#include "kernels/short_list.h"

#if !defined(CORVANTA_ISA)
#error "define CORVANTA_ISA before isa_begin.h"
#endif

// g++ 12's AVX-512 headers fill masked builtins with _mm512_undefined_*(),
// which -Wmaybe-uninitialized reports once inlined (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(CORVANTA_ISA_TARGET)
#define CORVANTA_ISA_FEATURES CORVANTA_ISA_TARGET
#define CORVANTA_ISA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define CORVANTA_ISA_PUSH(features)                                           \
  CORVANTA_ISA_PRAGMA(clang attribute push(__attribute__((target(features))), \
                                           apply_to = function))
#else
#define CORVANTA_ISA_PUSH(features)     \
  CORVANTA_ISA_PRAGMA(GCC push_options) \
  CORVANTA_ISA_PRAGMA(GCC target(features))
#endif
CORVANTA_ISA_PUSH(CORVANTA_ISA_TARGET)
#else
#define CORVANTA_ISA_FEATURES ""
#endif

namespace corvanta {
namespace kernels {
namespace CORVANTA_ISA {
namespace {
