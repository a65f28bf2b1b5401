// SPDX-License-Identifier: Apache-2.0
// Dispatch: the rows of isa_list.h, how the CPU is checked for each (exactly
// the target features its unit is compiled for), and kBest: each operation
// from the set measured fastest on this CPU family, or else from the last
// supported automatic set, resolved once per process. Forcing a set, in a
// call or by CORVANTA_KERNELS_ISA, forces it for every operation.

#include <cpuid.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// In the order of isa_list.h.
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

// The set each operation of kBest comes from.
struct Choice {
  Isa one_byte;     // skip_byte and find_byte
  Isa exact_short;  // skip_short
  Isa filter;       // skip_filter
  Isa pair_masks;
};

// Choices measured on a CPU family, for those operations where another set
// than the default beats it. Bench BM_Kernel (1 MiB lists in cache, GB/s,
// medians of 7 interleaved repetitions) and BM_PairMasks, 2026-12-21, commit
// f790d2f:
//
// AMD family 19h (Zen 4 runs 512-bit operations as two 256-bit halves; Zen 3
// has no AVX-512 and falls back to the default):
//   one-byte ',' (1, 8, 64, 1024-byte elements)   AVX-512 56.0-57.2, AVX2
//                                                 52.9-54.3
//   ', ' / '<||>' / '::' dense (8-byte elements)  AVX-512 25.7 / 15.3 / 18.2,
//                                                 AVX2 28.8 / 16.9 / 17.5
//   16-byte delimiter, 8 / 1024-byte elements     AVX-512 4.43 / 27.3, AVX2
//                                                 4.79 / 27.1
//   PairMasks                                     AVX-512 35.6, AVX2 24.1
// So one-byte searches and PairMasks run AVX-512, multi-byte ones AVX2.
struct MeasuredChoice {
  const char* vendor;  // CPUID leaf 0's vendor string
  unsigned family;     // base family plus extended family
  Choice choice;
};
const MeasuredChoice kMeasured[] = {
    {"AuthenticAMD",
     0x19,
     {Isa::kAvx512, Isa::kAvx2, Isa::kAvx2, Isa::kAvx512}},
};

bool IsCpuFamily(const char* vendor, unsigned family) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  char name[13] = {};
  std::memcpy(name, &ebx, 4);
  std::memcpy(name + 4, &edx, 4);
  std::memcpy(name + 8, &ecx, 4);
  if (std::string_view(name) != vendor) return false;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base = (eax >> 8) & 0xF;
  const unsigned extended = (eax >> 20) & 0xFF;
  return (base == 0xF ? base + extended : base) == family;
}

// The default for every operation: the last supported automatic row.
Isa DefaultIsa() {
  Isa isa = kRows[0].isa;
  for (const IsaRow& row : kRows) {
    if (row.automatic && RowSupported(row)) isa = row.isa;
  }
  return isa;
}

// CORVANTA_KERNELS_ISA=<name> forces kBest to one supported set for every
// operation (as forcing it in a call does), for measurements.
const IsaRow* ForcedRow() {
  const char* name = std::getenv("CORVANTA_KERNELS_ISA");
  if (name == nullptr) return nullptr;
  for (const IsaRow& row : kRows) {
    if (std::string_view(row.name) == name && RowSupported(row)) return &row;
  }
  return nullptr;
}

const KernelTable& BestTable() {
  static const KernelTable best = [] {
    if (const IsaRow* forced = ForcedRow()) return *forced->unit->table;
    const Isa fallback = DefaultIsa();
    Choice choice = {fallback, fallback, fallback, fallback};
    for (const MeasuredChoice& measured : kMeasured) {
      if (IsCpuFamily(measured.vendor, measured.family)) {
        choice = measured.choice;
      }
    }
    auto table = [&](Isa isa) -> const KernelTable& {
      const IsaRow* row = RowOf(isa);
      if (row == nullptr || !RowSupported(*row)) row = RowOf(fallback);
      return *row->unit->table;
    };
    KernelTable mixed = table(choice.one_byte);
    mixed.skip_short = table(choice.exact_short).skip_short;
    mixed.skip_filter = table(choice.filter).skip_filter;
    mixed.pair_masks = table(choice.pair_masks).pair_masks;
    return mixed;
  }();
  return best;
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
