// SPDX-License-Identifier: Apache-2.0
// Dispatch: the rows of isa_list.h, how the CPU is checked for each (exactly
// the target features its unit is compiled for), and the choice of kBest,
// made once per process.

#include <cpuid.h>

#include <cstddef>
#include <string_view>

#include "kernel_table.h"
#include "kernels/element_search.h"
#include "kernels/isa_list.h"

namespace corvanta {
namespace kernels {
namespace {

// Every target feature a unit may name, and its run-time test.
// __builtin_cpu_supports also checks that the OS saves the AVX and AVX-512
// state. clang 14 has no "lzcnt" there: CPUID 8000_0001h ECX bit 5 (ABM).
struct CpuFeature {
  std::string_view name;
  bool (*present)();
};
bool HasLzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 &&
         (ecx & (1u << 5)) != 0;
}
const CpuFeature kCpuFeatures[] = {
    {"sse2", [] { return __builtin_cpu_supports("sse2") != 0; }},
    {"popcnt", [] { return __builtin_cpu_supports("popcnt") != 0; }},
    {"avx2", [] { return __builtin_cpu_supports("avx2") != 0; }},
    {"bmi", [] { return __builtin_cpu_supports("bmi") != 0; }},
    {"bmi2", [] { return __builtin_cpu_supports("bmi2") != 0; }},
    {"lzcnt", HasLzcnt},
    {"avx512f", [] { return __builtin_cpu_supports("avx512f") != 0; }},
    {"avx512bw", [] { return __builtin_cpu_supports("avx512bw") != 0; }},
    {"avx512vl", [] { return __builtin_cpu_supports("avx512vl") != 0; }},
};

const CpuFeature* FeatureNamed(std::string_view name) {
  for (const CpuFeature& feature : kCpuFeatures) {
    if (feature.name == name) return &feature;
  }
  return nullptr;
}

// Whether the CPU has every feature of a comma-separated target string; a
// feature the table above does not know counts as missing.
bool TargetSupported(std::string_view target) {
  while (!target.empty()) {
    const size_t comma = target.find(',');
    const CpuFeature* feature = FeatureNamed(target.substr(0, comma));
    if (feature == nullptr || !feature->present()) return false;
    target = comma == std::string_view::npos ? "" : target.substr(comma + 1);
  }
  return true;
}

struct IsaRow {
  Isa isa;
  const char* name;
  const IsaUnit* unit;
  bool automatic;  // whether kBest may choose it (isa_list.h)
};

// In the order of isa_list.h: the best path is the last supported automatic
// row.
#define CORVANTA_KERNEL_ROW(enumerator, name, automatic) \
  {Isa::enumerator, #name, &name::kUnit, automatic},
const IsaRow kRows[] = {CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_ROW)};
#undef CORVANTA_KERNEL_ROW

const IsaRow* RowOf(Isa isa) {
  for (const IsaRow& row : kRows) {
    if (row.isa == isa) return &row;
  }
  return nullptr;
}

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Checked once per process: CPUID is slow, and traps to the hypervisor in a
// virtual machine.
bool RowSupported(const IsaRow& row) {
  static const auto* const supported = [] {
    static bool rows[kRowCount];
    for (size_t r = 0; r < kRowCount; ++r) {
      rows[r] = TargetSupported(kRows[r].unit->target);
    }
    return rows;
  }();
  return supported[&row - kRows];
}

const KernelTable& BestTable() {
  static const KernelTable* const best = [] {
    const KernelTable* table = kRows[0].unit->table;
    for (const IsaRow& row : kRows) {
      if (row.automatic && RowSupported(row)) table = row.unit->table;
    }
    return table;
  }();
  return *best;
}

}  // namespace

bool IsaSupported(Isa isa) {
  const IsaRow* row = RowOf(isa);
  return row == nullptr || RowSupported(*row);
}

const char* IsaName(Isa isa) {
  if (isa == Isa::kBest) return "best";
  if (isa == Isa::kScalar) return "scalar";
  return RowOf(isa)->name;
}

const char* IsaTarget(Isa isa) {
  const IsaRow* row = RowOf(isa);
  return row == nullptr ? "" : row->unit->target;
}

bool CpuFeatureKnown(std::string_view name) {
  return FeatureNamed(name) != nullptr;
}

const KernelTable& TableFor(Isa isa) {
  const IsaRow* row = RowOf(isa);
  if (row != nullptr && RowSupported(*row)) return *row->unit->table;
  return BestTable();
}

}  // namespace kernels
}  // namespace corvanta
