// SPDX-License-Identifier: Apache-2.0
#include "base/type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta {
namespace {

using base::Date;
using base::Timestamp;

// Pins down the contract of the Timestamp and Date value types, partly while compiling and partly
// at run time. The detection templates turn "does this expression compile" into a bool, and the
// static_asserts use it to fix which operators and conversions exist. The Timestamp tests feed raw
// values through Direct into the operators and compare with tables of expected results. The Date
// tests go both ways between calendar parts and the packed integer, with DaysIn as a separate
// source of month lengths. The tests share no mutable state, so their order does not matter.
template <class A, class B, class = void>
struct HasPlus : std::false_type {};
// Chosen only if the sum of an A and a B compiles. Otherwise substitution fails silently and the
// primary template answers false.
template <class A, class B>
struct HasPlus<A, B,
               std::void_t<decltype(std::declval<A>() + std::declval<B>())>>
    : std::true_type {};
template <class A, class B, class = void>
struct HasEqual : std::false_type {};
template <class A, class B>
struct HasEqual<A, B,
                std::void_t<decltype(std::declval<A>() == std::declval<B>())>>
    : std::true_type {};
template <class A, class B, class = void>
struct HasLess : std::false_type {};
template <class A, class B>
struct HasLess<A, B,
               std::void_t<decltype(std::declval<A>() < std::declval<B>())>>
    : std::true_type {};

static_assert(HasPlus<Timestamp, Timestamp>::value, "");
static_assert(!HasPlus<Timestamp, int>::value &&
                  !HasPlus<int, Timestamp>::value,
              "an integer never turns into a Timestamp implicitly");
static_assert(!HasEqual<Timestamp, Timestamp>::value, "Timestamp has no ==");
static_assert(HasEqual<Date, Date>::value, "");
static_assert(!HasPlus<Date, Date>::value, "Date has no arithmetic");
static_assert(!HasLess<Timestamp, Date>::value && !HasLess<Date, int>::value &&
                  !HasLess<Timestamp, int64_t>::value,
              "no mixed comparisons");
// Constructible but not convertible is what marks a constructor explicit: direct initialization
// works, while passing a bare integer where a Timestamp is expected does not compile.
static_assert(!std::is_convertible<int64_t, Timestamp>::value &&
                  std::is_constructible<Timestamp, int64_t>::value,
              "Timestamp(int64_t) is explicit");
static_assert(!std::is_convertible<int32_t, Date>::value &&
                  std::is_constructible<Date, int32_t>::value,
              "Date(int32_t) is explicit");
static_assert(std::is_trivially_copyable<Timestamp>::value &&
                  std::is_trivially_copyable<Date>::value,
              "");

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Writes the field after default construction, because the converting constructor turns negative
// input into 0 and negative operands would then never reach the operators under test.
Timestamp Direct(int64_t ts) {
  Timestamp t;
  t.ts_ = ts;
  return t;
}

TEST(Timestamp, ConstructionAndArithmetic) {
  enum Op { kConstruct, kPlus, kMinus, kDivide };
  struct Row {
    Op op;
    int64_t a;  // written directly, so it may be negative
    int64_t b;
    int64_t expected;
  };
  // Expected values are the exact result clamped to 0..kMax. So -10 + 15 gives 5, where clamping
  // the operand first would give 15, and 0 - kMin is 2^63, one too many, so it becomes kMax.
  // Division by zero goes by the sign of the dividend: 5 gives kMax, while 0 and -5 give 0.
  const std::vector<Row> rows = {
      {kConstruct, -1, 0, 0},
      {kConstruct, 0, 0, 0},
      {kConstruct, 1, 0, 1},
      {kConstruct, kMax, 0, kMax},
      {kConstruct, kMin, 0, 0},
      {kPlus, 5, 7, 12},
      {kPlus, -10, 3, 0},
      {kPlus, -10, 15, 5},  // the operand is not clamped first
      {kMinus, 7, 5, 2},
      {kMinus, 5, 7, 0},
      {kMinus, 7, 7, 0},
      {kDivide, 7, 2, 3},
      {kDivide, 1, 2, 0},
      {kDivide, 6, 1, 6},
      {kDivide, 7, -2, 0},
      {kDivide, -7, 2, 0},  // -3, truncated toward zero
      {kDivide, -7, -2, 3},
      {kDivide, 0, 5, 0},
      // Outside the range of exact results: saturation, never a trap.
      {kPlus, kMax, 1, kMax},
      {kPlus, kMax, kMax, kMax},
      {kPlus, kMin, -1, 0},
      {kPlus, kMin, kMin, 0},
      {kMinus, kMax, -1, kMax},
      {kMinus, 0, kMin, kMax},
      {kMinus, kMin, 1, 0},
      {kMinus, -1, kMin, kMax},  // exactly INT64_MAX, no overflow
      {kDivide, kMin, -1, kMax},
      {kDivide, kMax, -1, 0},
      {kDivide, 5, 0, kMax},
      {kDivide, 0, 0, 0},
      {kDivide, -5, 0, 0},
      {kDivide, kMin, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "op " << row.op << " a " << row.a << " b " << row.b);
    int64_t result = 0;
    switch (row.op) {
      case kConstruct:
        result = Timestamp(row.a).ts_;
        break;
      case kPlus:
        result = (Direct(row.a) + Direct(row.b)).ts_;
        break;
      case kMinus:
        result = (Direct(row.a) - Direct(row.b)).ts_;
        break;
      case kDivide:
        // The divisor is passed as a plain integer, so a negative or zero one arrives unchanged.
        result = (Direct(row.a) / row.b).ts_;
        break;
    }
    EXPECT_EQ(result, row.expected);
    // The compound forms must clamp just like the binary ones, so they are held to the same
    // expected value, starting from a fresh left operand.
    if (row.op == kPlus || row.op == kMinus) {
      Timestamp compound = Direct(row.a);
      if (row.op == kPlus) {
        compound += Direct(row.b);
      } else {
        compound -= Direct(row.b);
      }
      EXPECT_EQ(compound.ts_, row.expected) << "compound assignment";
    }
  }
  EXPECT_EQ(Timestamp().ts_, 0);
}

// The six relational operators of one pair, as a row of expected answers.
struct Relations {
  // The order of these fields matters: the constants below and the results under test are filled
  // in by position.
  bool lt, le, gt, ge, eq, ne;
  bool operator==(const Relations& o) const {
    return lt == o.lt && le == o.le && gt == o.gt && ge == o.ge && eq == o.eq &&
           ne == o.ne;
  }
};
constexpr Relations kLess = {true, true, false, false, false, true};
constexpr Relations kEqual = {false, true, false, true, true, false};
constexpr Relations kGreater = {false, false, true, true, false, true};

// Lets a failed EXPECT_EQ print the six answers by name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Relations& r) {
  return os << "{< " << r.lt << ", <= " << r.le << ", > " << r.gt
            << ", >= " << r.ge << ", == " << r.eq << ", != " << r.ne << "}";
}

