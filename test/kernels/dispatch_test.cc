// SPDX-License-Identifier: Apache-2.0
// The choice of instruction set per operation (isa_choice.h): measured
// families take their own measurements, every other family the set whose
// worst case over the measured families is least, and never a set the CPU
// does not run. The tables below are x86-64's sets; every architecture checks
// that the portable set is kBest only where no other set runs.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "isa_choice.h"
#include "kernel_table.h"
#include "kernels/element_search.h"

namespace corvanta {
namespace {

using kernels::CpuModel;
using kernels::Isa;
using kernels::Measurement;
using kernels::Measurements;
using kernels::Operation;

constexpr Operation kOneByte = Operation::kOneByte;
constexpr Operation kExactShort = Operation::kExactShort;
constexpr Operation kFilter = Operation::kFilter;
constexpr Operation kPairMasks = Operation::kPairMasks;
constexpr Operation kOperations[] = {kOneByte, kExactShort, kFilter,
                                     kPairMasks};

CpuModel Cpu(const char* vendor, unsigned family,
             const bool (&sets)[kernels::kSetCount]) {
  CpuModel cpu{vendor, family, {}};
  for (size_t set = 0; set < kernels::kSetCount; ++set) {
    cpu.supported[set] = sets[set];
  }
  return cpu;
}

// A CPU that runs no set but the portable one (the first of isa_list.h, the
// only one that needs nothing of it) gets it for every operation, whatever
// the measurements say; one that runs every set never gets it.
TEST(Dispatch, PortableOnlyWhereNoOtherSetRuns) {
  static_assert(kernels::SetAt(0) == Isa::kPortable, "portable comes first");
  bool portable_only[kernels::kSetCount] = {true};
  bool all[kernels::kSetCount];
  for (bool& set : all) set = true;
  for (const Measurements table :
       {kernels::MeasuredChoices(), Measurements{nullptr, 0}}) {
    for (const CpuModel& cpu :
         {Cpu("AuthenticAMD", 0x1A, portable_only), Cpu("", 0, portable_only),
          kernels::ThisCpu()}) {
      SCOPED_TRACE(std::string(cpu.vendor) + " " + std::to_string(cpu.family));
      bool other_set = false;
      for (size_t set = 1; set < kernels::kSetCount; ++set) {
        other_set = other_set || cpu.supported[set];
      }
      if (other_set) continue;
      for (const Operation operation : kOperations) {
        EXPECT_EQ(kernels::ChooseSet(table, operation, cpu), Isa::kPortable);
      }
    }
    if (kernels::kSetCount == 1) continue;
    for (const Operation operation : kOperations) {
      EXPECT_NE(kernels::ChooseSet(table, operation, Cpu("", 0, all)),
                Isa::kPortable);
      EXPECT_NE(
          kernels::ChooseSet(table, operation, Cpu("AuthenticAMD", 0x1A, all)),
          Isa::kPortable);
    }
  }
}

#if defined(__x86_64__)
// Two measured families whose choices differ where they should show the
// rule: costs per set (portable, sse2, avx2, avx512), time over the fastest
// set's; portable is never measured.
// - one-byte: AVX-512 wins on both;
// - exact short: the older family's winner (AVX2) loses 1.30x on the newer,
//   the newer's loses 1.10x on the older: AVX-512's worst is the least bad;
// - filter: family 0x19 never measured SSE2, so SSE2 is unranked for
//   unmeasured families even though it is cheapest on 0x1A;
// - PairMasks: measured on 0x1A only.
// clang-format off
const Measurement kTwoFamilies[] = {
    {"AuthenticAMD", 0x19, kOneByte,    {0, 1.50, 1.10, 1.00}},
    {"AuthenticAMD", 0x1A, kOneByte,    {0, 1.60, 1.05, 1.00}},
    {"AuthenticAMD", 0x19, kExactShort, {0, 1.40, 1.00, 1.10}},
    {"AuthenticAMD", 0x1A, kExactShort, {0, 1.50, 1.30, 1.00}},
    {"AuthenticAMD", 0x19, kFilter,     {0, 0,    1.00, 1.40}},
    {"AuthenticAMD", 0x1A, kFilter,     {0, 1.00, 1.10, 1.30}},
    {"AuthenticAMD", 0x1A, kPairMasks,  {0, 1.60, 1.00, 1.02}},
};
// clang-format on
const Measurements kTable = {kTwoFamilies, std::size(kTwoFamilies)};

static_assert(kernels::kSetCount == 4, "a column per set in isa_list.h");
constexpr bool kAll[] = {true, true, true, true};
constexpr bool kNoAvx512[] = {true, true, true, false};
constexpr bool kSse2Only[] = {true, true, false, false};

struct ChoiceCase {
  const char* what;
  CpuModel cpu;
  Isa one_byte, exact_short, filter, pair_masks;
};

TEST(Dispatch, ChoosesPerOperationForMeasuredAndUnmeasuredFamilies) {
  const ChoiceCase cases[] = {
      {"measured family takes its own winner", Cpu("AuthenticAMD", 0x19, kAll),
       Isa::kAvx512, Isa::kAvx2, Isa::kAvx2,
       // PairMasks unmeasured on 0x19: the rule over the families that did.
       Isa::kAvx2},
      {"the other measured family", Cpu("AuthenticAMD", 0x1A, kAll),
       Isa::kAvx512, Isa::kAvx512, Isa::kSse2, Isa::kAvx2},
      {"unmeasured family: least bad worst case",
       Cpu("AuthenticAMD", 0x1B, kAll), Isa::kAvx512, Isa::kAvx512, Isa::kAvx2,
       Isa::kAvx2},
      {"unmeasured vendor, same family number", Cpu("GenuineIntel", 0x19, kAll),
       Isa::kAvx512, Isa::kAvx512, Isa::kAvx2, Isa::kAvx2},
      {"measured family without AVX-512 takes its next best",
       Cpu("AuthenticAMD", 0x19, kNoAvx512), Isa::kAvx2, Isa::kAvx2, Isa::kAvx2,
       Isa::kAvx2},
      {"next best on the other family", Cpu("AuthenticAMD", 0x1A, kNoAvx512),
       Isa::kAvx2, Isa::kAvx2, Isa::kSse2, Isa::kAvx2},
      {"unmeasured family without AVX-512",
       Cpu("AuthenticAMD", 0x17, kNoAvx512), Isa::kAvx2, Isa::kAvx2, Isa::kAvx2,
       Isa::kAvx2},
      {"only the baseline: SSE2 even where unranked",
       Cpu("AuthenticAMD", 0x17, kSse2Only), Isa::kSse2, Isa::kSse2, Isa::kSse2,
       Isa::kSse2},
  };
  // The lines' order means nothing: a new measurement goes anywhere.
  const std::vector<Measurement> reversed(std::rbegin(kTwoFamilies),
                                          std::rend(kTwoFamilies));
  for (const Measurements table :
       {kTable, Measurements{reversed.data(), reversed.size()}}) {
    SCOPED_TRACE(table.rows == kTwoFamilies ? "in order" : "reversed");
    for (const ChoiceCase& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(kernels::ChooseSet(table, kOneByte, c.cpu), c.one_byte);
      EXPECT_EQ(kernels::ChooseSet(table, kExactShort, c.cpu), c.exact_short);
      EXPECT_EQ(kernels::ChooseSet(table, kFilter, c.cpu), c.filter);
      EXPECT_EQ(kernels::ChooseSet(table, kPairMasks, c.cpu), c.pair_masks);
    }
  }
}

// A tie goes to the later set; with nothing measured, the last automatic set
// the CPU runs (isa_list.h: AVX-512 is not automatic).
TEST(Dispatch, TiesAndOperationsNobodyMeasured) {
  const Measurement tie[] = {
      {"AuthenticAMD", 0x19, kOneByte, {0, 1.20, 1.00, 1.00}},
  };
  EXPECT_EQ(
      kernels::ChooseSet({tie, 1}, kOneByte, Cpu("AuthenticAMD", 0x19, kAll)),
      Isa::kAvx512);
  EXPECT_EQ(
      kernels::ChooseSet({tie, 1}, kOneByte, Cpu("AuthenticAMD", 0x20, kAll)),
      Isa::kAvx512);
  for (const Operation operation : {kExactShort, kFilter, kPairMasks}) {
    EXPECT_EQ(kernels::ChooseSet({tie, 1}, operation,
                                 Cpu("AuthenticAMD", 0x19, kAll)),
              Isa::kAvx2);
    EXPECT_EQ(
        kernels::ChooseSet({nullptr, 0}, operation, Cpu("X", 6, kSse2Only)),
        Isa::kSse2);
  }
}

#endif  // __x86_64__

// The table in use: costs are ratios to the fastest set (0: not measured),
// a family measures an operation once (a second line would silently win),
// and kBest, unless forced, is what ChooseSet gives this CPU.
TEST(Dispatch, MeasuredTableAndThisCpuAgreeWithBest) {
  const Measurements measured = kernels::MeasuredChoices();
#if defined(__x86_64__)
  ASSERT_GT(measured.count, 0u);
#else
  EXPECT_EQ(measured.count, 0u) << "measurements only on x86-64";
#endif
  for (size_t r = 0; r < measured.count; ++r) {
    const Measurement& row = measured.rows[r];
    SCOPED_TRACE(std::to_string(row.family) + " operation " +
                 std::to_string(static_cast<int>(row.operation)));
    for (const double cost : row.cost) EXPECT_TRUE(cost == 0 || cost >= 1);
    for (size_t other = 0; other < r; ++other) {
      EXPECT_FALSE(std::string_view(measured.rows[other].vendor) ==
                       row.vendor &&
                   measured.rows[other].family == row.family &&
                   measured.rows[other].operation == row.operation);
    }
  }
  if (std::getenv("CORVANTA_KERNELS_ISA") != nullptr) {
    GTEST_SKIP() << "kBest is forced";
  }
  const CpuModel cpu = kernels::ThisCpu();
  const kernels::KernelTable& best = kernels::TableFor(Isa::kBest);
  auto chosen = [&](Operation operation) -> const kernels::KernelTable& {
    return kernels::TableFor(kernels::ChooseSet(measured, operation, cpu));
  };
  EXPECT_EQ(best.skip_byte, chosen(kOneByte).skip_byte);
  EXPECT_EQ(best.find_byte, chosen(kOneByte).find_byte);
  EXPECT_EQ(best.vector, chosen(kOneByte).vector);
  EXPECT_EQ(best.skip_short, chosen(kExactShort).skip_short);
  EXPECT_EQ(best.skip_filter, chosen(kFilter).skip_filter);
  EXPECT_EQ(best.pair_masks, chosen(kPairMasks).pair_masks);
}

#if !defined(__x86_64__)
// Off x86-64 there is no CPUID to tell CPUs apart by, nothing measured, and
// the sets beyond portable are baseline: kBest is the last automatic set
// (neon on aarch64) for every operation.
TEST(Dispatch, BaselineSetIsBestForEveryOperation) {
  const CpuModel cpu = kernels::ThisCpu();
  EXPECT_EQ(cpu.vendor, "");
  EXPECT_EQ(cpu.family, 0u);
  for (const bool supported : cpu.supported) EXPECT_TRUE(supported);
#if defined(__aarch64__)
  constexpr Isa kBaseline = Isa::kNeon;
#else
  constexpr Isa kBaseline = Isa::kPortable;
#endif
  for (const Operation operation : kOperations) {
    EXPECT_EQ(kernels::ChooseSet(kernels::MeasuredChoices(), operation, cpu),
              kBaseline);
  }
  if (std::getenv("CORVANTA_KERNELS_ISA") != nullptr) {
    GTEST_SKIP() << "kBest is forced";
  }
  const kernels::KernelTable& best = kernels::TableFor(Isa::kBest);
  const kernels::KernelTable& baseline = kernels::TableFor(kBaseline);
  EXPECT_EQ(best.skip_byte, baseline.skip_byte);
  EXPECT_EQ(best.find_byte, baseline.find_byte);
  EXPECT_EQ(best.skip_short, baseline.skip_short);
  EXPECT_EQ(best.skip_filter, baseline.skip_filter);
  EXPECT_EQ(best.pair_masks, baseline.pair_masks);
}
#endif

}  // namespace
}  // namespace corvanta
