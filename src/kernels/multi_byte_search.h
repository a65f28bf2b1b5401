// SPDX-License-Identifier: Apache-2.0
// The non-overlapping occurrences of a delimiter of 2 bytes or more, by the
// strategy that suits it: exact masks (up to kMaxExactDelimiter bytes), a
// candidate filter (longer), or Two-Way once the filter gives up. Which
// kernels run, and whether the delimiter's occurrences can overlap, is
// decided here and nowhere else.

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

// Whether some proper prefix of a delimiter is also its suffix (a border),
// so that two of its occurrences can overlap.
enum class Borders {
  kNone,     // no border: occurrences never overlap
  kSome,     // a border
  kUnknown,  // not computed (too long, or not worth it yet): treat as kSome
};

// The borders of d, from its prefix function, for delimiters of up to 64
// bytes; kUnknown for longer ones.
Borders BordersOf(const char* d, size_t m);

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
  // Known from the start for the exact kernels; for the filter, computed
  // once a list is long enough (kBulkFrom) to gain from bulk counting.
  Borders borders_ = Borders::kUnknown;
  size_t o1_ = 0;
  size_t o2_ = 0;
  FilterBudget budget_;
  std::optional<TwoWay> two_way_;
};

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_MULTI_BYTE_SEARCH_H_