template <typename T>
Relations RelationsOf(const T& a, const T& b) {
  return {a<b, a <= b, a> b, a >= b, !(a < b) && !(b < a), (a < b) || (b < a)};
}

// Timestamp has no == or != of its own (only the four orderings), so its
// equality columns are derived from them.
TEST(Timestamp, OrderingsAreSignedAndNeverClamp) {
  struct Row {
    int64_t a, b;
    Relations expected;
  };
  // The pair -1 and 0 catches two mistakes at once: clamping would make them equal, and an
  // unsigned comparison would put -1 on top.
  for (const Row& row : std::vector<Row>{{-1, 0, kLess},
                                         {0, -1, kGreater},
                                         {kMin, 1, kLess},
                                         {0, 0, kEqual},
                                         {kMax, kMax, kEqual},
                                         {kMax, kMin, kGreater}}) {
    SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b);
    EXPECT_EQ(RelationsOf(Direct(row.a), Direct(row.b)), row.expected);
  }
}

TEST(Date, ComparisonsAreSigned) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  struct Row {
    int32_t a, b;
    Relations expected;
  };
  for (const Row& row : std::vector<Row>{{-1, 0, kLess},
                                         {kLowest, 1, kLess},
                                         {5, 5, kEqual},
                                         {6, 5, kGreater},
                                         {20240229, 20240301, kLess}}) {
    SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b);
    const Date a(row.a), b(row.b);
    // Date has its own == and !=, so they are called directly here; RelationsOf would derive both
    // columns from < and leave them untested.
    const Relations got = {a<b, a <= b, a> b, a >= b, a == b, a != b};
    EXPECT_EQ(got, row.expected);
  }
}

// The packed form is year * 10000 + month * 100 + day, so 2024, 2, 29 gives 20240000 + 200 + 29.
// The one-integer constructor stores its argument unchecked, which is why 123 survives though it
// is no date.
TEST(Date, PacksAsDecimalDigits) {
  EXPECT_EQ(Date(2024, 2, 29).date_, 20240229);
  EXPECT_EQ(Date(1, 1, 1).date_, 10101);
  EXPECT_EQ(Date(9999, 12, 31).date_, 99991231);
  EXPECT_EQ(Date().date_, 0);
  EXPECT_EQ(Date(123).date_, 123);
}

