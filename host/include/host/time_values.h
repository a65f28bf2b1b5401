// SPDX-License-Identifier: Apache-2.0
// What this host puts in the time values, which base/type.h leaves to the
// engine:
// - Timestamp::ts_ counts microseconds since 1970-01-01 00:00:00 UTC, and is
//   never negative: 0 to INT64_MAX, 1970-01-01 00:00:00 to
//   294247-01-10 04:00:54.775807. (The header's constructor and operators
//   never make a negative value, so a UDF may take every timestamp it
//   computes with them for a valid one.) A time without a zone, such as SQL's
//   `timestamp`, is read as UTC: its wall-clock fields are kept, no zone is
//   applied.
// - Date::date_ is the header's own packing, year * 10000 + month * 100 +
//   day, of a valid Gregorian date of years 1 to 9999; never the invalid date
//   0.
// Values outside those ranges never reach a UDF: a bridge refuses them with
// an error naming the argument (host/time_range.h has the words).

#ifndef CORVANTA_HOST_TIME_VALUES_H_
#define CORVANTA_HOST_TIME_VALUES_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta {
namespace host {

// The range of a timestamp's ts_ (see above).
constexpr int64_t kMinTimestamp = 0;
constexpr int64_t kMaxTimestamp = INT64_MAX;
// The dates a Date holds, as days since 1970-01-01: 0001-01-01 and
// 9999-12-31.
constexpr int64_t kMinUnixDay = -719162;
constexpr int64_t kMaxUnixDay = 2932896;

// The packed date (Date::date_) of the day `days` after 1970-01-01 (before
// it, when negative), in the proleptic Gregorian calendar; nothing outside
// kMinUnixDay..kMaxUnixDay.
std::optional<int32_t> DateFromUnixDays(int64_t days);
// The packed date of ISO 8601 text `YYYY-MM-DD` (exactly that: ten
// characters, a valid date of years 0001 to 9999); nothing otherwise.
std::optional<int32_t> ParseIsoDate(std::string_view text);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_TIME_VALUES_H_
