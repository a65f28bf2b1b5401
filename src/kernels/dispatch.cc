// SPDX-License-Identifier: Apache-2.0
// Dispatch: the rows of isa_list.h, how the CPU is checked for each (exactly
// the target features its unit is compiled for), the measurements of each
// operation on each set and CPU family, and kBest: each operation from the
// set ChooseSet takes from them for this CPU, resolved once per process.
// Forcing a set, in a call or by CORVANTA_KERNELS_ISA, forces it for every
// operation.
//
// Only x86-64 has sets beyond its baseline, and measurements: elsewhere
// every set's unit names no target features (portable everywhere, and neon
// on aarch64, where Advanced SIMD is part of ARMv8-A), so the check of each
// is "baseline: always", no measurement ranks them, and kBest takes the
// last automatic set of isa_list.h (neon on aarch64, portable on others).

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "isa_choice.h"
#include "kernel_table.h"
#include "kernels/element_search.h"
#include "kernels/isa_list.h"

namespace corvanta {
namespace kernels {
namespace {

#if defined(__x86_64__)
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
#else
struct CpuFeature {
  bool (*present)();
};
// No unit names a target feature here.
const CpuFeature* FeatureNamed(std::string_view /*name*/) { return nullptr; }
#endif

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
  const char* name;
  const IsaUnit* unit;
  Isa isa;
  bool automatic;  // whether kBest may choose it (isa_list.h)
};

// In the order of isa_list.h.
#define CORVANTA_KERNEL_ROW(enumerator, name, automatic) \
  {#name, &name::kUnit, Isa::enumerator, automatic},
const IsaRow kRows[] = {CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_ROW)};
#undef CORVANTA_KERNEL_ROW

const IsaRow* RowOf(Isa isa) {
  for (const IsaRow& row : kRows) {
    if (row.isa == isa) return &row;
  }
  return nullptr;
}

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == kSetCount, "isa_choice.h indexes the rows");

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

// Each operation measured on a CPU family, one line per family and
// operation; ChooseSet (isa_choice.h) reads them, for the families measured
// and for every other. Costs per set in isa_list.h's order (portable, sse2,
// avx2, avx512; portable is never measured, so never ranked, and kBest takes
// it only where no other set runs): time over the fastest set's on the
// operation's worst shape, GB/s medians of interleaved repetitions.
// docs/performance.md has every shape.
//
// AMD family 19h (Zen 4 runs 512-bit operations as two 256-bit halves; Zen 3
// has no AVX-512 and takes the next set). BM_Kernel on 1 MiB lists in cache
// and BM_PairMasks, 7 repetitions, 2026-12-21, commit f790d2f; SSE2 not
// measured. AVX2 against AVX-512:
//   one-byte ',', 1 to 1024-byte elements  52.9-54.3 / 56.0-57.2 (1.08 at
//                                          most)
//   ', ' '<||>' '::', 8-byte elements      28.8 16.9 17.5 / 25.7 15.3 18.2
//   the same, 1024-byte elements           36.8 33.0 32.0 / 39.9 35.4 35.4
//   16 bytes, 8 / 1024-byte elements       4.79 27.1 / 4.43 27.3
//   PairMasks                              24.1 / 35.6
//
// AMD family 1Ah (512-bit operations at full width). bench/isa_bench.sh:
// BM_Kernel on 1 MiB and 256 MiB lists, BM_PairMasks, and list_at forced
// to each set (64 and 128-byte lists; 16, 32, 64-byte delimiters), 7 and 5
// repetitions, 2027-01-03, commit 7c8a213, one core, load 3.7-4.2; the
// exact short and filter rows again after the end-mask kernels, the same
// way, 2027-01-03 05:20Z, commit f042c71, load 8.1 before, 2.2 after. Worst
// shapes, SSE2 / AVX2 / AVX-512:
//   one-byte        a 64-byte list: 5.6 6.4 6.0; 256 MiB, 1-byte elements:
//                   37.5 39.1 42.2
//   exact short     '<||>' dense in cache: 11.9 47.2 79.1; '::' sparse
//                   from DRAM: 33.4 38.6 33.1
//   filter          list_at 32 bytes dense: 6.4 11.5 7.9; list_at 64
//                   bytes, 1024-byte elements: 60.2 77.7 87.6
//   PairMasks       45.1 72.8 107.6
//
// So 19h runs one-byte searches and PairMasks on AVX-512, the multi-byte
// ones on AVX2 (exact short by 1.11 to 1.12); 1Ah everything but the filter
// on AVX-512. A family not measured gets the least bad worst case of both:
// one-byte AVX-512 (1.00, 1.06 against AVX2's 1.08), exact short AVX-512
// (1.16 against AVX2's 1.67, its dense '<||>' on 1Ah), filter AVX2 (1.13
// against 1.46), PairMasks AVX-512.
//
// The exact short and filter rows measure exact_short.inc and filter.inc as
// of the commits above: a change to those kernels needs both families'
// rows measured again (on 1Ah, bench/isa_bench.sh prints the row).
#if defined(__x86_64__)
constexpr Operation kOneByte = Operation::kOneByte;
constexpr Operation kExactShort = Operation::kExactShort;
constexpr Operation kFilter = Operation::kFilter;
constexpr Operation kPairMasks = Operation::kPairMasks;
// clang-format off
const Measurement kMeasured[] = {
    {"AuthenticAMD", 0x19, kOneByte,    {0, 0,    1.08, 1.00}},
    {"AuthenticAMD", 0x19, kExactShort, {0, 0,    1.11, 1.12}},
    {"AuthenticAMD", 0x19, kFilter,     {0, 0,    1.01, 1.08}},
    {"AuthenticAMD", 0x19, kPairMasks,  {0, 0,    1.48, 1.00}},
    {"AuthenticAMD", 0x1A, kOneByte,    {0, 1.48, 1.08, 1.06}},
    {"AuthenticAMD", 0x1A, kExactShort, {0, 6.64, 1.67, 1.16}},
    {"AuthenticAMD", 0x1A, kFilter,     {0, 1.81, 1.13, 1.46}},
    {"AuthenticAMD", 0x1A, kPairMasks,  {0, 2.39, 1.48, 1.00}},
};
// clang-format on

Measurements Measured() {
  return {kMeasured, sizeof(kMeasured) / sizeof(kMeasured[0])};
}

// CPUID leaf 0's vendor string and leaf 1's family; "" and 0 when CPUID has
// no such leaf.
void VendorAndFamily(char (&vendor)[13], unsigned* family) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  *family = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return;
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  vendor[12] = '\0';
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return;
  const unsigned base = (eax >> 8) & 0xF;
  const unsigned extended = (eax >> 20) & 0xFF;
  *family = base == 0xF ? base + extended : base;
}
#else
// Nothing measured: kBest takes the last automatic set.
Measurements Measured() { return {nullptr, 0}; }

