// SPDX-License-Identifier: Apache-2.0
// Every search path of the element search, each on its own, against the
// reference walk, with the list and the delimiter flush against inaccessible
// pages. Paths this CPU lacks are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_table.h"
#include "kernels/element_search.h"
#include "multi_byte_search.h"
#include "support/guarded_arena.h"
#include "support/reference_walk.h"
#include "two_way.h"

namespace corvanta {
namespace {

using kernels::FindElement;
using kernels::Isa;
using kernels::MultiByte;
using kernels::Options;
using kernels::Span;
using test::GuardedArena;
using test::ReferenceWalk;

using namespace std::string_literals;

struct Path {
  std::string name;
  Options options;
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

// kBest, every instruction set, and for those with kernels every multi-byte
// strategy.
std::vector<Path> AllPaths() {
  // kBest takes each operation from the set this CPU runs it fastest on.
  std::vector<Path> paths = {{"best", {Isa::kBest, MultiByte::kAuto}}};
  for (const Isa isa : kernels::kAllIsas) {
    const std::string name = kernels::IsaName(isa);
    paths.push_back({name, {isa, MultiByte::kAuto}});
    if (isa == Isa::kScalar) continue;
    paths.push_back({name + "_filter", {isa, MultiByte::kFilter}});
    paths.push_back({name + "_two_way", {isa, MultiByte::kTwoWay}});
  }
  return paths;
}

// The number of non-overlapping occurrences, as the walk counts them.
uint64_t Occurrences(std::string_view list, std::string_view del) {
  uint64_t count = 0;
  for (size_t at = list.find(del); at != std::string_view::npos;
       at = list.find(del, at + del.size())) {
    ++count;
  }
  return count;
}

std::string Describe(std::string_view bytes) {
  return testing::PrintToString(std::string(bytes));
}

// Compares one path with the reference walk at the positions that matter:
// the first few, around the middle, the last, one and two past it, and
// positions of 2^31 and more. After kMaxReported mismatches it reports no
// more, and ok() turns false so the test can stop.
class PathChecker {
 public:
  explicit PathChecker(const Path& path) : path_(path) {}

  void Check(const std::string& list, const std::string& del) {
    if (!ok()) return;
    if (list.size() > list_arena_->capacity()) {
      list_arena_ = std::make_unique<GuardedArena>(list.size());
    }
    const uint64_t k = del.empty() ? 3 : Occurrences(list, del);
    std::set<uint32_t> positions = {0, 1, 2, 0x80000000u, 0xFFFFFFFFu};
    for (const uint64_t p : {k / 2, k - 1, k, k + 1, k + 2}) {
      if (p <= 0xFFFFFFFFu) positions.insert(static_cast<uint32_t>(p));
    }
    for (const uint32_t position : positions) {
      const std::optional<test::Bounds> want =
          ReferenceWalk(list, del, position);
      for (const bool tail : {true, false}) {
        const std::string_view l =
            tail ? list_arena_->Tail(list) : list_arena_->Head(list);
        const std::string_view d =
            tail ? del_arena_->Tail(del) : del_arena_->Head(del);
        Span span{99, 99};
        const bool got = FindElement(l, d, position, &span, path_.options);
        ++checks_;
        if (got != want.has_value() ||
            (got && !(test::Bounds{span.begin, span.end} == *want))) {
          ADD_FAILURE() << path_.name
                        << (tail ? " (tail flush)" : " (head flush)")
                        << ": list " << Describe(list) << " del "
                        << Describe(del) << " position " << position << ": got "
                        << got << " [" << span.begin << ", " << span.end
                        << "), want " << want.has_value() << " ["
                        << (want ? want->begin : 0) << ", "
                        << (want ? want->end : 0) << ")";
          ++failures_;
          if (!ok()) return;
        }
      }
    }
  }

  bool ok() const { return failures_ < kMaxReported; }
  uint64_t checks() const { return checks_; }

