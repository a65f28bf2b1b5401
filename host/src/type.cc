// SPDX-License-Identifier: Apache-2.0
// The engine's side of Timestamp and Date: the members the interface header
// declares and leaves to the engine.

#include "base/type.h"

namespace corvanta {
namespace base {

namespace {

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  static constexpr int32_t kDaysInMonth[] = {31, 28, 31, 30, 31, 30,
                                             31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table. Years up to 9999 keep the packed date
  // within int32_t, at most 99991231.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  const int32_t days =
      kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= days;
}

}  // namespace

Timestamp::Timestamp() : ts_(0) {}

Timestamp& Timestamp::operator+=(const Timestamp& other) {
  *this = *this + other;
  return *this;
}

Timestamp& Timestamp::operator-=(const Timestamp& other) {
  *this = *this - other;
  return *this;
}

Date::Date() : date_(0) {}

// Stores the packed value unchecked; Decode refuses one that is no date.
Date::Date(int32_t date) : date_(date) {}

// Packs the fields as decimal digits: 2024, 2, 29 becomes 20240229, while 2023, 2, 29 becomes 0,
// the same value as a default Date.
Date::Date(int32_t year, int32_t month, int32_t day)
    : date_(IsValidDate(year, month, day) ? year * 10000 + month * 100 + day
                                          : 0) {}

// Undoes the packing: 20240229 gives 2024, then 202402 % 100 = 2, then 29. On false the outputs
// are untouched, and a caller may pass null for a field it does not need.
bool Date::Decode(int32_t date, int32_t* year, int32_t* month, int32_t* day) {
  if (date <= 0) return false;
  const int32_t y = date / 10000;
  const int32_t m = date / 100 % 100;
  const int32_t d = date % 100;
  if (!IsValidDate(y, m, d)) return false;
  if (year != nullptr) *year = y;
  if (month != nullptr) *month = m;
  if (day != nullptr) *day = d;
  return true;
}

}  // namespace base
}  // namespace corvanta
