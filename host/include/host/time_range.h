// SPDX-License-Identifier: Apache-2.0
// The words every bridge uses for a time value that no UDF value holds: an
// infinite one, or one outside the ranges of host/time_values.h. Each bridge
// names the function and the argument before them:
//
//   f: argument 1 (timestamp) is infinity, outside 1970-01-01 00:00:00 to
//   294247-01-10 04:00:54.775807
//
// The value is the engine's own word for an infinite one ("infinity",
// "-infinity") or the time as text, never the engine's raw number, and never
// clamped into the range.

#ifndef CORVANTA_HOST_TIME_RANGE_H_
#define CORVANTA_HOST_TIME_RANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/signature.h"

namespace corvanta {
namespace host {

// "is <value>, outside <low> to <high>": `low` and `high` are the ends of
// the kind's range as the engine writes them (PostgreSQL: in the session's
// DateStyle).
std::string TimeOutsideRange(std::string_view value, std::string_view low,
                             std::string_view high);
// The same with the ends in ISO 8601 text (UnixMicrosecondsText,
// UnixDaysText): 1970-01-01 00:00:00 to 294247-01-10 04:00:54.775807 for
// kTimestamp, 0001-01-01 to 9999-12-31 for kDate.
std::string TimeOutsideRange(ArgKind kind, std::string_view value);

// One sentence on what a UDF's value of `kind` (kTimestamp or kDate) holds,
// for the detail of such an error.
const char* TimeRangeDetail(ArgKind kind);

// ISO 8601 text, in the proleptic Gregorian calendar, of the instant
// `micros` microseconds after 1970-01-01 00:00:00 (before it, when
// negative): "1969-12-31 23:59:59.5", fractional digits only when there are
// any, trailing zeros dropped; years of four digits or more, and a year
// before 1 as " BC" (year 0 is 1 BC), as PostgreSQL's ISO DateStyle writes
// them. Any int64_t.
std::string UnixMicrosecondsText(int64_t micros);
// The date `days` after 1970-01-01 the same way: "0001-01-01",
// "0001-12-31 BC". Any int32_t (an engine's date, and every day an int64_t
// of microseconds reaches).
std::string UnixDaysText(int32_t days);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_TIME_RANGE_H_
