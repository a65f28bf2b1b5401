// SPDX-License-Identifier: Apache-2.0
// list_at as the engine calls it: through the built library, opened with the
// engine's loader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "support/loaded_udf.h"
#include "support/pool_layout.h"
#include "support/reference_walk.h"
#include "support/string_refs.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace {

using base::ByteMemoryPool;
using base::StringRef;
using base::UDFContext;
using test::Chain;
using test::LoadedListAt;
using test::RefOf;

using namespace std::string_literals;

enum class Kind { kNothing, kEmpty, kValue };

struct Result {
  Kind kind;
  std::string value;
  bool operator==(const Result& other) const {
    return kind == other.kind && value == other.value;
  }
};

Result Nothing() { return {Kind::kNothing, ""}; }
Result Empty() { return {Kind::kEmpty, ""}; }
Result Value(std::string bytes) { return {Kind::kValue, std::move(bytes)}; }

void PrintTo(const Result& result, std::ostream* os) {
  switch (result.kind) {
    case Kind::kNothing:
      *os << "nothing";
      break;
    case Kind::kEmpty:
      *os << "empty";
      break;
    case Kind::kValue:
      *os << "value " << testing::PrintToString(result.value);
      break;
  }
}

// A sentinel list_at must leave in out->data_ exactly when it selects nothing.
const char kUntouched = '?';

// Exactly `bytes` in a heap block of its own, so that a read past either end
// is an out-of-bounds access under AddressSanitizer.
std::unique_ptr<char[]> ExactBlock(std::string_view bytes) {
  std::unique_ptr<char[]> block(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}

// Calls list_at on a fresh pool and checks what every outcome promises: the
// arguments unchanged; for nothing, the output pointer untouched and no pool
// request; for an element, one request of exactly its length, holding a copy.
Result Select(std::string_view list_bytes, int32_t idx,
              std::string_view del_bytes) {
  const auto list_block = ExactBlock(list_bytes);
  const auto del_block = ExactBlock(del_bytes);
  StringRef list = RefOf(list_block.get(), list_bytes.size());
  StringRef del = RefOf(del_block.get(), del_bytes.size());
  StringRef out = RefOf(&kUntouched, 12345);
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};

  LoadedListAt()(&ctx, &list, idx, &del, &out);

  EXPECT_EQ(list.data_, list_block.get());
  EXPECT_EQ(list.size_, list_bytes.size());
  EXPECT_EQ(std::string_view(list_block.get(), list_bytes.size()), list_bytes);
  EXPECT_EQ(del.data_, del_block.get());
  EXPECT_EQ(std::string_view(del_block.get(), del_bytes.size()), del_bytes);

  const std::vector<test::ChunkState> chain = Chain(pool);
  if (out.data_ == &kUntouched) {
    EXPECT_EQ(out.size_, 0u);
    EXPECT_TRUE(chain.empty()) << "selected nothing but asked the pool";
    return Nothing();
  }
  EXPECT_EQ(chain.size(), 1u) << "one request opens one chunk";
  if (chain.size() != 1) return Nothing();
  EXPECT_EQ(chain[0].fill, out.size_) << "the request is the element's length";
  EXPECT_EQ(chain[0].capacity, std::max<size_t>(out.size_, 4096));
  EXPECT_EQ(out.data_, chain[0].mem) << "the result is the pool's bytes";
  if (out.size_ == 0) return Empty();
  return Value(std::string(out.data_, out.size_));
}

struct Case {
  std::string list;
  std::string del;
  int32_t idx;
  Result expected;
};

