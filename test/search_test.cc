// Every search path of list_at, each on its own, against the plain walk, with
// the list and the delimiter flush against inaccessible pages.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "list_at_search.h"

namespace corvanta {
namespace {

using list_at_search::FindElement;
using list_at_search::Isa;
using list_at_search::MultiByte;
using list_at_search::Options;
using list_at_search::PlainWalk;
using list_at_search::Span;

using namespace std::string_literals;

// Readable pages between two inaccessible ones. Bytes placed with Tail() end
// at the last readable byte; bytes placed with Head() start at the first. A
// read past the end of the former, or before the start of the latter, faults.
class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + page_ - 1) / page_ * page_;
    void* base = mmap(nullptr, readable_ + 2 * page_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(base);
    if (mprotect(base_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + page_ + readable_, page_, PROT_NONE) != 0) {
      std::abort();
    }
  }
  ~GuardedArena() { munmap(base_, readable_ + 2 * page_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  std::string_view Tail(std::string_view bytes) {
    char* start = base_ + page_ + readable_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return std::string_view(start, bytes.size());
  }
  std::string_view Head(std::string_view bytes) {
    char* start = base_ + page_;
    std::memcpy(start, bytes.data(), bytes.size());
    return std::string_view(start, bytes.size());
  }
  // A pointer to `size` bytes that fault on any read.
  const char* Inaccessible() const { return base_; }

 private:
  size_t page_;
  size_t readable_;
  char* base_;
};

struct Path {
  const char* name;
  Options options;
};

std::vector<Path> Paths() {
  std::vector<Path> paths = {
      {"scalar", {Isa::kScalar, MultiByte::kAuto}},
      {"sse2", {Isa::kSse2, MultiByte::kAuto}},
      {"sse2-filter", {Isa::kSse2, MultiByte::kFilter}},
      {"sse2-two-way", {Isa::kSse2, MultiByte::kTwoWay}},
  };
  if (list_at_search::CpuHasAvx2()) {
    paths.push_back({"avx2", {Isa::kAvx2, MultiByte::kAuto}});
    paths.push_back({"avx2-filter", {Isa::kAvx2, MultiByte::kFilter}});
    paths.push_back({"avx2-two-way", {Isa::kAvx2, MultiByte::kTwoWay}});
  } else {
    ADD_FAILURE() << "this machine lacks AVX2; its paths go untested";
  }
  return paths;
}

// The number of non-overlapping occurrences, counted as the walk counts them.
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

// Compares every path with the plain walk at the positions that matter: the
// first few, around the middle, the last, one and two past it, and positions
// of 2^31 and more.
class PathChecker {
 public:
  void Check(const std::string& list, const std::string& del) {
    if (list.size() > list_capacity_) {
      list_capacity_ = list.size();
      list_arena_ = std::make_unique<GuardedArena>(list_capacity_);
    }
    const uint64_t k = del.empty() ? 3 : Occurrences(list, del);
    std::set<uint32_t> positions = {0, 1, 2, 0x80000000u, 0xFFFFFFFFu};
    for (const uint64_t p : {k / 2, k - 1, k, k + 1, k + 2}) {
      if (p <= 0xFFFFFFFFu) positions.insert(static_cast<uint32_t>(p));
    }
    for (const uint32_t position : positions) {
      Span expected{0, 0};
      const bool found =
          del.empty() ? true : PlainWalk(list, del, position, &expected);
      for (const bool tail : {true, false}) {
        const std::string_view l =
            tail ? list_arena_->Tail(list) : list_arena_->Head(list);
        const std::string_view d =
            tail ? del_arena_->Tail(del) : del_arena_->Head(del);
        for (const Path& path : paths_) {
          Span span{99, 99};
          const bool got = FindElement(l, d, position, &span, path.options);
          ++checks_;
          if (got != found || (found && (span.begin != expected.begin ||
                                         span.end != expected.end))) {
            ADD_FAILURE() << path.name
                          << (tail ? " (tail flush)" : " (head flush)")
                          << ": list " << Describe(list) << " del "
                          << Describe(del) << " position " << position
                          << ": got " << got << " [" << span.begin << ", "
                          << span.end << "), want " << found << " ["
                          << expected.begin << ", " << expected.end << ")";
            if (++failures_ > 20) std::abort();
          }
        }
      }
    }
  }

  uint64_t checks() const { return checks_; }

 private:
  std::vector<Path> paths_ = Paths();
  size_t list_capacity_ = 3 * 4096 + 1024;
  std::unique_ptr<GuardedArena> list_arena_ =
      std::make_unique<GuardedArena>(list_capacity_);
  std::unique_ptr<GuardedArena> del_arena_ =
      std::make_unique<GuardedArena>(8192);
  uint64_t checks_ = 0;
  int failures_ = 0;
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

TEST(SearchPaths, EveryListLengthTo300AndAroundPageAndBlockSizes) {
  std::mt19937 rng(1);
  PathChecker checker;
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n = 4090; n <= 4100; ++n) lengths.push_back(n);
  for (const size_t n : lengths) {
    for (const size_t m : {1, 2, 3, 4, 8, 9, 16}) {
      const std::string del = MakeDelimiter(rng, m, static_cast<int>(n % 3));
      for (const double rate : {0.3, 0.02}) {  // dense, sparse
        checker.Check(MakeList(rng, n, del, rate, del + "ab"), del);
      }
    }
  }
  EXPECT_GT(checker.checks(), 100000u);
}

TEST(SearchPaths, EveryDelimiterLengthTo33AndLongOnes) {
  std::mt19937 rng(2);
  PathChecker checker;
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
        }
      }
    }
  }
  EXPECT_GT(checker.checks(), 10000u);
}

