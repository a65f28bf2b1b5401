// SPDX-License-Identifier: Apache-2.0
// The time values' conversions: days since 1970 and ISO text to packed dates.

#include "host/time_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/type.h"

namespace corvanta {
namespace host {
namespace {

// Every day of the years 1 to 9999, counted by a walk through the calendar
// that shares nothing with the conversion.
TEST(DateFromUnixDays, AgreesWithACalendarWalkOnEveryDay) {
  int32_t year = 1, month = 1, day = 1;
  int64_t mismatches = 0;
  for (int64_t days = kMinUnixDay; days <= kMaxUnixDay; ++days) {
    const int32_t expected = year * 10000 + month * 100 + day;
    const std::optional<int32_t> date = DateFromUnixDays(days);
    if (!date || *date != expected) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "day " << days << ": expected " << expected << ", got "
                      << (date ? std::to_string(*date) : "none");
      }
    }
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int32_t length =
        month == 2 ? (leap ? 29 : 28)
        : month == 4 || month == 6 || month == 9 || month == 11 ? 30
                                                                : 31;
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(year, 10000);  // the walk covered exactly the range
  EXPECT_EQ(DateFromUnixDays(0), 19700101);
  EXPECT_EQ(DateFromUnixDays(10957), 20000101);
  EXPECT_EQ(DateFromUnixDays(11016), 20000229);
  for (const int64_t outside : {kMinUnixDay - 1, kMaxUnixDay + 1, INT64_MIN,
                                INT64_MAX, int64_t{INT32_MIN}}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(DateFromUnixDays(outside));
  }
}

TEST(ParseIsoDate, TakesExactlyValidDates) {
  struct Case {
    std::string text;
    int32_t date;  // 0: refused
  } const cases[] = {
      {"2024-02-29", 20240229},
      {"2000-02-29", 20000229},
      {"0001-01-01", 10101},
      {"9999-12-31", 99991231},
      {"1970-01-01", 19700101},
      {"2023-02-29", 0},  // a common year
      {"1900-02-29", 0},  // a century, not a leap year
      {"2024-04-31", 0},  // April has 30 days
      {"2024-13-01", 0},
      {"2024-00-10", 0},
      {"2024-01-00", 0},
      {"0000-01-01", 0},   // no year 0
      {"10000-01-01", 0},  // five digits
      {"2024-2-29", 0},
      {"2024-02-9", 0},
      {"2024/02/29", 0},
      {"2024-02-29 ", 0},
      {" 2024-02-29", 0},
      {"2024-02-29T00:00", 0},
      {"+024-02-29", 0},
      {"2024-0a-29", 0},
      {std::string("2024-02-2\0", 10), 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<int32_t> date = ParseIsoDate(c.text);
    if (c.date == 0) {
      EXPECT_FALSE(date) << *date;
    } else {
      EXPECT_EQ(date, c.date);
    }
  }
}

}  // namespace
}  // namespace host
}  // namespace corvanta