 private:
  static constexpr int kMaxReported = 10;
  const Path& path_;
  std::unique_ptr<GuardedArena> list_arena_ =
      std::make_unique<GuardedArena>(3 * 4096 + 1024);
  std::unique_ptr<GuardedArena> del_arena_ =
      std::make_unique<GuardedArena>(8192);
  uint64_t checks_ = 0;
  int failures_ = 0;
};

class SearchPath : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!kernels::IsaSupported(GetParam().options.isa)) {
      GTEST_SKIP() << "this CPU lacks " << GetParam().name;
    }
  }
};

// A list of `n` bytes: filler from a small alphabet that shares bytes with the
// delimiter (so partial matches abound), with whole delimiters inserted at
// the given rate.
std::string MakeList(std::mt19937& rng, size_t n, const std::string& del,
                     double rate, const std::string& filler) {
  std::string list;
  std::bernoulli_distribution insert(rate);
  while (list.size() < n) {
    if (!del.empty() && insert(rng)) {
      list += del;
    } else {
      list += filler[rng() % filler.size()];
    }
  }
  list.resize(n);
  return list;
}

std::string MakeDelimiter(std::mt19937& rng, size_t m, int style) {
  switch (style) {
    case 0:
      return std::string(m, ':');  // every shift is a border
    case 1: {                      // random over a tiny alphabet
      std::string d(m, ' ');
      for (char& c : d) c = "ab:"[rng() % 3];
      return d;
    }
    default: {  // mostly distinct bytes, NUL and high bytes included
      std::string d(m, ' ');
      for (size_t i = 0; i < m; ++i)
        d[i] = static_cast<char>("\0,;\xff|#x"[rng() % 7]);
      return d;
    }
  }
}

TEST_P(SearchPath, EveryListLengthTo300AndAroundPageAndBlockSizes) {
  std::mt19937 rng(1);
  PathChecker checker(GetParam());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n = 4090; n <= 4100; ++n) lengths.push_back(n);
  for (const size_t n : lengths) {
    for (const size_t m : {1, 2, 3, 4, 8, 9, 16}) {
      const std::string del = MakeDelimiter(rng, m, static_cast<int>(n % 3));
      for (const double rate : {0.3, 0.02}) {  // dense, sparse
        checker.Check(MakeList(rng, n, del, rate, del + "ab"), del);
        if (!checker.ok()) return;
      }
    }
  }
  EXPECT_GT(checker.checks(), 20000u);
}

// Lists of bytes one bit away from the delimiter's (the high bit, the low
// bit, all the low seven), which a per-byte equality built from word
// arithmetic must still tell apart, one-byte and two-byte delimiters.
TEST_P(SearchPath, BytesOneBitFromTheDelimiter) {
  std::mt19937 rng(12);
  PathChecker checker(GetParam());
  for (const std::string& del : {","s, "\0"s, "\xff"s, "\x80"s, "\x7f\x80"s}) {
    std::string near;
    for (const char b : del) {
      near += {static_cast<char>(b ^ 0x80), static_cast<char>(b ^ 0x01),
               static_cast<char>(b ^ 0x7f)};
    }
    for (size_t n = 0; n <= 300; n += 1 + n / 64) {
      for (const double rate : {0.2, 0.02}) {
        checker.Check(MakeList(rng, n, del, rate, near), del);
        if (!checker.ok()) return;
      }
    }
    checker.Check(MakeList(rng, 5000, del, 0.1, near), del);
  }
  EXPECT_GT(checker.checks(), 5000u);
}

TEST_P(SearchPath, EveryDelimiterLengthTo33AndLongOnes) {
  std::mt19937 rng(2);
  PathChecker checker(GetParam());
  std::vector<size_t> delimiter_lengths;
  for (size_t m = 1; m <= 33; ++m) delimiter_lengths.push_back(m);
  for (const size_t m : {63, 64, 65, 255, 1000, 4097})
    delimiter_lengths.push_back(m);
  for (const size_t m : delimiter_lengths) {
    for (int style = 0; style < 3; ++style) {
      const std::string del = MakeDelimiter(rng, m, style);
      for (const size_t n : {size_t{0}, m - 1, m, m + 1, 2 * m + 1, size_t{100},
                             size_t{257}, 3 * m + 70, size_t{5000}}) {
        for (const double rate : {0.5, 0.1, 0.01}) {
          checker.Check(MakeList(rng, n, del, rate, del + "ab"), del);
          if (!checker.ok()) return;
        }
      }
    }
  }
  EXPECT_GT(checker.checks(), 5000u);
}