TEST(ListAt, OutcomeTable) {
  const std::vector<Case> cases = {
      {"x,y,z", ",", 0, Value("x")},
      {"x,y,z", ",", 1, Value("y")},
      {"x,y,z", ",", 2, Value("z")},
      {"x,y,z", ",", 3, Nothing()},
      // A negative position means 2^32 + idx: no list this short has it.
      {"x,y,z", ",", -1, Nothing()},
      {"x,y,z", ",", INT32_MIN, Nothing()},
      {"x,y,z", ",", INT32_MAX, Nothing()},
      {"", ",", 0, Empty()},
      {"", ",", 1, Nothing()},
      {",a", ",", 0, Empty()},
      {",a", ",", 1, Value("a")},
      {"a,", ",", 0, Value("a")},
      {"a,", ",", 1, Empty()},
      {"a,", ",", 2, Nothing()},
      {"a,,b", ",", 1, Empty()},
      {"a,,b", ",", 2, Value("b")},
      {"a,,b", ",", 3, Nothing()},
      {",", ",", 0, Empty()},
      {",", ",", 1, Empty()},
      {",", ",", 2, Nothing()},
      {"abc", ",", 0, Value("abc")},
      {"abc", ",", 1, Nothing()},
      {"a, b", ",", 1, Value(" b")},
      {"a, b", ", ", 1, Value("b")},
      {"A,a", "a", 0, Value("A,")},
      {"A,a", "a", 1, Empty()},
      // Occurrences never overlap: each search starts past the previous one.
      {"aaa", "aa", 0, Empty()},
      {"aaa", "aa", 1, Value("a")},
      {"aaa", "aa", 2, Nothing()},
      {"aaaa", "aa", 0, Empty()},
      {"aaaa", "aa", 1, Empty()},
      {"aaaa", "aa", 2, Empty()},
      {"aaaa", "aa", 3, Nothing()},
      {"x:::y", "::", 0, Value("x")},
      {"x:::y", "::", 1, Value(":y")},
      {"x:::y", "::", 2, Nothing()},
      {"x::y::z", "::", 2, Value("z")},
      {"x::y::z", "::", 3, Nothing()},
      {"ab", "abc", 0, Value("ab")},
      {"ab", "abc", 1, Nothing()},
      {"a,b", "a,b", 0, Empty()},
      {"a,b", "a,b", 1, Empty()},
      {"a,b", "a,b", 2, Nothing()},
      // NUL and high bytes are ordinary bytes.
      {"a\0b"s, "\0"s, 0, Value("a")},
      {"a\0b"s, "\0"s, 1, Value("b")},
      {"a\0b"s, "\0"s, 2, Nothing()},
      {"\xff\x80\xff", "\x80", 1, Value("\xff")},
      {"p\0q\0\0r"s, "\0\0"s, 1, Value("r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "list " << testing::PrintToString(c.list) << " del "
                 << testing::PrintToString(c.del) << " idx " << c.idx);
    EXPECT_EQ(Select(c.list, c.idx, c.del), c.expected);
  }
}

// An empty delimiter is found at the search offset itself, so the walk never
// moves: every position, -1 included, selects the empty element at offset 0.
// The literal walk for -1 (2^32 - 1) never ends; the call must still return.
TEST(ListAt, EmptyDelimiterSelectsTheEmptyElementEverywhere) {
  for (const std::string list : {"", "abc", "a,b,c"}) {
    for (const int32_t idx : {0, 1, 3, 7, INT32_MAX, -2, -1, INT32_MIN}) {
      SCOPED_TRACE(testing::Message() << "list '" << list << "' idx " << idx);
      EXPECT_EQ(Select(list, idx, ""), Empty());
    }
  }
}

// How the records of one call are made: absent, of size 0 with a null
// pointer, or over bytes; and which argument record, if any, is also `out`.
enum class Record { kAbsent, kNullData, kBytes };
enum class Shared { kNone, kList, kDel };

struct RecordCase {
  const char* what;
  Record list;
  Record del;
  Shared shared;
  int32_t idx;
  Kind expected;
};

// The list's bytes are "x,y,z" and the delimiter's ",". Nothing selected
// means out->data_ keeps the caller's value, and then ctx is never read (it
// is null for those rows). A shared record is cleared before it is read, so
// it reads as ''.
TEST(ListAt, AbsentNullAndSharedRecords) {
  const test::ListAtFn list_at = LoadedListAt();
  const std::vector<RecordCase> cases = {
      {"no list", Record::kAbsent, Record::kBytes, Shared::kNone, 0,
       Kind::kNothing},
      {"no delimiter", Record::kBytes, Record::kAbsent, Shared::kNone, 0,
       Kind::kNothing},
      {"neither", Record::kAbsent, Record::kAbsent, Shared::kNone, 0,
       Kind::kNothing},
      {"past the end", Record::kBytes, Record::kBytes, Shared::kNone, 3,
       Kind::kNothing},
      {"negative", Record::kBytes, Record::kBytes, Shared::kNone, -1,
       Kind::kNothing},
      {"null list data", Record::kNullData, Record::kBytes, Shared::kNone, 0,
       Kind::kEmpty},
      {"null list data, 1", Record::kNullData, Record::kBytes, Shared::kNone, 1,
       Kind::kNothing},
      {"null delimiter data", Record::kBytes, Record::kNullData, Shared::kNone,
       0, Kind::kEmpty},
      {"null delimiter data, 5", Record::kBytes, Record::kNullData,
       Shared::kNone, 5, Kind::kEmpty},
      {"null delimiter data, -1", Record::kBytes, Record::kNullData,
       Shared::kNone, -1, Kind::kEmpty},
      {"out is the list", Record::kBytes, Record::kBytes, Shared::kList, 0,
       Kind::kEmpty},
      {"out is the list, 1", Record::kBytes, Record::kBytes, Shared::kList, 1,
       Kind::kNothing},
      {"out is the delimiter", Record::kBytes, Record::kBytes, Shared::kDel, 2,
       Kind::kEmpty},
  };
  static const char kList[] = "x,y,z";
  static const char kDel[] = ",";
  auto make = [](Record record, const char* bytes) {
    return record == Record::kBytes ? RefOf(bytes, std::strlen(bytes))
                                    : StringRef();
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    StringRef list = make(c.list, kList);
    StringRef del = make(c.del, kDel);
    StringRef own_out = RefOf(&kUntouched, 7);
    StringRef* out = c.shared == Shared::kList  ? &list
                     : c.shared == Shared::kDel ? &del
                                                : &own_out;
    const char* before = out->data_;
    ByteMemoryPool pool(0);
    UDFContext ctx{&pool, nullptr};
    const bool reads_ctx = c.expected != Kind::kNothing;
    list_at(reads_ctx ? &ctx : nullptr,
            c.list == Record::kAbsent ? nullptr : &list, c.idx,
            c.del == Record::kAbsent ? nullptr : &del, out);
    EXPECT_EQ(out->size_, 0u);
    if (c.expected == Kind::kNothing) {
      EXPECT_EQ(out->data_, before) << "nothing selected, yet data_ changed";
    } else {
      const auto chain = Chain(pool);
      ASSERT_EQ(chain.size(), 1u);
      EXPECT_EQ(out->data_, chain[0].mem) << "the empty element is the pool's";
      EXPECT_EQ(chain[0].fill, 0u);
    }
    if (c.shared != Shared::kList && c.list == Record::kBytes) {
      EXPECT_EQ(list.size_, 5u);
      EXPECT_EQ(list.data_, kList);
    }
  }
}

// No output record: no effect at all, and the pool is not touched.
TEST(ListAt, NoOutputRecordTouchesNothing) {
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};
  StringRef list = RefOf("a,b", 3);
  StringRef del = RefOf(",", 1);
  LoadedListAt()(&ctx, &list, 0, &del, nullptr);
  EXPECT_TRUE(Chain(pool).empty());
  EXPECT_EQ(list.size_, 3u);
}