// Occurrences that could overlap are taken left to right, each search
// resuming past the previous one.
TEST(SearchPaths, OverlappingCandidatesAndNulBytes) {
  PathChecker checker;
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

// Candidates that keep failing verification hand the search to Two-Way in
// mid-list; the result must not change.
TEST(SearchPaths, FilterGivesUpToTwoWayWithoutChangingTheResult) {
  const std::string del = "qaaaaaaaaaaaaaaq";  // the filter compares q and a
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    list += i % 97 == 5 ? del : "qaaaaaaaaaaaaaaaz";  // near misses
  }
  for (const Isa isa : {Isa::kSse2, Isa::kAvx2}) {
    if (isa == Isa::kAvx2 && !list_at_search::CpuHasAvx2()) continue;
    list_at_search::MultiByteSearch search(del.data(), del.size(), isa,
                                           MultiByte::kFilter);
    const size_t after = search.Skip(list.data(), list.size(), 0, 15);
    Span expected;
    ASSERT_TRUE(PlainWalk(list, del, 15, &expected));
    EXPECT_EQ(after, expected.begin);
    EXPECT_EQ(search.strategy(), MultiByte::kTwoWay) << "never gave up";
  }
  PathChecker checker;
  checker.Check(list, del);
}

// These outcomes need no walk: the list is never read, so a list whose bytes
// fault on any read still gives the answer.
TEST(SearchPaths, ConstantTimeOutcomesReadNoListByte) {
  GuardedArena arena(4096);
  const std::string_view unreadable(arena.Inaccessible(), 4096);
  for (const Path& path : Paths()) {
    SCOPED_TRACE(path.name);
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

TEST(TwoWay, FindsTheFirstOccurrenceFromAnyOffset) {
  std::mt19937 rng(3);
  for (int round = 0; round < 4000; ++round) {
    std::string x(1 + rng() % 12, ' ');
    for (char& c : x) c = "ab"[rng() % 2];
    std::string y(rng() % 60, ' ');
    for (char& c : y) c = "ab"[rng() % 2];
    const list_at_search::TwoWay two_way(x.data(), x.size());
    for (size_t from = 0; from <= y.size() + 1; ++from) {
      const size_t want = y.find(x, from);
      ASSERT_EQ(two_way.Find(y.data(), y.size(), from),
                want == std::string::npos ? list_at_search::kNpos : want)
          << "x " << x << " y " << y << " from " << from;
    }
  }
}

}  // namespace
}  // namespace corvanta
