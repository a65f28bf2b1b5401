// The element search behind list_at: where element `position` of a list
// split at a delimiter begins and ends.
//
// Everything here has internal linkage (an unnamed namespace): the UDF library
// exports list_at alone, and the tests include this header to drive every
// search path on its own.
//
// Paths, chosen per call:
// - An empty delimiter, or a position that cannot exist (position * m > n for
//   a delimiter of m bytes in a list of n), is answered without a walk.
// - One-byte delimiter: count the delimiter bytes a superblock at a time,
//   pinpoint the wanted one inside the last block (SelectBit), then find the
//   next one.
// - 2 to 8 bytes: exact vector matching (an AND of compares at every offset of
//   the delimiter), counted a 64-position block at a time.
// - Longer: a two-byte candidate filter on the delimiter's rarest bytes with
//   memcmp verification; when verifications fail too often, Two-Way takes over
//   for the rest of the call, so no delimiter makes the search super-linear.
// Each comes in SSE2 (the x86-64 baseline) and AVX2, chosen at run time with
// __builtin_cpu_supports; the AVX2 code is compiled for that target alone and
// never runs on a machine without it.
//
// Occurrences are taken left to right, each search resuming just past the
// previous occurrence, so they never overlap: 'aaaa' split at 'aa' has three
// elements, all empty.