// The list lengths at which the kernels change loop, derived from their own
// block sizes for every vector width this CPU runs (kBest mixes sets): each
// border, one byte either side, and a few group lengths past the first group
// (where the one-byte count sums a group at a time), for a delimiter of m
// bytes.
std::vector<size_t> BorderLengths(size_t m) {
  std::set<size_t> borders = {
      kernels::kShortList, 64 + m - 1,         128,
      128 + m - 1,         kernels::kBulkFrom, kernels::kBulkFrom + 64 + m};
  const size_t multi = kernels::kMultiSuperBytes + m - 1;
  borders.insert({multi, 2 * multi});
  for (const Isa isa : kernels::kAllIsas) {
    if (isa == Isa::kScalar || !kernels::IsaSupported(isa)) continue;
    const size_t vector = kernels::TableFor(isa).vector;
    const size_t super = kernels::kByteSuperVectors * vector;
    const size_t group = kernels::kByteGroupSupers * super;
    borders.insert({vector + m - 1, super, super + 64, 2 * super, group,
                    group + super, 2 * group, 3 * group + 64});
  }
  std::vector<size_t> lengths;
  for (const size_t b : borders) {
    for (const size_t n : {b - 1, b, b + 1}) lengths.push_back(n);
  }
  return lengths;
}

// Every border of every loop, for one-byte and multi-byte delimiters, in
// lists that are all delimiters, dense, and sparse. The positions checked
// (PathChecker) include the middle one, so the k-th occurrence also lies past
// whole groups and superblocks.
TEST_P(SearchPath, ListLengthsAtEveryBlockAndGroupBorderOfTheKernels) {
  std::mt19937 rng(6);
  PathChecker checker(GetParam());
  for (const size_t m : {1, 2, 3, 8, 9, 16}) {
    for (const size_t n : BorderLengths(m)) {
      const std::string del = MakeDelimiter(rng, m, static_cast<int>(n % 3));
      for (const double rate : {1.0, 0.3, 0.002}) {
        checker.Check(MakeList(rng, n, del, rate, del + "ab"), del);
        if (!checker.ok()) return;
      }
    }
  }
}

// The kernels realign to 64-byte borders of the address, and treat the bytes
// before the first border apart: the list starts at each of the 64 alignment
// classes, the wanted element at aligned and unaligned offsets, and the
// occurrence that ends it at, just before and just after each 64-byte border
// of the address within 300 bytes (and right at the start), with 0, 1 and 70
// bytes after it.
TEST_P(SearchPath, StartsAndOccurrencesAtEveryAlignment) {
  GuardedArena arena(4096);
  int failures = 0;
  for (const std::string& del :
       std::vector<std::string>{",", "::", "ab", "<#>", "<#######>"}) {
    const size_t m = del.size();
    for (size_t align = 0; align < 64; ++align) {
      for (const size_t after : {0, 1, 2, 31, 62, 63, 64, 65}) {
        const size_t begin = m + after;  // element 1 starts here
        std::vector<size_t> gaps = {0, 1, 2};
        for (size_t gap = 3; gap <= 300; ++gap) {
          const size_t r = (align + begin + gap) % 64;
          if (r == 63 || r == 0 || r == 1) gaps.push_back(gap);
        }
        for (const size_t gap : gaps) {
          for (const size_t tail : {0, 1, 70}) {
            std::string list(align, '-');
            list.append(after, 'x');
            list += del;
            list.append(gap, 'x');
            list += del;
            list.append(tail, 'x');
            const std::string_view placed =
                arena.Head(list).substr(align);  // starts at `align` mod 64
            const std::string_view bytes = std::string_view(list).substr(align);
            for (const uint32_t position : {0u, 1u, 2u, 3u}) {
              const std::optional<test::Bounds> want =
                  ReferenceWalk(bytes, del, position);
              Span span{99, 99};
              const bool got =
                  FindElement(placed, del, position, &span, GetParam().options);
              if (got != want.has_value() ||
                  (got && !(test::Bounds{span.begin, span.end} == *want))) {
                ADD_FAILURE()
                    << "del " << Describe(del) << " alignment " << align
                    << " element 1 at " << begin << " next occurrence " << gap
                    << " bytes later, " << tail << " after it; position "
                    << position << ": got " << got << " [" << span.begin << ", "
                    << span.end << "), want " << want.has_value() << " ["
                    << (want ? want->begin : 0) << ", "
                    << (want ? want->end : 0) << ")";
                if (++failures == 10) return;
              }
            }
          }
        }
      }
    }
  }
}

