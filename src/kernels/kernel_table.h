// SPDX-License-Identifier: Apache-2.0
// What the dispatcher and the kernels of every instruction set share: the
// table each instruction set fills, the block sizes the kernels are built
// on, and the filter's verification budget.

#ifndef CORVANTA_KERNELS_KERNEL_TABLE_H_
#define CORVANTA_KERNELS_KERNEL_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernels/element_search.h"
#include "kernels/isa_list.h"

namespace corvanta {
namespace kernels {

constexpr size_t kNpos = static_cast<size_t>(-1);
constexpr size_t kGiveUp = static_cast<size_t>(-2);
// The longest delimiter matched exactly with one compare per byte.
constexpr size_t kMaxExactDelimiter = 8;
// The one-byte count's blocks: a superblock of kByteSuperVectors vectors,
// counted in byte lanes, and a group of kByteGroupSupers superblocks, summed
// once. Their byte sizes depend on the vector width (KernelTable::vector).
constexpr size_t kByteSuperVectors = 16;
constexpr size_t kByteGroupSupers = 16;
// The superblock of the exact multi-byte counts, in bytes.
constexpr size_t kMultiSuperBytes = 128;
// The filter counts border-free occurrences in bulk only from this many
// bytes on: below it, the border check would not repay itself.
constexpr size_t kBulkFrom = 1024;

// Credit for verifying filter candidates: scanning earns it, every failed
// verification spends about its length. Running out means candidates are not
// rare, and the filter is no longer the cheaper search.
class FilterBudget {
 public:
  static constexpr uint64_t kInitialCredit = 4096;
  static constexpr uint64_t kCreditPerScannedStart = 2;
  static constexpr uint64_t kCostPerVerification = 32;

  bool Charge(size_t m) { return Charge(1, m); }
  // For `failures` failed verifications at once.
  bool Charge(uint64_t failures, size_t m) {
    const uint64_t cost = failures * (uint64_t{m} + kCostPerVerification);
    if (cost > credit_) return false;
    credit_ -= cost;
    return true;
  }
  void Scanned(size_t count) {
    credit_ += kCreditPerScannedStart * uint64_t{count};
  }

 private:
  uint64_t credit_ = kInitialCredit;
};

// The kernels of one instruction set (kernels.inc, instantiated once per set).
// Offsets are into the list s of n bytes.
struct KernelTable {
  // The offset just past the k-th (k >= 1) occurrence of c in s[i, n), or
  // kNpos.
  size_t (*skip_byte)(const char* s, size_t n, size_t i, char c, uint64_t k);
  // The offset of the first c in s[i, n), or kNpos.
  size_t (*find_byte)(const char* s, size_t n, size_t i, char c);
  // As skip_byte, for a delimiter d of 2 to kMaxExactDelimiter bytes; `rare`
  // is the offset of its rarest byte, `bordered` whether occurrences can
  // overlap.
  size_t (*skip_short)(const char* s, size_t n, size_t i, const char* d,
                       size_t m, size_t rare, bool bordered, uint64_t k);
  // As skip_byte for any delimiter of 2 bytes or more, by a filter on its
  // bytes at o1 and o2; kGiveUp when the budget runs out, with *at and *k
  // where the search stands. `border_free`: d is known to have no border, so
  // its occurrences never overlap and can be counted in bulk.
  size_t (*skip_filter)(const char* s, size_t n, size_t* at, const char* d,
                        size_t m, size_t o1, size_t o2, bool border_free,
                        uint64_t* k, FilterBudget* budget);
  // PairMasks (element_search.h) for this instruction set.
  void (*pair_masks)(const char* s, size_t blocks, char a, char b,
                     uint64_t* mask_a, uint64_t* mask_b);
  // The vector width in bytes: the block sizes above are multiples of it.
  // In kBest's table, which may mix sets, that of the one-byte kernels.
  size_t vector;
};

// What each instruction set's unit (isa_<name>.cc) exports: its table, and
// the target features it is compiled for, comma-separated.
struct IsaUnit {
  const KernelTable* table;
  const char* target;
};

#define CORVANTA_KERNEL_UNIT(enumerator, name, automatic) \
  namespace name {                                        \
  extern const IsaUnit kUnit;                             \
  }
CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_UNIT)
#undef CORVANTA_KERNEL_UNIT

// The table of a path; kBest and unsupported paths give the best one.
// kScalar has no table and gives the best one too.
const KernelTable& TableFor(Isa isa);
// The target features the path's unit is compiled for ("" for kBest and
// kScalar), and whether the CPU check knows how to test the feature `name`
// (a unit that names one it does not know counts as unsupported).
const char* IsaTarget(Isa isa);
bool CpuFeatureKnown(std::string_view name);

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_KERNEL_TABLE_H_
