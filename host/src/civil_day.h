// SPDX-License-Identifier: Apache-2.0
// The calendar day of a count of days since 1970-01-01, shared by the date
// conversions (time_values.cc) and the ISO text of any day (time_range.cc).
// Internal to the host runtime.

#ifndef CORVANTA_HOST_SRC_CIVIL_DAY_H_
#define CORVANTA_HOST_SRC_CIVIL_DAY_H_

#include <cstdint>

namespace corvanta {
namespace host {

struct CivilDay {
  int64_t year;  // astronomical: 0 is 1 BC, -1 is 2 BC
  int64_t month, day;
};

// The proleptic Gregorian day `days` after 1970-01-01 (before it, when
// negative), for any |days| up to 2^61. Counted in eras of 400 years (146097
// days) from 0000-03-01, so that a leap day ends its year: 719468 days
// before 1970-01-01.
inline CivilDay CivilDayOf(int64_t days) {
  const int64_t z = days + 719468;
  // Rounded toward negative infinity, as a calendar counts before its epoch.
  const int64_t era = z / 146097 - (z % 146097 < 0 ? 1 : 0);
  const int64_t day_of_era = z - era * 146097;  // 0 to 146096
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;  // 0 to 399
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month =
      shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return CivilDay{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_SRC_CIVIL_DAY_H_
