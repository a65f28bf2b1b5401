// SPDX-License-Identifier: Apache-2.0
// Which instruction set kBest takes each operation from: a pure function of
// the CPU (vendor, family, the sets it runs) and the measurements, so that
// the rule for a CPU family nobody measured can be tested with any table.

#ifndef CORVANTA_KERNELS_ISA_CHOICE_H_
#define CORVANTA_KERNELS_ISA_CHOICE_H_

#include <cstddef>
#include <string_view>

#include "kernels/element_search.h"
#include "kernels/isa_list.h"

namespace corvanta {
namespace kernels {

// The operations kBest chooses a set for, each a field (or, for the one-byte
// pair, two fields) of KernelTable.
enum class Operation {
  kOneByte,     // skip_byte and find_byte
  kExactShort,  // skip_short
  kFilter,      // skip_filter
  kPairMasks,   // pair_masks
};
constexpr size_t kOperationCount = 4;

// The sets of isa_list.h, indexed in its order: kAllIsas without kScalar.
constexpr size_t kSetCount = sizeof(kAllIsas) / sizeof(kAllIsas[0]) - 1;
constexpr size_t SetIndex(Isa isa) {
  return static_cast<size_t>(isa) - static_cast<size_t>(kAllIsas[1]);
}
constexpr Isa SetAt(size_t index) { return kAllIsas[index + 1]; }

// One operation measured on one CPU family. cost[set]: the set's time over
// the fastest set's, on the shape of the operation where that ratio is worst
// (1 for a set that won every shape); 0 where the set was not measured.
struct Measurement {
  const char* vendor;  // CPUID leaf 0's vendor string
  unsigned family;     // base family plus extended family
  Operation operation;
  double cost[kSetCount];
};

struct Measurements {
  const Measurement* rows;
  size_t count;
};

struct CpuModel {
  std::string_view vendor;
  unsigned family;
  bool supported[kSetCount];  // whether the CPU runs the set
};

// The set for `operation` on `cpu`, always one it runs:
// - a family with a measurement of the operation: the supported set with the
//   least cost there;
// - any other: the supported set whose worst cost over every family that
//   measured the operation is least (a set that won on all of them has
//   worst cost 1); a set some family did not measure is not ranked;
// - a tie goes to the later set in isa_list.h; with no ranked set supported,
//   the last supported automatic one.
Isa ChooseSet(Measurements measured, Operation operation, const CpuModel& cpu);

// dispatch.cc's table, and this CPU as ChooseSet sees it.
Measurements MeasuredChoices();
CpuModel ThisCpu();

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_ISA_CHOICE_H_
