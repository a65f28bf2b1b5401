// SPDX-License-Identifier: Apache-2.0
// MultiByteSearch: the strategy for a delimiter of 2 bytes or more, its
// borders, and the filter's two bytes.

#include "multi_byte_search.h"

#include <cstdint>

#include "byte_rank.h"

namespace corvanta {
namespace kernels {

Borders BordersOf(const char* d, size_t m) {
  constexpr size_t kMaxChecked = 64;
  if (m == 0 || m > kMaxChecked) return Borders::kUnknown;
  uint8_t border[kMaxChecked];  // border[j]: the longest border of d[0, j]
  border[0] = 0;
  for (size_t j = 1; j < m; ++j) {
    size_t b = border[j - 1];
    while (b != 0 && d[j] != d[b]) b = border[b - 1];
    border[j] = static_cast<uint8_t>(d[j] == d[b] ? b + 1 : 0);
  }
  return border[m - 1] == 0 ? Borders::kNone : Borders::kSome;
}

MultiByteSearch::MultiByteSearch(const char* d, size_t m,
                                 const KernelTable& table, MultiByte strategy)
    : d_(d), m_(m), table_(table), strategy_(strategy) {
  if (strategy_ == MultiByte::kAuto) {
    strategy_ =
        m <= kMaxExactDelimiter ? MultiByte::kExact : MultiByte::kFilter;
  }
  if (strategy_ == MultiByte::kExact && m > kMaxExactDelimiter) {
    strategy_ = MultiByte::kFilter;
  }
  if (strategy_ == MultiByte::kExact) borders_ = BordersOf(d, m);
  ChooseFilterBytes();
  if (strategy_ == MultiByte::kTwoWay) two_way_.emplace(d_, m_);
}

size_t MultiByteSearch::Skip(const char* s, size_t n, size_t from, uint64_t k) {
  if (strategy_ == MultiByte::kExact) {
    return table_.skip_short(s, n, from, d_, m_, o1_,
                             borders_ != Borders::kNone, k);
  }
  if (strategy_ == MultiByte::kFilter) {
    if (borders_ == Borders::kUnknown && n - from >= kBulkFrom) {
      borders_ = BordersOf(d_, m_);
    }
    const size_t after =
        table_.skip_filter(s, n, &from, d_, m_, o1_, o2_,
                           borders_ == Borders::kNone, &k, &budget_);
    if (after != kGiveUp) return after;
    strategy_ = MultiByte::kTwoWay;
    two_way_.emplace(d_, m_);
  }
  for (; k != 0; --k) {
    const size_t found = two_way_->Find(s, n, from);
    if (found == kNpos) return kNpos;
    from = found + m_;
  }
  return from;
}

// Picks the filter's two offsets: the rarest byte, then the next rarest at
// another offset, preferring another byte value and the far end of the
// delimiter on ties. A delimiter of more than kExamined bytes is sampled at
// kExamined evenly spaced offsets (its ends included), so choosing costs the
// same for any length; a poor choice only costs failed candidates, and the
// budget then hands the search to Two-Way.
void MultiByteSearch::ChooseFilterBytes() {
  constexpr size_t kExamined = 1024;
  const auto* d = reinterpret_cast<const unsigned char*>(d_);
  const size_t samples = m_ < kExamined ? m_ : kExamined;
  auto offset = [&](size_t j) {
    return samples == m_ ? j : (j == samples - 1 ? m_ - 1 : j * (m_ / samples));
  };
  o1_ = 0;
  for (size_t j = 1; j < samples; ++j) {
    const size_t i = offset(j);
    if (Commonness(d[i]) < Commonness(d[o1_])) o1_ = i;
  }
  o2_ = o1_ == m_ - 1 ? 0 : m_ - 1;
  auto rank = [&](size_t i) {
    return Commonness(d[i]) + (d[i] == d[o1_] ? 256 : 0);
  };
  for (size_t j = 0; j < samples; ++j) {
    const size_t i = offset(j);
    if (i != o1_ && rank(i) < rank(o2_)) o2_ = i;
  }
}

}  // namespace kernels
}  // namespace corvanta
