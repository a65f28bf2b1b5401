// SPDX-License-Identifier: Apache-2.0
// FindElement: the paths per delimiter shape, over the kernels of the chosen
// instruction set.
//
// - An empty delimiter, or a position that cannot exist (position * m > n for
//   a delimiter of m bytes in a list of n), is answered without a walk.
// - One-byte delimiter: one mask for a list under kShortList bytes; else
//   count the delimiter bytes a superblock at a time, pinpoint the wanted one
//   inside the last block, then find the next one.
// - 2 to kMaxExactDelimiter bytes: exact vector matching (an AND of compares
//   at every offset of the delimiter), counted a block at a time.
// - Longer: a two-byte candidate filter on the delimiter's rarest bytes with
//   verification; when verifications fail too often, Two-Way takes over for
//   the rest of the call, so no delimiter makes the search super-linear.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_rank.h"
#include "kernel_table.h"
#include "kernels/element_search.h"
#include "multi_byte_search.h"
#include "two_way.h"

namespace corvanta {
namespace kernels {
namespace {

// True when d is known to have no border (no proper prefix of d is also its
// suffix, so occurrences never overlap): its prefix function, for delimiters
// of up to kMaxChecked bytes (longer ones count as bordered).
bool KnownBorderFree(const char* d, size_t m) {
  constexpr size_t kMaxChecked = 64;
  if (m == 0 || m > kMaxChecked) return false;
  uint8_t border[kMaxChecked];  // border[j]: the longest border of d[0, j]
  border[0] = 0;
  for (size_t j = 1; j < m; ++j) {
    size_t b = border[j - 1];
    while (b != 0 && d[j] != d[b]) b = border[b - 1];
    border[j] = static_cast<uint8_t>(d[j] == d[b] ? b + 1 : 0);
  }
  return border[m - 1] == 0;
}

// The scalar path: one standard forward search per element.
bool PlainWalk(std::string_view data, std::string_view deli, uint32_t position,
               Span* element) {
  size_t start = 0;
  for (uint32_t i = 0; i < position; ++i) {
    const size_t found = data.find(deli, start);
    if (found == std::string_view::npos) return false;
    start = found + deli.size();
  }
  const size_t found = data.find(deli, start);
  *element = Span{start, found == std::string_view::npos ? data.size() : found};
  return true;
}

}  // namespace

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
  if (strategy_ == MultiByte::kExact) bordered_ = !KnownBorderFree(d, m);
  ChooseFilterBytes();
  if (strategy_ == MultiByte::kTwoWay) two_way_.emplace(d_, m_);
}

size_t MultiByteSearch::Skip(const char* s, size_t n, size_t from, uint64_t k) {
  if (strategy_ == MultiByte::kExact) {
    return table_.skip_short(s, n, from, d_, m_, o1_, bordered_, k);
  }
  if (strategy_ == MultiByte::kFilter) {
    if (!border_checked_ && n - from >= kBulkFrom) {
      border_free_ = KnownBorderFree(d_, m_);
      border_checked_ = true;
    }
    const size_t after = table_.skip_filter(s, n, &from, d_, m_, o1_, o2_,
                                            border_free_, &k, &budget_);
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

bool FindElement(std::string_view data, std::string_view deli,
                 uint32_t position, Span* element, Options options) {
  const size_t n = data.size();
  const size_t m = deli.size();
  // An empty delimiter is found at the search offset itself: every element is
  // the empty one at offset 0 (a literal walk for 2^32 - 1 would never end).
  if (m == 0) {
    *element = Span{0, 0};
    return true;
  }
  // Element `position` needs `position` occurrences of m bytes each. This also
  // rejects every negative idx in a list shorter than 2^31 bytes.
  if (uint64_t{position} * m > n) return false;
  if (options.isa == Isa::kScalar) {
    return PlainWalk(data, deli, position, element);
  }

  const KernelTable& table = TableFor(options.isa);
  const char* s = data.data();
  if (m == 1) {
    const char c = deli[0];
    if (n < kShortList) return table.short_list(s, n, c, position, element);
    size_t start = 0;
    if (position != 0) {
      start = table.skip_byte(s, n, 0, c, position);
      if (start == kNpos) return false;
    }
    const size_t end = table.find_byte(s, n, start, c);
    *element = Span{start, end == kNpos ? n : end};
    return true;
  }

  MultiByteSearch search(deli.data(), m, table, options.multi_byte);
  size_t start = 0;
  if (position != 0) {
    start = search.Skip(s, n, 0, position);
    if (start == kNpos) return false;
  }
  const size_t after = search.Skip(s, n, start, 1);
  *element = Span{start, after == kNpos ? n : after - m};
  return true;
}

void PairMasks(const char* s, size_t blocks, char a, char b, uint64_t* mask_a,
               uint64_t* mask_b, Isa isa) {
  if (isa == Isa::kScalar) {
    for (size_t k = 0; k < blocks; ++k) {
      uint64_t x = 0;
      uint64_t y = 0;
      for (size_t q = 0; q < 64; ++q) {
        x |= uint64_t{s[64 * k + q] == a} << q;
        y |= uint64_t{s[64 * k + q] == b} << q;
      }
      mask_a[k] = x;
      mask_b[k] = y;
    }
    return;
  }
  TableFor(isa).pair_masks(s, blocks, a, b, mask_a, mask_b);
}

}  // namespace kernels
}  // namespace corvanta
