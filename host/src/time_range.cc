// SPDX-License-Identifier: Apache-2.0
#include "host/time_range.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "civil_day.h"
#include "host/signature.h"
#include "host/time_values.h"

namespace corvanta {
namespace host {
namespace {

// Writes day and microsecond counts as readable text and builds the messages for times outside the
// range a UDF can take. Both text functions get their date from DayText, which reports a BC year
// by a flag rather than in the text, so that the suffix can follow the clock.
constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;

// "YYYY-MM-DD" of the day `days` after 1970-01-01, with *bc set for a year
// before 1 (the caller appends " BC").
std::string DayText(int64_t days, bool* bc) {
  const CivilDay civil = CivilDayOf(days);
  int64_t year = civil.year;
  const int64_t month = civil.month, day = civil.day;
  *bc = year < 1;
  // Year 0 becomes 1 BC and year -43 becomes 44 BC.
  if (*bc) year = 1 - year;  // no year 0: 1 BC precedes 1 AD
  // Room for three of any long long, as the compiler checks.
  char text[72];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return text;
}

}  // namespace

// Gives a message without its subject, "is V, outside L to H", for the caller to put a name in
// front.
std::string TimeOutsideRange(std::string_view value, std::string_view low,
                             std::string_view high) {
  std::string text = "is ";
  text.append(value).append(", outside ").append(low).append(" to ");
  return text.append(high);
}

// The limits are printed by the same functions as other values, so both share one format. A kind
// other than kDate gets the timestamp limits.
std::string TimeOutsideRange(ArgKind kind, std::string_view value) {
  if (kind == ArgKind::kDate) {
    return TimeOutsideRange(value,
                            UnixDaysText(static_cast<int32_t>(kMinUnixDay)),
                            UnixDaysText(static_cast<int32_t>(kMaxUnixDay)));
  }
  return TimeOutsideRange(value, UnixMicrosecondsText(kMinTimestamp),
                          UnixMicrosecondsText(kMaxTimestamp));
}

const char* TimeRangeDetail(ArgKind kind) {
  return kind == ArgKind::kDate
             ? "A UDF date is a date of the years 1 to 9999 and is never "
               "infinite."
             : "A UDF timestamp counts microseconds from 1970-01-01 00:00:00 "
               "in a non-negative 64-bit integer and is never infinite.";
}

std::string UnixMicrosecondsText(int64_t micros) {
  // Never days * kMicrosPerDay, which overflows near INT64_MIN.
  int64_t days = micros / kMicrosPerDay;
  int64_t rest = micros % kMicrosPerDay;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1, days is 0
  // and rest is -1; they become day -1 and 86399999999, which prints as 1969-12-31
  // 23:59:59.999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  bool bc = false;
  std::string text = DayText(days, &bc);
  const int64_t fraction = rest % 1000000;
  rest /= 1000000;
  char clock[72];
  std::snprintf(clock, sizeof clock, " %02lld:%02lld:%02lld",
                static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  text += clock;
  // Whole seconds get no fraction. Otherwise trailing zeros go, 500000 giving ".5"; a non-zero
  // digit is sure to be there, so the loop stops before the point.
  if (fraction != 0) {
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%06lld",
                  static_cast<long long>(fraction));
    std::string_view kept = digits;
    while (kept.back() == '0') kept.remove_suffix(1);
    text += kept;
  }
  if (bc) text += " BC";
  return text;
}

std::string UnixDaysText(int32_t days) {
  bool bc = false;
  std::string text = DayText(days, &bc);
  if (bc) text += " BC";
  return text;
}

}  // namespace host
}  // namespace corvanta