// Occurrences that could overlap are taken left to right, each search
// resuming past the previous one.
TEST_P(SearchPath, OverlappingCandidatesAndNulBytes) {
  PathChecker checker(GetParam());
  for (const auto& [list, del] :
       std::vector<std::pair<std::string, std::string>>{
           {"aaaa", "aa"},
           {"aaa", "aa"},
           {"x:::y", "::"},
           {"x::y::z", "::"},
           {std::string(200, 'a'), "aa"},
           {std::string(201, 'a'), "aaa"},
           {std::string(300, ':'), ":::::::"},
           {"abababab", "aba"},
           {"a\0b\0\0c"s, "\0"s},
           {"a\0\0\0b"s, "\0\0"s},
           {std::string(130, 'a') + "b", std::string(9, 'a')},
           {"", "x"},
           {"", ""},
           {"abc", ""}}) {
    checker.Check(list, del);
  }
}

// Lists long enough for the blocks that are counted at once, dense and
// sparse, where matches straddle block boundaries and now and then a second
// occurrence overlaps the one before (the delimiter followed by the bytes
// that continue its shortest period): every position, against the walk.
TEST_P(SearchPath, EveryPositionOfLongListsWithOverlapsNowAndThen) {
  std::mt19937 rng(5);
  GuardedArena list_arena(8192);
  GuardedArena del_arena(64);
  int failures = 0;
  for (const std::string& del : std::vector<std::string>{
           "::", ":::", "aba", "abab", "aabaa", "aaaaaaaa", "abcab", "<#>",
           "<########>", "<##############>", "<" + std::string(22, '#') + ">",
           "abcdefghijabcdefghij", std::string(40, 'a'),
           "<" + std::string(62, '#') + ">"}) {
    size_t shortest_period = 1;
    while (shortest_period < del.size() &&
           del.compare(shortest_period, std::string::npos, del, 0,
                       del.size() - shortest_period) != 0) {
      ++shortest_period;
    }
    for (const size_t gap : {del.size() / 2 + 1, del.size() * 2, size_t{300}}) {
      std::string list;
      while (list.size() < 6000) {
        list.append(rng() % gap, 'x');
        list += del;
        if (rng() % 30 == 0) list += del.substr(del.size() - shortest_period);
      }
      // The walk's occurrences, each search resuming past the previous one.
      std::vector<size_t> starts;
      for (size_t at = list.find(del); at != std::string::npos;
           at = list.find(del, at + del.size())) {
        starts.push_back(at);
      }
      const std::string_view l = list_arena.Tail(list);
      const std::string_view d = del_arena.Tail(del);
      for (uint32_t position = 0; position <= starts.size() + 1; ++position) {
        const bool want = position <= starts.size();
        const size_t begin =
            position == 0 ? 0 : starts[position - 1] + del.size();
        const size_t end =
            position < starts.size() ? starts[position] : list.size();
        Span span{99, 99};
        const bool got = FindElement(l, d, position, &span, GetParam().options);
        if (got != want || (got && (span.begin != begin || span.end != end))) {
          ADD_FAILURE() << "del " << Describe(del) << " gap " << gap
                        << " position " << position << " of " << starts.size()
                        << ": got " << got << " [" << span.begin << ", "
                        << span.end << "), want " << want << " [" << begin
                        << ", " << end << ")";
          if (++failures == 10) return;
        }
      }
    }
  }
}

