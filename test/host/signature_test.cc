// SPDX-License-Identifier: Apache-2.0
// The signature grammar: what it reads, and how it names what it refuses.

#include "host/signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta {
namespace host {
namespace {

// Checks the signature parser in both directions, from text to argument kinds and from kinds back
// to text. The first test runs a table in which a row is either accepted, with its kinds and
// canonical spelling, or refused, with the whole error text compared. The second feeds names from
// KindName back through ParseSignature, so that printed names and accepted names cannot drift
// apart.
TEST(ParseSignature, ReadsEveryKindAndNamesThemInErrors) {
  using K = ArgKind;
  struct Case {
    const char* text;
    std::vector<ArgKind> kinds;  // when `canonical` is set
    const char* canonical;       // null: refused, with `problem`
    const char* problem;
  } const cases[] = {
      {"string()", {}, "string()", nullptr},
      {"string(string)", {K::kString}, "string(string)", nullptr},
      {"string(timestamp)", {K::kTimestamp}, "string(timestamp)", nullptr},
      {"string(date)", {K::kDate}, "string(date)", nullptr},
      {" string ( date ,timestamp,\tstring , int32,int64 ) ",
       {K::kDate, K::kTimestamp, K::kString, K::kInt32, K::kInt64},
       "string(date, timestamp, string, int32, int64)",
       nullptr},
      {"string(timestamp, timestamp, date, date, timestamp)",
       {K::kTimestamp, K::kTimestamp, K::kDate, K::kDate, K::kTimestamp},
       "string(timestamp, timestamp, date, date, timestamp)",
       nullptr},
      {"string(datetime)", {}, nullptr, "unknown kind 'datetime'"},
      {"string(timestamptz)", {}, nullptr, "unknown kind 'timestamptz'"},
      {"string(dates)", {}, nullptr, "unknown kind 'dates'"},
      {"string(Date)", {}, nullptr, "unknown kind 'Date'"},
      {"string(INT32)", {}, nullptr, "unknown kind 'INT32'"},
      {"string(date,)", {}, nullptr, "an argument kind is missing"},
      {"string(date, date, date, date, date, date)",
       {},
       nullptr,
       "more than 5 arguments"},
      {"date(date)", {}, nullptr, "the result must be string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<Signature> signature = ParseSignature(c.text, &error);
    // A row with canonical text must parse. Blanks and tabs around the kinds are gone when it is
    // printed again: "string ( date ,timestamp" becomes "string(date, timestamp". The continue
    // keeps such a row away from the refusal checks below.
    if (c.canonical != nullptr) {
      ASSERT_TRUE(signature) << error;
      EXPECT_EQ(signature->args, c.kinds);
      EXPECT_EQ(ToString(*signature), c.canonical);
      continue;
    }
    ASSERT_FALSE(signature);
    // The error quotes the input as given and ends in a fixed hint, so a row holds just the part
    // between them.
    EXPECT_EQ(error, std::string("bad signature '") + c.text +
                         "': " + c.problem +
                         " (expected string(KIND, ...) with KIND string, "
                         "int32, int64, timestamp or date)");
  }
}

TEST(KindName, NamesEveryKindAsTheGrammarSpellsIt) {
  // The list is written by hand, so a new kind is covered once it is added here.
  for (const ArgKind kind : {ArgKind::kString, ArgKind::kInt32, ArgKind::kInt64,
                             ArgKind::kTimestamp, ArgKind::kDate}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::string error;
    const std::optional<Signature> signature =
        ParseSignature(std::string("string(") + KindName(kind) + ")", &error);
    ASSERT_TRUE(signature) << error;
    EXPECT_EQ(signature->args, std::vector<ArgKind>{kind});
  }
}

}  // namespace
}  // namespace host
}  // namespace corvanta