// No vendor and family to tell CPUs apart by.
void VendorAndFamily(char (&vendor)[13], unsigned* family) {
  vendor[0] = '\0';
  *family = 0;
}
#endif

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
    const CpuModel cpu = ThisCpu();
    auto table = [&](Operation operation) -> const KernelTable& {
      return *RowOf(ChooseSet(MeasuredChoices(), operation, cpu))->unit->table;
    };
    KernelTable mixed = table(Operation::kOneByte);
    mixed.skip_short = table(Operation::kExactShort).skip_short;
    mixed.skip_filter = table(Operation::kFilter).skip_filter;
    mixed.pair_masks = table(Operation::kPairMasks).pair_masks;
    return mixed;
  }();
  return best;
}

}  // namespace

Isa ChooseSet(Measurements measured, Operation operation, const CpuModel& cpu) {
  // rank[set]: the cost the set is chosen by, 0 when it is not ranked.
  double rank[kSetCount] = {};
  bool family_measured = false;
  for (size_t r = 0; r < measured.count; ++r) {
    const Measurement& row = measured.rows[r];
    if (row.operation == operation && row.family == cpu.family &&
        cpu.vendor == row.vendor) {
      family_measured = true;
      for (size_t set = 0; set < kSetCount; ++set) rank[set] = row.cost[set];
    }
  }
  if (!family_measured) {
    bool first = true;
    for (size_t r = 0; r < measured.count; ++r) {
      const Measurement& row = measured.rows[r];
      if (row.operation != operation) continue;
      for (size_t set = 0; set < kSetCount; ++set) {
        // Unmeasured on one family, unranked on all.
        if (row.cost[set] == 0) {
          rank[set] = 0;
        } else if (first || rank[set] != 0) {
          rank[set] = std::max(rank[set], row.cost[set]);
        }
      }
      first = false;
    }
  }
  size_t chosen = kSetCount;
  for (size_t set = 0; set < kSetCount; ++set) {
    if (cpu.supported[set] && rank[set] != 0 &&
        (chosen == kSetCount || rank[set] <= rank[chosen])) {
      chosen = set;
    }
  }
  if (chosen != kSetCount) return SetAt(chosen);
  Isa fallback = SetAt(0);
  for (size_t set = 0; set < kSetCount; ++set) {
    if (kRows[set].automatic && cpu.supported[set]) fallback = SetAt(set);
  }
  return fallback;
}

Measurements MeasuredChoices() { return Measured(); }

CpuModel ThisCpu() {
  static const CpuModel cpu = [] {
    static char vendor[13] = {};
    CpuModel model{};
    VendorAndFamily(vendor, &model.family);
    model.vendor = vendor;
    for (size_t set = 0; set < kSetCount; ++set) {
      model.supported[set] = RowSupported(kRows[set]);
    }
    return model;
  }();
  return cpu;
}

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
