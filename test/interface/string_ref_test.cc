// SPDX-License-Identifier: Apache-2.0
#include "base/string_ref.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace corvanta {
namespace {

using base::StringRef;
using namespace std::string_literals;

// Checks StringRef, a 32-bit size with a pointer to bytes, through comparison, copying out,
// streaming, concatenation and construction. Ref makes references that borrow a std::string's
// bytes, while a concatenation returns a block from malloc that the caller must free, which Owned
// does. Several tests pair a size with an address that must not be read, so that a stray read
// crashes instead of passing unnoticed.
static_assert(std::is_convertible<const char*, StringRef>::value &&
                  std::is_convertible<std::nullptr_t, StringRef>::value &&
                  std::is_convertible<const std::string&, StringRef>::value,
              "StringRef's one-argument constructors are implicit");

// Passes the size explicitly, so NUL bytes inside the string count. The result borrows the bytes:
// the string must outlive it.
StringRef Ref(const std::string& bytes) {
  return StringRef(static_cast<uint32_t>(bytes.size()), bytes.data());
}

// Reduces a result to -1, 0 or 1: for -3 it is 0 - 1 = -1. Needed because compare promises only a
// sign when a differing byte decides.
int Sign(int v) { return (v > 0) - (v < 0); }

// Frees a concatenation's block.
struct Owned {
  StringRef ref;
  // data_ points to const, so the cast is needed to free it. Copying an Owned would free the block
  // twice; keep one for each concatenation.
  ~Owned() { std::free(const_cast<char*>(ref.data_)); }
};

TEST(StringRef, CompareOrdersUnsignedBytesThenLength) {
  struct Row {
    std::string a, b;
    int sign;
    bool exact;  // the result is exactly -1, 0 or 1 (decided by length)
  };
  // "\x80" against "\x7f" is 128 against 127 and sorts after it; as signed chars it would be -128
  // and sort before. The rows with a NUL show that comparison does not stop there: "x\0" is longer
  // than "x", not equal to it.
  const std::vector<Row> rows = {
      {"", "", 0, true},          {"ab", "abc", -1, true},
      {"abc", "ab", 1, true},     {"", "x", -1, true},
      {"abd", "abc", 1, false},   {"abc", "abd", -1, false},
      {"\x80", "\x7f", 1, false}, {"x\0y"s, "x\0z"s, -1, false},
      {"x\0"s, "x"s, 1, true},    {"same", "same", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.a) + " vs " +
                 testing::PrintToString(row.b));
    // Separate copies: addresses play no part.
    const std::string a = row.a, b = row.b;
    const int r = StringRef::compare(Ref(a), Ref(b));
    EXPECT_EQ(Sign(r), row.sign);
    if (row.exact) {
      EXPECT_EQ(r, row.sign);
    }
    // The six operators must agree with the sign of compare for every row.
    EXPECT_EQ(Ref(a) == Ref(b), row.sign == 0);
    EXPECT_EQ(Ref(a) != Ref(b), row.sign != 0);
    EXPECT_EQ(Ref(a) < Ref(b), row.sign < 0);
    EXPECT_EQ(Ref(a) <= Ref(b), row.sign <= 0);
    EXPECT_EQ(Ref(a) > Ref(b), row.sign > 0);
    EXPECT_EQ(Ref(a) >= Ref(b), row.sign >= 0);
  }
  const std::string s = "self";
  EXPECT_EQ(StringRef::compare(Ref(s), Ref(s)), 0);
}

// Size 0 means no byte is read, whatever data_ holds.
TEST(StringRef, EmptyReferencesNeverReadTheirPointer) {
  StringRef null_ref;
  // Address 16 is normally unmapped, so reading even one byte through it would crash the test.
  StringRef dangling(0, reinterpret_cast<const char*>(uintptr_t{16}));
  EXPECT_EQ(StringRef::compare(null_ref, dangling), 0);
  EXPECT_TRUE(null_ref == dangling);
  EXPECT_TRUE(null_ref <= dangling && null_ref >= dangling);
  EXPECT_FALSE(null_ref != dangling || null_ref < dangling ||
               null_ref > dangling);
  EXPECT_EQ(dangling.ToString(), "");
  EXPECT_EQ(null_ref.ToString(), "");
  std::ostringstream os;
  os << dangling;
  EXPECT_EQ(os.str(), "");
}

TEST(StringRef, ToStringAndStreamKeepEveryByte) {
  const std::string bytes = "x\0y"s;
  EXPECT_EQ(Ref(bytes).ToString(), bytes);
  EXPECT_EQ(Ref(bytes).ToString().size(), 3u);
  std::ostringstream os;
  os << Ref(bytes) << '|';
  EXPECT_EQ(os.str(), "x\0y|"s);
  std::ostringstream padded;
  // Three bytes in a field of six leave three fill characters in front, and the NUL counts as one
  // of the bytes.
  padded.width(6);
  padded.fill('.');
  padded << Ref(bytes);
  EXPECT_EQ(padded.str(), "...x\0y"s);
  std::ostringstream fill_only;
  fill_only.width(3);
  fill_only << StringRef();
  EXPECT_EQ(fill_only.str(), "   ");
}

