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
};

// Widest last: the best path is the last supported row.
const IsaRow kRows[] = {
    {Isa::kSse2, "sse2", [] { return true; }, &sse2::kTable},
    {Isa::kAvx2, "avx2",
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("popcnt");
     },
     &avx2::kTable},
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
      if (row.supported()) table = row.table;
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
