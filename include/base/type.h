// SPDX-License-Identifier: Apache-2.0
// Timestamp and Date: the time values of the UDF interface.
//
//   Timestamp a(100), b(30);
//   (a - b).ts_;                  // 70
//   (b - a).ts_;                  // 0: results never go below 0
//   (a / 3).ts_;                  // 33, truncated toward zero
//   Date d(2024, 2, 29);          // d.date_ == 20240229
//   Date::Decode(d.date_, &y, &m, &day);   // true: 2024, 2, 29
//
// Both are plain records of one field, copied as that field; the engine reads
// and writes the field directly. The free operators have internal linkage:
// every unit that includes this header compiles its own copy and no library
// exports them. The members without a body are the engine's to define.

#ifndef CORVANTA_BASE_TYPE_H_
#define CORVANTA_BASE_TYPE_H_

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Corvanta UDF headers need C++17 or later (-std=c++17)"
#endif

#include <cstdint>
#include <type_traits>

// Default visibility for every member, whatever -fvisibility a UDF library
// builds with: both sides' copies must stay bindable.
#pragma GCC visibility push(default)

namespace corvanta {
namespace base {

// A point in time as a signed 64-bit count; unit and epoch are the engine's.
// Every value built by the one-argument constructor or by +, - and / is at
// least 0. ts_ is public, so a value written to it directly may be negative;
// the operators take such operands as they are and compare them as signed.
struct Timestamp {
  // Holds 0.
  Timestamp();
  // Clamps: a negative `ts` becomes 0.
  explicit Timestamp(int64_t ts) : ts_(ts < 0 ? 0 : ts) {}

  // The same as *this = *this + other and *this = *this - other.
  Timestamp& operator+=(const Timestamp& other);
  Timestamp& operator-=(const Timestamp& other);

  int64_t ts_;
};

static_assert(std::is_trivially_copyable<Timestamp>::value &&
                  sizeof(Timestamp) == sizeof(int64_t),
              "Timestamp is copied as its one field");

// Sum, difference and quotient (truncated toward zero) of the fields, through
// the clamping constructor: a negative result becomes 0. None traps and none
// is undefined, also outside the 64-bit range:
// - a sum or difference above INT64_MAX gives INT64_MAX; one below INT64_MIN
//   gives 0, as any negative result does;
// - INT64_MIN / -1 gives INT64_MAX;
// - division by 0 gives INT64_MAX for a positive dividend and 0 otherwise.
static inline const Timestamp operator+(const Timestamp& a,
                                        const Timestamp& b) {
  int64_t sum;
  if (__builtin_add_overflow(a.ts_, b.ts_, &sum)) {
    // Both operands have the sign of the true sum.
    return Timestamp(a.ts_ > 0 ? INT64_MAX : 0);
  }
  return Timestamp(sum);
}

static inline const Timestamp operator-(const Timestamp& a,
                                        const Timestamp& b) {
  int64_t difference;
  if (__builtin_sub_overflow(a.ts_, b.ts_, &difference)) {
    // Overflow needs operands of opposite signs; the true result has a's.
    return Timestamp(a.ts_ >= 0 ? INT64_MAX : 0);
  }
  return Timestamp(difference);
}

static inline const Timestamp operator/(const Timestamp& a, int64_t b) {
  if (b == 0) return Timestamp(a.ts_ > 0 ? INT64_MAX : 0);
  if (b == -1) {
    return Timestamp(a.ts_ == INT64_MIN ? INT64_MAX : -a.ts_);
  }
  return Timestamp(a.ts_ / b);
}

// Comparisons of the fields as signed integers, nothing clamped first. There
// is deliberately no ==.
static inline bool operator>(const Timestamp& a, const Timestamp& b) {
  return a.ts_ > b.ts_;
}
static inline bool operator<(const Timestamp& a, const Timestamp& b) {
  return a.ts_ < b.ts_;
}
static inline bool operator>=(const Timestamp& a, const Timestamp& b) {
  return a.ts_ >= b.ts_;
}
static inline bool operator<=(const Timestamp& a, const Timestamp& b) {
  return a.ts_ <= b.ts_;
}
static inline bool operator!=(const Timestamp& a, const Timestamp& b) {
  return a.ts_ != b.ts_;
}

// A calendar date packed into a signed 32-bit integer as decimal digits:
//
//   date_ = year * 10000 + month * 100 + day      e.g. 2024-02-29 -> 20240229
//
// so comparing date_ as a signed integer is calendar order. Valid dates are
// the Gregorian dates of years 1 to 9999, leap years included; 0 is the
// invalid date, which sorts before every valid one.
struct Date {
  // Holds 0, the invalid date.
  Date();
  // Takes an already packed value as it is; Decode tells whether it is valid.
  explicit Date(int32_t date);
  // Packs a valid date; any other combination (month 13, day 0, 29 February
  // of a common year, a year outside 1 to 9999) gives the invalid date 0.
  Date(int32_t year, int32_t month, int32_t day);

  // True when `date` is the packing of a valid date; then writes its parts
  // through the pointers that are not null. Writes nothing when false.
  static bool Decode(int32_t date, int32_t* year, int32_t* month, int32_t* day);

  int32_t date_;
};

static_assert(std::is_trivially_copyable<Date>::value &&
                  sizeof(Date) == sizeof(int32_t),
              "Date is copied as its one field");

static inline bool operator>(const Date& a, const Date& b) {
  return a.date_ > b.date_;
}
static inline bool operator<(const Date& a, const Date& b) {
  return a.date_ < b.date_;
}
static inline bool operator>=(const Date& a, const Date& b) {
  return a.date_ >= b.date_;
}
static inline bool operator<=(const Date& a, const Date& b) {
  return a.date_ <= b.date_;
}
static inline bool operator==(const Date& a, const Date& b) {
  return a.date_ == b.date_;
}
static inline bool operator!=(const Date& a, const Date& b) {
  return a.date_ != b.date_;
}

}  // namespace base
}  // namespace corvanta

#pragma GCC visibility pop

#endif  // CORVANTA_BASE_TYPE_H_