TEST(StringRef, ConcatenationTakesAFreshTerminatedBlock) {
  struct Row {
    std::string a, b;
  };
  for (const Row& row : std::vector<Row>{
           {"ab", "cd"}, {"", ""}, {"", "xy"}, {"xy", ""}, {"a\0"s, "\0b"s}}) {
    // The block is freed at the end of each round, also when the assertion below returns early.
    const Owned sum{Ref(row.a) + Ref(row.b)};
    const std::string expected = row.a + row.b;
    ASSERT_NE(sum.ref.data_, nullptr);
    EXPECT_EQ(sum.ref.size_, expected.size());
    // memcmp goes on past NUL bytes, where a C-string comparison would stop.
    EXPECT_EQ(std::memcmp(sum.ref.data_, expected.data(), expected.size()), 0);
    // The terminator lies just past the counted bytes, so the block holds size_ + 1 bytes, and one
    // byte even for two empty operands.
    EXPECT_EQ(sum.ref.data_[sum.ref.size_], '\0');
    // Holds for "xy" + "" too: the left operand is copied, not handed back, or freeing the result
    // would free memory the string owns.
    EXPECT_NE(sum.ref.data_, row.a.data());
  }
  // Null pointers of empty operands are never used.
  const std::string xy = "xy";
  const Owned left{StringRef() + Ref(xy)};
  EXPECT_EQ(left.ref.ToString(), "xy");
  const Owned both{StringRef() + StringRef()};
  EXPECT_NE(both.ref.data_, nullptr);
  EXPECT_TRUE(both.ref == StringRef());
}

TEST(StringRef, ConcatenationBeyondTheSizeLimitThrowsAndAllocatesNothing) {
  // Neither operand is read before the length check, so these pointers are
  // never dereferenced.
  const char* never_read = reinterpret_cast<const char*>(uintptr_t{16});
  const StringRef max(UINT32_MAX, never_read);
  const StringRef half(0x80000000u, never_read);
  const StringRef one(1, never_read);
  // A total of 4294967295 is already refused, even when the other operand adds nothing.
  EXPECT_THROW(max + StringRef(), std::length_error);
  EXPECT_THROW(StringRef() + max, std::length_error);
  // The sum is 2^32, which would wrap to 0 in 32 bits and slip past a check made on the wrapped
  // value.
  EXPECT_THROW(half + half, std::length_error);
  EXPECT_THROW(StringRef(UINT32_MAX - 1, never_read) + one, std::length_error);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANTA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature. The test for it stays nested because a
// preprocessor without it could not parse the call in the same condition.
#define CORVANTA_SANITIZED 1
#endif
#endif

#if !defined(CORVANTA_SANITIZED) && !defined(CORVANTA_TEST_EMULATED)
// Exits 0 when the 4 GiB block of the largest legal concatenation cannot be
// had under a 1 GiB address-space limit and the failure arrives as bad_alloc.
[[noreturn]] void ConcatenateUnderAddressSpaceLimit() {
  const rlimit limit{1u << 30, 1u << 30};
  // The limit covers the whole process and is lowered for good, so this function belongs in a
  // child process.
  setrlimit(RLIMIT_AS, &limit);
  const char* never_read = reinterpret_cast<const char*>(uintptr_t{16});
  // Twice 0x7FFFFFFF is 4294967294, one below the smallest refused total, so the length check
  // passes and the allocation is reached.
  const StringRef a(0x7FFFFFFF, never_read);
  try {
    const StringRef sum = a + a;
    // Returning at all is a failure; 3 and 4 tell a null result from a block that was obtained.
    std::exit(sum.data_ == nullptr ? 3 : 4);
  } catch (const std::bad_alloc&) {
    std::exit(0);
  }
}

#endif

TEST(StringRef, ConcatenationReportsAFailedMallocAsBadAlloc) {
#if defined(CORVANTA_SANITIZED)
  GTEST_SKIP() << "sanitizers reserve address space beyond any limit";
#elif defined(CORVANTA_TEST_EMULATED)
  GTEST_SKIP() << "the limit is the emulator's, whose own mappings break "
                  "under it";
#else
  // EXPECT_EXIT runs the call in a child process, so neither the limit nor the exit touches the
  // other tests.
  EXPECT_EXIT(ConcatenateUnderAddressSpaceLimit(), testing::ExitedWithCode(0),
              "");
#endif
}

TEST(StringRef, EngineSideMembers) {
  EXPECT_EQ(StringRef(nullptr).size_, 0u);
  EXPECT_TRUE(StringRef(nullptr).IsNull());
  const char* text = "hello";
  const StringRef from_c(text);
  EXPECT_EQ(from_c.size_, 5u);
  EXPECT_EQ(from_c.data_, text);
  EXPECT_FALSE(from_c.IsNull());
  // A null held in a variable has type const char*, so this takes the C-string path, where
  // measuring the length without a null check would be undefined.
  const char* null_text = nullptr;
  EXPECT_TRUE(StringRef(null_text).IsNull());
  EXPECT_EQ(StringRef(null_text).size_, 0u);
  const std::string s = "a\0b"s;
  // The size comes from the string, not from a search for NUL, which would have stopped after one
  // byte.
  const StringRef from_s(s);
  EXPECT_EQ(from_s.size_, 3u);
  EXPECT_EQ(from_s.data_, s.data());
  EXPECT_EQ(StringRef(2, text).ToString(), "he");
  EXPECT_TRUE(StringRef(0, text) == StringRef());
  // The size counts the four raw bytes, not the escaped text: the quote and the backslash each
  // gain a backslash, and byte 1 is written as \x01.
  EXPECT_EQ(StringRef(4, "a\"\\\x01").DebugString(),
            "StringRef(size=4, \"a\\\"\\\\\\x01\")");
  // The escape has exactly two hex digits, so the b after \x00 is the string's own third byte.
  EXPECT_EQ(from_s.DebugString(), "StringRef(size=3, \"a\\x00b\")");
}

}  // namespace
}  // namespace corvanta