// Two byte masks in one pass, on every instruction set, flush against a
// guard page.
TEST_P(SearchPath, PairMasksMarkBothBytes) {
  std::mt19937 rng(4);
  GuardedArena arena(64 * 40);
  for (const size_t blocks : {size_t{1}, size_t{3}, size_t{40}}) {
    std::string bytes(64 * blocks, ' ');
    for (char& c : bytes) c = ",\n\0x"[rng() % 4];
    const std::string_view placed = arena.Tail(bytes);
    std::vector<uint64_t> a(blocks), b(blocks);
    kernels::PairMasks(placed.data(), blocks, ',', '\n', a.data(), b.data(),
                       GetParam().options.isa);
    for (size_t q = 0; q < bytes.size(); ++q) {
      ASSERT_EQ((a[q / 64] >> (q % 64)) & 1, uint64_t{bytes[q] == ','}) << q;
      ASSERT_EQ((b[q / 64] >> (q % 64)) & 1, uint64_t{bytes[q] == '\n'}) << q;
    }
  }
}

// Dense runs of delimiters that overlap themselves, cut at every length from
// 256 bytes on and placed flush against an unmapped page at either end: the
// counts that take a block at once also load the bytes that follow it (where
// a match's overlapping successor would lie), and must stop while those loads
// stay inside the list. Without overlaps the runs are counted in bulk to the
// end; with them, abutting occurrences make the walk take over here and there.
TEST_P(SearchPath, SelfOverlappingDelimitersInDenseRunsOfEveryLength) {
  std::mt19937 rng(7);
  PathChecker checker(GetParam());
  for (const std::string& del : std::vector<std::string>{
           "::", "aaa", "aba", "abab", "aabaa", ":::::::", "abcabcab",
           "aaaaaaaa", "ababababa", std::string(17, ':')}) {
    for (const bool abut : {false, true}) {
      std::string run;
      while (run.size() < 640) {
        run.append(abut ? rng() % 4 : 1 + rng() % 3, 'x');
        run += del;
      }
      for (size_t n = 256; n <= 640; ++n) {
        checker.Check(run.substr(0, n), del);
        if (!checker.ok()) return;
      }
    }
  }
}

// The longest proper border of d, by definition.
size_t LongestBorder(std::string_view d) {
  for (size_t b = d.size() - 1; b > 0; --b) {
    if (d.substr(0, b) == d.substr(d.size() - b)) return b;
  }
  return 0;
}

// Every delimiter over {a, b} of up to 14 bytes (and over {a, b, c} up to 9):
// BordersOf against the definition. The prefix function falls back along the
// borders of borders, several times for some (ababaa: 3, 1, then 0 and a
// match).
TEST(MultiByteSearch, BordersOfAgreesWithTheDefinition) {
  for (const std::string_view alphabet : {"ab", "abc"}) {
    const size_t longest = alphabet.size() == 2 ? 14 : 9;
    for (size_t m = 1; m <= longest; ++m) {
      std::vector<size_t> digits(m, 0);
      for (;;) {
        std::string d(m, ' ');
        for (size_t j = 0; j < m; ++j) d[j] = alphabet[digits[j]];
        const kernels::Borders want = LongestBorder(d) == 0
                                          ? kernels::Borders::kNone
                                          : kernels::Borders::kSome;
        ASSERT_EQ(kernels::BordersOf(d.data(), m), want) << d;
        size_t j = 0;
        while (j < m && ++digits[j] == alphabet.size()) digits[j++] = 0;
        if (j == m) break;
      }
    }
  }
}

// Delimiters whose border the prefix function finds only after falling back
// twice or more (one, aabaaab, after once), of every kernel's length range,
// each in dense lists with its overlapping pair: two occurrences sharing the
// border, of which the walk takes only the first. Counted as if border-free,
// the pair counts twice.
TEST_P(SearchPath, DelimitersWhoseBordersNeedSeveralFallbacks) {
  std::mt19937 rng(8);
  PathChecker checker(GetParam());
  std::string ab;
  for (int i = 0; i < 31; ++i) ab += "ab";
  for (const std::string& del : std::vector<std::string>{
           "ababaa", "aabaaab", "ababaab", "abaabaaa", "abababaa", "aabaabaaa",
           "abcabcabcaab", "ababababababaab", ab.substr(0, 18) + "aa",
           "aabaabaabaabaabaabaaa", ab.substr(0, 38) + "aa",
           ab.substr(0, 62) + "aa"}) {
    const std::string pair = del + del.substr(LongestBorder(del));
    ASSERT_NE(pair, del) << del << " has no border";
    for (const double rate : {0.05, 0.3}) {  // pairs among occurrences
      std::bernoulli_distribution paired(rate);
      for (const size_t n : {size_t{300}, size_t{1500}, size_t{5000}}) {
        std::string list;
        while (list.size() < n) {
          list.append(rng() % 6, 'x');
          list += paired(rng) ? pair : del;
        }
        checker.Check(list, del);
        if (!checker.ok()) return;
      }
    }
  }
}

