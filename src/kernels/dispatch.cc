// SPDX-License-Identifier: Apache-2.0
// The one place that knows which instruction sets exist: their tables, how
// the CPU is checked for each, and the choice, made once per process.

#include <cstddef>

#include "kernel_table.h"
#include "kernels/element_search.h"
#include "multi_byte_search.h"

namespace corvanta {
namespace kernels {
namespace {

struct IsaRow {
  Isa isa;
  const char* name;
  bool (*supported)();
  const KernelTable* table;
  // Whether kBest may pick it. On an AMD EPYC (Zen 4: 512-bit operations
  // run as two 256-bit halves; bench BM_Kernel, one run), the AVX-512 table
  // beats AVX2 on one-byte delimiters at 1 MiB (82-93 against 78-91 GB/s) but
  // loses on short multi-byte ones (44 against 52 GB/s for ', ', 35 against
  // 39 for '::' on dense lists), so it is there to force, not chosen.
  bool automatic;
};

// In order of preference: the best path is the last supported automatic
// row.
const IsaRow kRows[] = {
    {Isa::kSse2, "sse2", [] { return true; }, &sse2::kTable, true},
    {Isa::kAvx2, "avx2",
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("popcnt");
     },
     &avx2::kTable, true},
    {Isa::kAvx512, "avx512",
     [] {
       return __builtin_cpu_supports("avx512f") &&
              __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vl") &&
              __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
              __builtin_cpu_supports("popcnt");
     },
     &avx512::kTable, false},
};

const IsaRow* RowOf(Isa isa) {
  for (const IsaRow& row : kRows) {
    if (row.isa == isa) return &row;
  }
  return nullptr;
}

const KernelTable& BestTable() {
  static const KernelTable* const best = [] {
    const KernelTable* table = kRows[0].table;
    for (const IsaRow& row : kRows) {
      if (row.automatic && row.supported()) table = row.table;
    }
    return table;
  }();
  return *best;
}

}  // namespace

bool IsaSupported(Isa isa) {
  const IsaRow* row = RowOf(isa);
  return row == nullptr || row->supported();
}

const char* IsaName(Isa isa) {
  if (isa == Isa::kBest) return "best";
  if (isa == Isa::kScalar) return "scalar";
  return RowOf(isa)->name;
}

const KernelTable& TableFor(Isa isa) {
  const IsaRow* row = RowOf(isa);
  if (row != nullptr && row->supported()) return *row->table;
  return BestTable();
}

}  // namespace kernels
}  // namespace corvanta
