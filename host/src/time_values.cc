// SPDX-License-Identifier: Apache-2.0
#include "host/time_values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/type.h"

namespace corvanta {
namespace host {

std::optional<int32_t> DateFromUnixDays(int64_t days) {
  if (days < kMinUnixDay || days > kMaxUnixDay) return std::nullopt;
  // Counted in eras of 400 years (146097 days) from 0000-03-01, so that a
  // leap day ends its year: 719468 days before 1970-01-01. The range check
  // keeps every step far inside int64_t, and z positive.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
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
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<int32_t>(year * 10000 + month * 100 + day);
}

std::optional<int32_t> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int32_t fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, ends[3] = {4, 7, 10};
  for (size_t f = 0; f < 3; ++f) {
    for (size_t at = starts[f]; at < ends[f]; ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (text[at] - '0');
    }
  }
  // The header's constructor decides validity: 0 for no date.
  const base::Date date(fields[0], fields[1], fields[2]);
  if (date.date_ == 0) return std::nullopt;
  return date.date_;
}

}  // namespace host
}  // namespace corvanta
