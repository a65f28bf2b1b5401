// SPDX-License-Identifier: Apache-2.0
// The non-overlapping occurrences of a delimiter of 2 bytes or more, by the
// strategy that suits it: exact masks, a candidate filter, or Two-Way once
// the filter gives up.

#ifndef CORVANTA_KERNELS_MULTI_BYTE_SEARCH_H_
#define CORVANTA_KERNELS_MULTI_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kernel_table.h"
#include "kernels/element_search.h"
#include "two_way.h"

namespace corvanta {
namespace kernels {

class MultiByteSearch {
 public:
  MultiByteSearch(const char* d, size_t m, const KernelTable& table,
                  MultiByte strategy);

  // The offset just past the k-th (k >= 1) occurrence in s[from, n), or kNpos.
  size_t Skip(const char* s, size_t n, size_t from, uint64_t k);

  // The strategy in use: kTwoWay once the filter has given up.
  MultiByte strategy() const { return strategy_; }

 private:
  void ChooseFilterBytes();

  const char* d_;
  size_t m_;
  const KernelTable& table_;
  MultiByte strategy_;
  bool bordered_ = false;
  // For the filter: whether d is known to be border-free (checked once a
  // list is long enough to gain from it).
  bool border_free_ = false;
  bool border_checked_ = false;
  size_t o1_ = 0;
  size_t o2_ = 0;
  FilterBudget budget_;
  std::optional<TwoWay> two_way_;
};

// The table of a path; kBest and unsupported paths give the best one.
// kScalar has no table and gives the best one too.
const KernelTable& TableFor(Isa isa);

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_MULTI_BYTE_SEARCH_H_