// One overlapping pair (two occurrences sharing a border) in an otherwise
// dense run that the kernels count blocks at a time, at every offset over
// several 64-byte blocks: the pair straddles each block and step border, and
// counted as two occurrences it would shift every later element.
TEST_P(SearchPath, OneOverlappingPairAtEveryOffsetOfADenseRun) {
  std::mt19937 rng(10);
  PathChecker checker(GetParam());
  for (const std::string& del : std::vector<std::string>{
           "::", "aba", "abab", "aabaa", "abcabca", "aaaaaaaa", "abcdabcdab"}) {
    const std::string pair = del + del.substr(LongestBorder(del));
    std::string run;
    while (run.size() < 1200) {
      run.append(1 + rng() % 3, 'x');
      run += del;
    }
    for (size_t at = 256; at < 256 + 2 * 128; ++at) {
      checker.Check(run.substr(0, at) + pair + run.substr(at), del);
      if (!checker.ok()) return;
    }
  }
}

// Dense border-free delimiters of 17, 33 and 65 bytes (the filter's bytes at
// their ends, each once) among near misses that differ from them in one
// byte: the middle one, or now and then any other. A verifier that leaves a
// byte uncompared takes the near miss for an occurrence.
TEST_P(SearchPath, DenseLongDelimitersAmongNearMissesInOneByte) {
  std::mt19937 rng(9);
  PathChecker checker(GetParam());
  for (const size_t m : {17, 33, 65}) {
    std::string del = "<";
    for (size_t j = 1; j + 1 < m; ++j) del += static_cast<char>('a' + j % 26);
    del += '>';
    for (const size_t n : {1024, 1025, 2000, 4097, 10000}) {
      std::string list;
      for (size_t count = 0; list.size() < n; ++count) {
        list.append(1 + rng() % 8, 'x');
        if (count % 4 != 3) {
          list += del;
          continue;
        }
        std::string miss = del;
        miss[count % 12 == 3 ? m / 2 : 1 + rng() % (m - 2)] = '#';
        list += miss;
      }
      checker.Check(list, del);
      if (!checker.ok()) return;
    }
  }
}

// Near misses that exhaust the filter's budget, on every path.
TEST_P(SearchPath, NearMissesThatExhaustTheFilterBudget) {
  PathChecker checker(GetParam());
  // Bordered, and border-free (its candidates are verified in bulk).
  for (const auto& [del, miss] :
       std::vector<std::pair<std::string, std::string>>{
           {"qaaaaaaaaaaaaaaq", "qaaaaaaaaaaaaaaaz"},
           {"qaaaaaaaaaaaaaaz", "qaaaaaabaaaaaaz"}}) {
    std::string list;
    for (int i = 0; i < 2000; ++i) list += i % 97 == 5 ? del : miss;
    checker.Check(list, del);
  }
}

// Candidates that keep failing verification hand the search to Two-Way in
// mid-list; the result must not change.
TEST(MultiByteSearch, FilterGivesUpToTwoWayWithoutChangingTheResult) {
  const std::string del = "qaaaaaaaaaaaaaaq";  // the filter compares q and a
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    list += i % 97 == 5 ? del : "qaaaaaaaaaaaaaaaz";  // near misses
  }
  const std::optional<test::Bounds> want = ReferenceWalk(list, del, 15u);
  ASSERT_TRUE(want.has_value());
  for (const Isa isa : kernels::kAllIsas) {
    if (isa == Isa::kScalar || !kernels::IsaSupported(isa)) continue;
    SCOPED_TRACE(kernels::IsaName(isa));
    kernels::MultiByteSearch search(del.data(), del.size(),
                                    kernels::TableFor(isa), MultiByte::kFilter);
    EXPECT_EQ(search.Skip(list.data(), list.size(), 0, 15), want->begin);
    EXPECT_EQ(search.strategy(), MultiByte::kTwoWay) << "never gave up";
  }
}