TEST(ListAt, ResultIsACopyIndependentOfTheList) {
  const test::ListAtFn list_at = LoadedListAt();
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};
  std::string bytes = "alpha,beta,gamma";
  StringRef list = RefOf(bytes.data(), bytes.size());
  StringRef del = RefOf(",", 1);
  StringRef out;
  list_at(&ctx, &list, 1, &del, &out);
  ASSERT_EQ(std::string(out.data_, out.size_), "beta");
  EXPECT_TRUE(out.data_ < bytes.data() ||
              out.data_ >= bytes.data() + bytes.size());
  bytes.assign(bytes.size(), '#');
  bytes.clear();
  bytes.shrink_to_fit();
  EXPECT_EQ(std::string(out.data_, out.size_), "beta");
}

// Results append to the pool the engine handed in, after what it holds, and
// each call makes its own request.
TEST(ListAt, ResultsAppendToAPopulatedPool) {
  const test::ListAtFn list_at = LoadedListAt();
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};
  char* first = pool.Alloc(10);
  StringRef list = RefOf("ab|cde|", 7);
  StringRef del = RefOf("|", 1);
  StringRef a, b, c;
  list_at(&ctx, &list, 0, &del, &a);
  list_at(&ctx, &list, 2, &del, &b);
  list_at(&ctx, &list, 1, &del, &c);
  EXPECT_EQ(a.data_, first + 10);
  EXPECT_EQ(b.data_, first + 12);  // the empty element: a 0-byte request
  EXPECT_EQ(b.size_, 0u);
  EXPECT_EQ(c.data_, first + 12);
  EXPECT_EQ(std::string(c.data_, c.size_), "cde");
  const auto chain = Chain(pool);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].fill, 15u);
}

// An element of more than 4096 bytes gets a chunk of exactly its size.
TEST(ListAt, LargeElementsGetAChunkOfTheirOwnSize) {
  const std::string big(10000, 'q');
  EXPECT_EQ(Select("a;" + big + ";b", 1, ";"), Value(big));
  EXPECT_EQ(Select(big + "x", 0, "xx"), Value(big + "x"));
}

Result FromWalk(std::string_view list, int32_t idx, std::string_view del) {
  const std::optional<test::Bounds> bounds =
      test::ReferenceWalk(list, del, idx);
  if (!bounds) return Nothing();
  if (bounds->begin == bounds->end) return Empty();
  return Value(
      std::string(list.substr(bounds->begin, bounds->end - bounds->begin)));
}

TEST(ListAt, MatchesTheReferenceWalkOnRandomLists) {
  std::mt19937 rng(20261220);
  const std::string alphabet = "ab,:\0"s;
  auto random_bytes = [&](size_t max_len) {
    std::string s(std::uniform_int_distribution<size_t>(0, max_len)(rng), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  // Lists up to and past 64 bytes, where the leaf path hands over to the
  // kernels.
  for (int round = 0; round < 6000; ++round) {
    const std::string list = random_bytes(80);
    std::string del = random_bytes(3);
    if (del.empty() && round % 4 != 0) del = ",";
    const auto idx = std::uniform_int_distribution<int32_t>(-3, 20)(rng);
    SCOPED_TRACE(testing::Message()
                 << "list " << testing::PrintToString(list) << " del "
                 << testing::PrintToString(del) << " idx " << idx);
    ASSERT_EQ(Select(list, idx, del), FromWalk(list, idx, del));
  }
}

}  // namespace
}  // namespace corvanta