#ifndef CORVANTA_LIST_AT_SEARCH_H_
#define CORVANTA_LIST_AT_SEARCH_H_

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvanta {
namespace list_at_search {
namespace {

constexpr size_t kNpos = static_cast<size_t>(-1);
constexpr size_t kGiveUp = static_cast<size_t>(-2);

struct Span {
  size_t begin;
  size_t end;
};

enum class Isa { kBest, kScalar, kSse2, kAvx2 };
// How a delimiter of 2 bytes or more is searched. kExact applies to
// delimiters of at most 8 bytes; longer ones then use kFilter.
enum class MultiByte { kAuto, kExact, kFilter, kTwoWay };

struct Options {
  Isa isa = Isa::kBest;
  MultiByte multi_byte = MultiByte::kAuto;
};

// Credit for verifying filter candidates: scanning earns it, every failed
// verification spends about its length. Running out means candidates are not
// rare, and the filter is no longer the cheaper search.
class FilterBudget {
 public:
  bool Charge(size_t m) {
    const uint64_t cost = uint64_t{m} + 32;
    if (cost > credit_) return false;
    credit_ -= cost;
    return true;
  }
  void Scanned(size_t count) { credit_ += 2 * uint64_t{count}; }

 private:
  uint64_t credit_ = 4096;
};

// Crochemore-Perrin Two-Way matching: linear time and constant space. Find
// compares at most 2 (n - from) bytes for any delimiter.
class TwoWay {
 public:
  TwoWay(const char* x, size_t m)
      : x_(reinterpret_cast<const unsigned char*>(x)),
        m_(static_cast<ptrdiff_t>(m)) {
    size_t p = 0, q = 0;
    const ptrdiff_t i = MaximalSuffix(false, &p);
    const ptrdiff_t j = MaximalSuffix(true, &q);
    ell_ = i > j ? i : j;
    period_ = static_cast<ptrdiff_t>(i > j ? p : q);
    // The period of the maximal suffix is at most its length, m - ell_ - 1,
    // so this reads inside the delimiter.
    periodic_ =
        std::memcmp(x_, x_ + period_, static_cast<size_t>(ell_ + 1)) == 0;
    if (!periodic_) period_ = std::max(ell_ + 1, m_ - ell_ - 1) + 1;
  }

  // The first q >= from with y[q, q + m) equal to the delimiter, or kNpos.
  size_t Find(const char* text, size_t n, size_t from) const {
    const auto* y = reinterpret_cast<const unsigned char*>(text);
    if (n < static_cast<size_t>(m_)) return kNpos;
    const auto last = static_cast<ptrdiff_t>(n) - m_;
    auto j = static_cast<ptrdiff_t>(from);
    ptrdiff_t memory = -1;
    while (j <= last) {
      ptrdiff_t i = std::max(ell_, memory) + 1;
      while (i < m_ && x_[i] == y[i + j]) ++i;
      if (i < m_) {
        j += i - ell_;
        memory = -1;
        continue;
      }
      i = ell_;
      while (i > memory && x_[i] == y[i + j]) --i;
      if (i <= memory) return static_cast<size_t>(j);
      j += period_;
      memory = periodic_ ? m_ - period_ - 1 : -1;
    }
    return kNpos;
  }

 private:
  // The start (minus one) of the maximal suffix of x under the byte order, or
  // the reversed order when `reversed`; its period goes to *period.
  ptrdiff_t MaximalSuffix(bool reversed, size_t* period) const {
    ptrdiff_t ms = -1;
    ptrdiff_t j = 0, k = 1, p = 1;
    while (j + k < m_) {
      const unsigned char a = x_[j + k];
      const unsigned char b = x_[ms + k];
      if (reversed ? a > b : a < b) {
        j += k;
        k = 1;
        p = j - ms;
      } else if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else {
        ms = j;
        j = ms + 1;
        k = p = 1;
      }
    }
    *period = static_cast<size_t>(p);
    return ms;
  }

  const unsigned char* x_;
  ptrdiff_t m_;
  ptrdiff_t ell_;
  ptrdiff_t period_;
  bool periodic_;
};

// A fixed ranking of how common a byte is in typical list data (text, CSV,
// identifiers): higher is more common. The filter compares the delimiter's two
// rarest bytes, so that candidates are rare.
constexpr int CommonnessOf(unsigned char b) {
  constexpr char kLower[] = "etaoinsrhldcumfpgwybvkxjqz";
  constexpr char kUpper[] = "ETAOINSRHLDCUMFPGWYBVKXJQZ";
  constexpr char kPunctuation[] = ",.\n-:/;_\"'=\t";
  if (b == ' ') return 255;
  for (int i = 0; i < 26; ++i) {
    if (b == static_cast<unsigned char>(kLower[i])) return 250 - i;
    if (b == static_cast<unsigned char>(kUpper[i])) return 180 - i;
  }
  if (b >= '0' && b <= '9') return 215 - (b - '0');
  for (const char c : kPunctuation) {
    if (c != 0 && b == static_cast<unsigned char>(c)) return 190;
  }
  if (b > 0x20 && b < 0x7F) return 120;
  if (b >= 0x80) return 90;
  if (b == 0) return 80;
  return 10;
}

struct CommonnessTable {
  unsigned char rank[256];
};

constexpr CommonnessTable MakeCommonnessTable() {
  CommonnessTable table{};
  for (int b = 0; b < 256; ++b) {
    table.rank[b] =
        static_cast<unsigned char>(CommonnessOf(static_cast<unsigned char>(b)));
  }
  return table;
}

inline int Commonness(unsigned char b) {
  static constexpr CommonnessTable kTable = MakeCommonnessTable();
  return kTable.rank[b];
}

// SSE2, the x86-64 baseline.
namespace sse2 {
using V = __m128i;
constexpr size_t kW = 16;
inline V Splat(char c) { return _mm_set1_epi8(c); }
inline V LoadU(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline V EqV(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V AndV(V a, V b) { return _mm_and_si128(a, b); }
inline V OrV(V a, V b) { return _mm_or_si128(a, b); }
inline V Zero() { return _mm_setzero_si128(); }
inline uint32_t MoveMask(V v) {
  return static_cast<uint32_t>(_mm_movemask_epi8(v));
}
inline V SubBytes(V a, V b) { return _mm_sub_epi8(a, b); }
inline uint64_t SumBytes(V v) {
  const V sums = _mm_sad_epu8(v, Zero());
  return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<uint64_t>(
             _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
// The baseline has no popcnt instruction.
inline uint64_t Popcount64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
}
inline uint64_t Ctz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_ctzll(x));
}
#include "list_at_kernels.inc"
}  // namespace sse2

// AVX2 with BMI1 and POPCNT. Every function in this region is compiled for
// that target; the dispatcher calls them only after checking the CPU.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif
namespace avx2 {
using V = __m256i;
constexpr size_t kW = 32;
inline V Splat(char c) { return _mm256_set1_epi8(c); }
inline V LoadU(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline V EqV(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V AndV(V a, V b) { return _mm256_and_si256(a, b); }
inline V OrV(V a, V b) { return _mm256_or_si256(a, b); }
inline V Zero() { return _mm256_setzero_si256(); }
inline uint32_t MoveMask(V v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}
inline V SubBytes(V a, V b) { return _mm256_sub_epi8(a, b); }
inline uint64_t SumBytes(V v) {
  const V sums = _mm256_sad_epu8(v, Zero());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
}
inline uint64_t Popcount64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_popcountll(x));
}
inline uint64_t Ctz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_ctzll(x));
}
#include "list_at_kernels.inc"  // NOLINT(readability-duplicate-include)
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

inline bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

inline Isa ResolveIsa(Isa isa) {
  if (isa != Isa::kBest) return isa;
  return CpuHasAvx2() ? Isa::kAvx2 : Isa::kSse2;
}

// True when a proper prefix of d is also its suffix, so that occurrences of d
// can overlap.
inline bool HasBorder(const char* d, size_t m) {
  for (size_t shift = 1; shift < m; ++shift) {
    if (std::memcmp(d, d + shift, m - shift) == 0) return true;
  }
  return false;
}

// Finds the non-overlapping occurrences of a delimiter of 2 bytes or more.
class MultiByteSearch {
 public:
  MultiByteSearch(const char* d, size_t m, Isa isa, MultiByte strategy)
      : d_(d), m_(m), isa_(isa), strategy_(strategy) {
    if (strategy_ == MultiByte::kAuto) {
      strategy_ = m <= 8 ? MultiByte::kExact : MultiByte::kFilter;
    }
    if (strategy_ == MultiByte::kExact && m > 8) strategy_ = MultiByte::kFilter;
    if (strategy_ == MultiByte::kExact) bordered_ = HasBorder(d, m);
    ChooseFilterBytes();
    if (strategy_ == MultiByte::kTwoWay) two_way_.emplace(d_, m_);
  }

  // The offset just past the k-th (k >= 1) occurrence in s[from, n), or kNpos.
  size_t Skip(const char* s, size_t n, size_t from, uint64_t k) {
    const bool avx = isa_ == Isa::kAvx2;
    if (strategy_ == MultiByte::kExact) {
      return avx ? avx2::SkipShort(s, n, from, d_, m_, o1_, bordered_, k)
                 : sse2::SkipShort(s, n, from, d_, m_, o1_, bordered_, k);
    }
    if (strategy_ == MultiByte::kFilter) {
      const size_t after =
          avx ? avx2::SkipFilter(s, n, &from, d_, m_, o1_, o2_, &k, &budget_)
              : sse2::SkipFilter(s, n, &from, d_, m_, o1_, o2_, &k, &budget_);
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

  // The strategy in use: kTwoWay once the filter has given up.
  MultiByte strategy() const { return strategy_; }

 private:
  // Picks the filter's two offsets: the rarest byte, then the next rarest at
  // another offset, preferring another byte value and the far end of the
  // delimiter on ties. A delimiter of more than kExamined bytes is sampled at
  // kExamined evenly spaced offsets (its ends included), so choosing costs
  // the same for any length; a poor choice only costs failed candidates, and
  // the budget then hands the search to Two-Way.
  void ChooseFilterBytes() {
    constexpr size_t kExamined = 1024;
    const auto* d = reinterpret_cast<const unsigned char*>(d_);
    const size_t samples = m_ < kExamined ? m_ : kExamined;
    auto offset = [&](size_t j) {
      return samples == m_ ? j
                           : (j == samples - 1 ? m_ - 1 : j * (m_ / samples));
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

  const char* d_;
  size_t m_;
  Isa isa_;
  MultiByte strategy_;
  bool bordered_ = false;
  size_t o1_ = 0;
  size_t o2_ = 0;
  FilterBudget budget_;
  std::optional<TwoWay> two_way_;
};

// The element walk, one standard forward search per element: the model the
// vector paths must match, and the scalar path.
inline bool PlainWalk(std::string_view data, std::string_view deli,
                      uint32_t position, Span* element) {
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

// Locates element `position` (an unsigned 32-bit number: 2^32 + idx for a
// negative idx) of `data` split at `deli`. Returns false when the list has no
// element there. Reads nothing outside the two views.
inline bool FindElement(std::string_view data, std::string_view deli,
                        uint32_t position, Span* element,
                        Options options = Options()) {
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

  const Isa isa = ResolveIsa(options.isa);
  if (isa == Isa::kScalar) return PlainWalk(data, deli, position, element);
  const char* s = data.data();

  if (m == 1) {
    const char c = deli[0];
    const bool avx = isa == Isa::kAvx2;
    if (n < 64) {
      // One mask covers the whole list; both ends of the element come from
      // it. position <= n here, so the shifts stay below 64.
      const uint64_t mask = sse2::ByteMaskSmall(s, n, c);
      const uint64_t count =
          avx ? avx2::Popcount64(mask) : sse2::Popcount64(mask);
      if (count < position) return false;
      const size_t start =
          position == 0 ? 0 : sse2::SelectBit(mask, position) + 1;
      const uint64_t later = mask >> start;
      *element = Span{
          start,
          later == 0 ? n : start + static_cast<size_t>(sse2::Ctz64(later))};
      return true;
    }
    size_t start = 0;
    if (position != 0) {
      start = avx ? avx2::SkipByte(s, n, 0, c, position)
                  : sse2::SkipByte(s, n, 0, c, position);
      if (start == kNpos) return false;
    }
    const size_t end =
        avx ? avx2::FindByte(s, n, start, c) : sse2::FindByte(s, n, start, c);
    *element = Span{start, end == kNpos ? n : end};
    return true;
  }

  MultiByteSearch search(deli.data(), m, isa, options.multi_byte);
  size_t start = 0;
  if (position != 0) {
    start = search.Skip(s, n, 0, position);
    if (start == kNpos) return false;
  }
  const size_t after = search.Skip(s, n, start, 1);
  *element = Span{start, after == kNpos ? n : after - m};
  return true;
}

}  // namespace
}  // namespace list_at_search
}  // namespace corvanta

#endif  // CORVANTA_LIST_AT_SEARCH_H_
