// SPDX-License-Identifier: Apache-2.0
// The UTF-8 check a bridge runs on a UDF's text result, at the borders of
// every rule: the last valid value on one side, the first invalid on the
// other.

#include "host/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace corvanta {
namespace host {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::optional<size_t> invalid_at;  // nothing: valid
};

const Case kCases[] = {
    {"empty", "", std::nullopt},
    {"ascii and NUL", std::string("a\0b", 3), std::nullopt},
    {"one of each length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     std::nullopt},
    {"stray continuation byte", "a\x80", 1},
    {"no character starts with 0xFF", std::string("a\0\xff", 3), 2},
    {"no character starts with 0xF8", "\xF8\x88\x80\x80\x80", 0},
    // Overlong forms: the shortest of each length is valid, one below is not.
    {"U+0080 in two bytes", "\xC2\x80", std::nullopt},
    {"U+007F in two bytes", "x\xC1\xBF", 1},
    {"NUL in two bytes", "\xC0\x80", 0},
    {"U+0800 in three bytes", "\xE0\xA0\x80", std::nullopt},
    {"U+07FF in three bytes", "\xE0\x9F\xBF", 0},
    {"U+10000 in four bytes", "\xF0\x90\x80\x80", std::nullopt},
    {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 0},
    // Surrogates, U+D800 to U+DFFF, and their neighbours.
    {"U+D7FF", "\xED\x9F\xBF", std::nullopt},
    {"U+D800", "ab\xED\xA0\x80", 2},
    {"U+DBFF", "\xED\xAF\xBF", 0},
    {"U+DC00", "\xED\xB0\x80", 0},
    {"U+DFFF", "\xED\xBF\xBF", 0},
    {"U+E000", "\xEE\x80\x80", std::nullopt},
    // The last code point, and past it.
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::nullopt},
    {"U+110000", "\xF4\x90\x80\x80", 0},
    {"U+1FFFFF", "\xF7\xBF\xBF\xBF", 0},
    // Sequences cut short, by the end or by a byte that continues nothing.
    {"two-byte lead at the end", "a\xC3", 1},
    {"three bytes, one missing", "\xE2\x82", 0},
    {"four bytes, one missing", "ok\xF0\x9F\x98", 2},
    {"three bytes, ASCII in the middle",
     "\xE2"
     "a\xAC",
     0},
    {"four bytes, a lead in the last place", "\xF0\x9F\x98\xC3\xA9", 0},
    {"an error after valid text of each length",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80", 9},
};

TEST(InvalidUtf8, FindsTheFirstByteThatStartsNoValidCharacter) {
  for (const Case& c : kCases) {
    EXPECT_EQ(InvalidUtf8(c.text.data(), c.text.size()), c.invalid_at)
        << c.name;
  }
}

TEST(InvalidUtf8, ReadsNoByteBeyondTheSize) {
  // A valid three-byte character, cut to two by the size: the byte past the
  // size must not complete it.
  const char text[] = "\xE2\x82\xAC";
  EXPECT_EQ(InvalidUtf8(text, 2), std::optional<size_t>(0));
  EXPECT_EQ(InvalidUtf8(text, 0), std::nullopt);
}

}  // namespace
}  // namespace host
}  // namespace corvanta
