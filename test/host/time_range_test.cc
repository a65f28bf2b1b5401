// SPDX-License-Identifier: Apache-2.0
// The words and the time text every bridge refuses a time value with.
// Expected texts of instants outside the years 1 to 9999 are DuckDB's own
// (epoch_us and make_timestamp of the pinned DuckDB), written the way
// PostgreSQL's ISO DateStyle writes a year before 1.

#include "host/time_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/signature.h"
#include "host/time_values.h"

namespace corvanta {
namespace host {
namespace {

TEST(UnixMicrosecondsText, WritesEveryInstantOfAnInt64) {
  const struct {
    int64_t micros;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59.999999"},
      {500000, "1970-01-01 00:00:00.5"},
      {-86400000000, "1969-12-31 00:00:00"},
      {951827696789012, "2000-02-29 12:34:56.789012"},
      {INT64_MAX, "294247-01-10 04:00:54.775807"},
      {INT64_MAX - 1, "294247-01-10 04:00:54.775806"},
      // DuckDB's earliest TIMESTAMP, and a moment of 44 BC.
      {-9223372022400000000, "290309-12-22 00:00:00 BC"},
      {-63517780800000000 + 500000, "0044-03-15 12:00:00.5 BC"},
      // Past DuckDB's range: 04:00:54.775808 before its earliest.
      {INT64_MIN, "290309-12-21 19:59:05.224192 BC"},
      {-INT64_MAX, "290309-12-21 19:59:05.224193 BC"},
      // The first instant of year 1, and the last of 1 BC (year 0).
      {-62135596800000000, "0001-01-01 00:00:00"},
      {-62135596800000001, "0001-12-31 23:59:59.999999 BC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.micros);
    EXPECT_EQ(UnixMicrosecondsText(c.micros), c.text);
  }
}

TEST(UnixDaysText, AgreesWithDateFromUnixDaysAndWritesYearsBeyond) {
  // Every day DateFromUnixDays takes (itself held against a calendar walk).
  int64_t mismatches = 0;
  for (int64_t days = kMinUnixDay; days <= kMaxUnixDay; ++days) {
    const int32_t packed = *DateFromUnixDays(days);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", packed / 10000,
                  packed / 100 % 100, packed % 100);
    const std::string text = UnixDaysText(static_cast<int32_t>(days));
    if (text != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "day " << days << ": " << text << ", not " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
  const struct {
    int32_t days;
    const char* text;
  } cases[] = {
      {static_cast<int32_t>(kMinUnixDay - 1), "0001-12-31 BC"},
      {static_cast<int32_t>(kMaxUnixDay + 1), "10000-01-01"},
      // DuckDB's latest and earliest DATE; then its infinities' numbers (one
      // and two days beyond).
      {INT32_MAX - 1, "5881580-07-10"},
      {-(INT32_MAX - 1), "5877642-06-25 BC"},
      {INT32_MAX, "5881580-07-11"},
      {INT32_MIN, "5877642-06-23 BC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(UnixDaysText(c.days), c.text);
  }
}

TEST(TimeOutsideRange, NamesTheValueAndTheRange) {
  EXPECT_EQ(TimeOutsideRange(ArgKind::kTimestamp, "infinity"),
            "is infinity, outside 1970-01-01 00:00:00 to 294247-01-10 "
            "04:00:54.775807");
  EXPECT_EQ(TimeOutsideRange(ArgKind::kDate, "0001-12-31 BC"),
            "is 0001-12-31 BC, outside 0001-01-01 to 9999-12-31");
  EXPECT_EQ(TimeOutsideRange("-infinity", "01.01.0001", "31.12.9999"),
            "is -infinity, outside 01.01.0001 to 31.12.9999");
  EXPECT_NE(std::string(TimeRangeDetail(ArgKind::kTimestamp)).find("infinite"),
            std::string::npos);
  EXPECT_NE(std::string(TimeRangeDetail(ArgKind::kDate)).find("1 to 9999"),
            std::string::npos);
}

}  // namespace
}  // namespace host
}  // namespace corvanta