// These outcomes need no walk: the list is never read, so a list whose bytes
// fault on any read still gives the answer.
TEST_P(SearchPath, ConstantTimeOutcomesReadNoListByte) {
  GuardedArena arena(4096);
  const std::string_view unreadable(arena.Inaccessible(), 4096);
  const Path& path = GetParam();
  {
    Span span{7, 7};
    for (const uint32_t position : {0u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      ASSERT_TRUE(FindElement(unreadable, "", position, &span, path.options));
      EXPECT_EQ(span.begin, 0u);
      EXPECT_EQ(span.end, 0u);
    }
    // Negative idx (2^31 and more) in a list shorter than 2^31 bytes.
    for (const uint32_t position : {0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
      EXPECT_FALSE(FindElement(unreadable, ",", position, &span, path.options));
    }
    // More occurrences needed than the list has room for.
    EXPECT_FALSE(FindElement(unreadable, ",", 4097, &span, path.options));
    EXPECT_FALSE(FindElement(unreadable, "::", 2049, &span, path.options));
    EXPECT_FALSE(FindElement(unreadable, std::string(4097, 'x'), 1, &span,
                             path.options));
  }
}

// Each set's unit names the features it is compiled for once; the CPU check
// reads that list, and must know how to test every feature in it (one it
// does not know makes the set unsupported everywhere). Only the sets of the
// architecture's baseline name none: they always run.
TEST(Dispatch, CpuCheckKnowsEveryFeatureEachUnitIsCompiledFor) {
  for (const Isa isa : kernels::kAllIsas) {
    if (isa == Isa::kScalar) continue;
    SCOPED_TRACE(kernels::IsaName(isa));
    const std::string_view target = kernels::IsaTarget(isa);
#if defined(__aarch64__)
    const bool baseline = isa == Isa::kPortable || isa == Isa::kNeon;
#else
    const bool baseline = isa == Isa::kPortable;
#endif
    EXPECT_EQ(target.empty(), baseline);
    if (baseline) {
      EXPECT_TRUE(kernels::IsaSupported(isa));
      continue;
    }
    for (size_t at = 0; at <= target.size();) {
      const size_t comma = std::min(target.find(',', at), target.size());
      const std::string_view feature = target.substr(at, comma - at);
      EXPECT_TRUE(kernels::CpuFeatureKnown(feature)) << feature;
      at = comma + 1;
    }
  }
  EXPECT_FALSE(kernels::CpuFeatureKnown("avx512-no-such-feature"));
}

// The sets this CPU runs, and whether `table` is one of theirs.
std::vector<const kernels::KernelTable*> SupportedTables() {
  std::vector<const kernels::KernelTable*> tables;
  for (const Isa isa : kernels::kAllIsas) {
    if (isa != Isa::kScalar && kernels::IsaSupported(isa)) {
      tables.push_back(&kernels::TableFor(isa));
    }
  }
  return tables;
}

// kBest may take each operation from another set, but only from one this
// CPU runs, and forcing a set gives that set's table whole.
TEST(Dispatch, BestTakesEachOperationFromASupportedSet) {
  const kernels::KernelTable& best = kernels::TableFor(Isa::kBest);
  const std::vector<const kernels::KernelTable*> tables = SupportedTables();
  auto from_one = [&](auto field) {
    for (const kernels::KernelTable* table : tables) {
      if (table->*field == best.*field) return true;
    }
    return false;
  };
  EXPECT_TRUE(from_one(&kernels::KernelTable::skip_byte));
  EXPECT_TRUE(from_one(&kernels::KernelTable::find_byte));
  EXPECT_TRUE(from_one(&kernels::KernelTable::skip_short));
  EXPECT_TRUE(from_one(&kernels::KernelTable::skip_filter));
  EXPECT_TRUE(from_one(&kernels::KernelTable::pair_masks));
  // The one-byte pair comes from one set.
  bool paired = false;
  for (const kernels::KernelTable* table : tables) {
    paired |= table->skip_byte == best.skip_byte &&
              table->find_byte == best.find_byte &&
              table->vector == best.vector;
  }
  EXPECT_TRUE(paired);
}

// Run with CORVANTA_KERNELS_ISA set (its own ctest entries): kBest is then
// that set for every operation.
TEST(Dispatch, EnvironmentForcesOneSetForEveryOperation) {
  const char* name = std::getenv("CORVANTA_KERNELS_ISA");
  if (name == nullptr) GTEST_SKIP() << "CORVANTA_KERNELS_ISA is not set";
  Isa forced = Isa::kBest;
  for (const Isa isa : kernels::kAllIsas) {
    if (std::string_view(kernels::IsaName(isa)) == name) forced = isa;
  }
  ASSERT_NE(forced, Isa::kBest) << "no set named " << name;
  if (!kernels::IsaSupported(forced)) GTEST_SKIP() << "this CPU lacks " << name;
  const kernels::KernelTable& best = kernels::TableFor(Isa::kBest);
  const kernels::KernelTable& set = kernels::TableFor(forced);
  EXPECT_EQ(best.skip_byte, set.skip_byte);
  EXPECT_EQ(best.find_byte, set.find_byte);
  EXPECT_EQ(best.skip_short, set.skip_short);
  EXPECT_EQ(best.skip_filter, set.skip_filter);
  EXPECT_EQ(best.pair_masks, set.pair_masks);
  EXPECT_EQ(best.vector, set.vector);
}

// The short-list mask of this architecture (SSE2, NEON, or the portable
// words) and the portable one, which the portable set's tails take, against
// the definition: every length under 64 at every alignment, the bytes
// around the list all the needle (a load past either end, or a mask not cut
// to the length, sets bits), and inside it bytes one bit from the needle
// (the high bit for the words' carry trick), NUL and high bytes.
TEST(ShortList, ArchitectureAndPortableMasksAtEveryLengthAndAlignment) {
  std::mt19937 rng(11);
  GuardedArena arena(4096);
  for (const char c : {',', '\0', '\xff', '\x80', '\x7f'}) {
    const char near[] = {c,
                         static_cast<char>(c ^ 0x80),
                         static_cast<char>(c ^ 0x01),
                         static_cast<char>(c ^ 0x7f),
                         '\0',
                         '\xfe'};
    for (size_t n = 0; n < kernels::kShortList; ++n) {
      for (size_t pad = 0; pad < 64; ++pad) {
        std::string list(n, ' ');
        for (char& b : list) b = near[rng() % std::size(near)];
        const std::string placed =
            std::string(64, c) + list + std::string(pad, c);
        // Starts at every offset from a 64-byte boundary as pad varies;
        // flush against the guard page when pad is 0.
        const char* p = arena.Tail(placed).data() + 64;
        uint64_t want = 0;
        for (size_t q = 0; q < n; ++q) want |= uint64_t{list[q] == c} << q;
        const uint64_t portable = kernels::short_list::PortableMask(p, n, c);
        EXPECT_EQ(portable, want) << "n " << n << " pad " << pad;
        EXPECT_EQ(kernels::short_list::Mask(p, n, c), portable)
            << "n " << n << " pad " << pad;
        if (HasFailure()) return;
      }
    }
  }
}

TEST(TwoWay, FindsTheFirstOccurrenceFromAnyOffset) {
  std::mt19937 rng(3);
  for (int round = 0; round < 4000; ++round) {
    std::string x(1 + rng() % 12, ' ');
    for (char& c : x) c = "ab"[rng() % 2];
    std::string y(rng() % 60, ' ');
    for (char& c : y) c = "ab"[rng() % 2];
    const kernels::TwoWay two_way(x.data(), x.size());
    for (size_t from = 0; from <= y.size() + 1; ++from) {
      const size_t want = y.find(x, from);
      ASSERT_EQ(two_way.Find(y.data(), y.size(), from),
                want == std::string::npos ? kernels::kNpos : want)
          << "x " << x << " y " << y << " from " << from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SearchPath, testing::ValuesIn(AllPaths()),
                         [](const testing::TestParamInfo<Path>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace corvanta
