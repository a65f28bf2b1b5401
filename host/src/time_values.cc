// SPDX-License-Identifier: Apache-2.0
#include "host/time_values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/type.h"
#include "civil_day.h"

namespace corvanta {
namespace host {

// Produces dates as one number, year * 10000 + month * 100 + day, from a day count or from ISO
// text; day 0 gives 19700101. A day outside kMinUnixDay to kMaxUnixDay, or text that is no date,
// gives nullopt.
std::optional<int32_t> DateFromUnixDays(int64_t days) {
  if (days < kMinUnixDay || days > kMaxUnixDay) return std::nullopt;
  const CivilDay civil = CivilDayOf(days);
  return static_cast<int32_t>(civil.year * 10000 + civil.month * 100 +
                              civil.day);
}

std::optional<int32_t> ParseIsoDate(std::string_view text) {
  // The length is tested first, which keeps the fixed indexes here and below inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int32_t fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, ends[3] = {4, 7, 10};
  for (size_t f = 0; f < 3; ++f) {
    for (size_t at = starts[f]; at < ends[f]; ++at) {
      // Digits only, so signs and spaces are refused and a field cannot exceed 9999.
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