TEST(Date, InvalidDatesDecodeToFalseAndPackToZero) {
  struct Row {
    int32_t year, month, day;
  };
  // The last row would overflow if the parts were multiplied before their ranges are checked.
  for (const Row& row : std::vector<Row>{{2023, 13, 1},
                                         {2023, 0, 1},
                                         {2023, 1, 0},
                                         {2023, 1, 32},
                                         {2023, 4, 31},
                                         {2023, 2, 29},  // common year
                                         {1900, 2, 29},  // century, common
                                         {0, 1, 1},
                                         {10000, 1, 1},
                                         {-5, 1, 1},
                                         {2023, -1, 5},
                                         {INT32_MAX, INT32_MAX, INT32_MAX}}) {
    SCOPED_TRACE(testing::Message()
                 << row.year << "-" << row.month << "-" << row.day);
    EXPECT_EQ(Date(row.year, row.month, row.day).date_, 0);
  }
  // No valid date has a part of -7, so any write by a failing Decode shows up. The values stay in
  // place across the whole loop.
  int32_t y = -7, m = -7, d = -7;
  // Here 101 reads as year 0, January 1, and 100000101 as year 10000, each just outside the
  // accepted years.
  for (const int32_t packed :
       {0, -1, 20231301, 20230100, 20230229, 19000229, 20230431, 101, 99991232,
        100000101, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(packed);
    EXPECT_FALSE(Date::Decode(packed, &y, &m, &d));
    EXPECT_EQ(y, -7) << "nothing is written";
    EXPECT_EQ(m, -7);
    EXPECT_EQ(d, -7);
  }
  // Each output pointer may be null on its own; the other parts are still delivered.
  EXPECT_TRUE(Date::Decode(20000229, &y, nullptr, nullptr));  // 400-year leap
  EXPECT_EQ(y, 2000);
  EXPECT_TRUE(Date::Decode(20240229, nullptr, &m, &d));
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 29);
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be 1 to 12, as it indexes the table unchecked. The bool adds one day in a leap
  // February: 28 for 1900, 29 for 2000.
  return kDays[month - 1] + (month == 2 && leap);
}

TEST(Date, RandomValidDatesRoundTripAndKeepCalendarOrder) {
  std::mt19937 rng(7);
  struct Parts {
    int32_t year, month, day;
  };
  // Year and month are drawn first because they set the upper limit for the day, so no draw has to
  // be rejected.
  auto random_date = [&] {
    const int32_t year = std::uniform_int_distribution<int32_t>(1, 9999)(rng);
    const int32_t month = std::uniform_int_distribution<int32_t>(1, 12)(rng);
    const int32_t day =
        std::uniform_int_distribution<int32_t>(1, DaysIn(year, month))(rng);
    return Parts{year, month, day};
  };
  for (int i = 0; i < 20000; ++i) {
    const Parts p = random_date(), q = random_date();
    const Date a(p.year, p.month, p.day), b(q.year, q.month, q.day);
    int32_t y, m, d;
    // Must be an ASSERT: the parts are uninitialized, and a failed Decode leaves them so, hence
    // the test has to stop before they are read.
    ASSERT_TRUE(Date::Decode(a.date_, &y, &m, &d));
    ASSERT_EQ(std::make_tuple(y, m, d),
              std::make_tuple(p.year, p.month, p.day));
    // Tuples compare year, then month, then day, which gives the calendar order without relying on
    // the packed integer.
    const auto calendar_less = std::make_tuple(p.year, p.month, p.day) <
                               std::make_tuple(q.year, q.month, q.day);
    ASSERT_EQ(a < b, calendar_less);
    ASSERT_EQ(a == b, std::make_tuple(p.year, p.month, p.day) ==
                          std::make_tuple(q.year, q.month, q.day));
  }
  // Every day of two years, one of them leap, in order and round-tripping.
  Date previous;
  for (int32_t year : {2023, 2024}) {
    for (int32_t month = 1; month <= 12; ++month) {
      for (int32_t day = 1; day <= DaysIn(year, month); ++day) {
        const Date date(year, month, day);
        ASSERT_TRUE(Date::Decode(date.date_, nullptr, nullptr, nullptr));
        // The default Date packs to 0, so the first day passes too. Since previous carries over
        // month and year ends, 20231231 is also compared with 20240101; the years must therefore
        // be listed in ascending order.
        ASSERT_TRUE(previous < date);
        previous = date;
      }
    }
  }
}

}  // namespace
}  // namespace corvanta
