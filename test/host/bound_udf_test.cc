// SPDX-License-Identifier: Apache-2.0
// A bound UDF's arguments and outcomes, as every bridge calls it: value,
// empty value, no value, out of memory, error.

#include "host/bound_udf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "base/type.h"
#include "host/signature.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {
namespace {

// Opens real UDF libraries, binds their symbols to parsed signatures and checks what Invoke writes
// into a UdfResult. BindOrDie does the loading, parsing and binding; Text, Integer and Null build
// the arguments; Call runs one UDF and flattens its result to a string that the case tables
// compare. Text arguments only point at their bytes, so the strings behind them must outlive the
// call. A result's data is likewise read while the pool given to Invoke still stands.
std::shared_ptr<const UdfLibrary> Load(const char* path) {
  std::string error;
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
  EXPECT_TRUE(library) << error;
  return std::make_shared<const UdfLibrary>(std::move(*library));
}

BoundUdf BindOrDie(const char* path, const std::string& symbol,
                   const char* signature_text) {
  std::string error;
  const std::optional<Signature> signature =
      ParseSignature(signature_text, &error);
  EXPECT_TRUE(signature) << error;
  // The library pointer is a temporary here, so once Bind returns nothing in this function holds
  // the library open except what the BoundUdf itself keeps.
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(Load(path), symbol, *signature, &error);
  EXPECT_TRUE(udf) << error;
  return std::move(*udf);
}

// Borrows the string's bytes: a temporary string would leave `data` dangling once the statement
// ends. Clearing `null` is what sets an empty string apart from no string, as both have a size of
// 0.
UdfValue Text(const std::string& bytes) {
  UdfValue value;
  value.data = bytes.data();
  value.size = static_cast<uint32_t>(bytes.size());
  value.null = false;
  return value;
}

// Serves int32, int64, date and timestamp alike; the bound signature decides how the number is
// read. As a date 20240229 is 29 February 2024, as a timestamp it is 20.240229 seconds after the
// start of 1970.
UdfValue Integer(int64_t integer) {
  UdfValue value;
  value.integer = integer;
  value.null = false;
  return value;
}

// Positions count from 0: in "x,,z" position 2 is "z", position 1 the empty item between the
// commas, and position 3 lies past the end. The last two must not end in the same status.
TEST(BoundUdf, TellsAValueFromAnEmptyOneAndFromNone) {
  const BoundUdf list_at =
      BindOrDie(UDF_LIBRARY_PATH, "list_at", "string(string, int32, string)");
  EXPECT_EQ(list_at.arity(), 3u);
  const std::string list = "x,,z", comma = ",";
  struct Case {
    UdfValue list;
    int64_t position;
    UdfResult::Status status;
    const char* value;
  } const cases[] = {
      {Text(list), 2, UdfResult::Status::kValue, "z"},
      {Text(list), 1, UdfResult::Status::kValue, ""},
      {Text(list), 3, UdfResult::Status::kNoValue, nullptr},
      {UdfValue(), 0, UdfResult::Status::kNoValue, nullptr},  // a null list
  };
  base::ByteMemoryPool pool(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const UdfValue args[] = {c.list, Integer(c.position), Text(comma)};
    UdfResult result;
    list_at.Invoke(&pool, args, &result);
    ASSERT_EQ(result.status, c.status);
    if (c.value != nullptr) {
      ASSERT_NE(result.data, nullptr);  // an empty value too
      EXPECT_EQ(std::string(result.data, result.size), c.value);
    }
    // The pool is shared by all cases, so it is reset only after the result's bytes have been
    // compared.
    pool.Reset();
  }
}

// A default-constructed UdfValue is already null, which is why Text and Integer have to clear the
// flag.
UdfValue Null() { return UdfValue(); }

// What a UDF of the time_udf fixture wrote, or "(no value)".
std::string Call(const BoundUdf& udf, const UdfValue* args) {
  base::ByteMemoryPool pool(0);
  UdfResult result;
  udf.Invoke(&pool, args, &result);
  if (result.status == UdfResult::Status::kNoValue) return "(no value)";
  EXPECT_EQ(result.status, UdfResult::Status::kValue);
  // EXPECT records the failure but carries on, so this return keeps the data of a failed call from
  // being read. The string built below is a copy, which outlives the local pool.
  if (result.status != UdfResult::Status::kValue) return "(failed)";
  return std::string(result.data, result.size);
}

// Runs the same integer through both functions. A timestamp counts microseconds from 1970:
// 951782400000001 is 951782400 seconds, the start of 2000-02-29, plus one microsecond. A null
// `date` text skips the date call for the values too large to be eight-digit dates.
TEST(BoundUdf, PassesTimestampsAndDatesAsRecordsOrNull) {
  const BoundUdf timestamp =
      BindOrDie(TIME_UDF_PATH, "describe_timestamp", "string(timestamp)");
  const BoundUdf date =
      BindOrDie(TIME_UDF_PATH, "describe_date", "string(date)");
  struct Case {
    UdfValue value;
    const char* timestamp;
    const char* date;
  } const cases[] = {
      {Null(), "(no value)", "(no value)"},
      {Integer(0), "0 1970-01-01 00:00:00.000000", "0"},
      {Integer(20240229), "20240229 1970-01-01 00:00:20.240229", "20240229"},
      {Integer(INT64_C(951782400000001)),
       "951782400000001 2000-02-29 00:00:00.000001", nullptr},
      {Integer(INT64_MAX), "9223372036854775807 294247-01-10 04:00:54.775807",
       nullptr},
      // Passed as given; the bridges refuse negative timestamps first.
      {Integer(-1), "-1 1969-12-31 23:59:59.999999", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(Call(timestamp, &c.value), c.timestamp);
    if (c.date != nullptr) {
      EXPECT_EQ(Call(date, &c.value), c.date);
    }
  }
}

// Every argument prints differently, so two swapped positions would show in the text. Rows two and
// three put nulls at different places, and a null must not shift the arguments after it.
TEST(BoundUdf, PlacesEveryKindAtItsPosition) {
  const BoundUdf mixed =
      BindOrDie(TIME_UDF_PATH, "describe_mixed",
                "string(date, int32, timestamp, string, int64)");
  const std::string abc = "abc", empty;
  struct Case {
    UdfValue date, timestamp, string;
    const char* text;
  } const cases[] = {
      {Integer(20000229), Integer(INT64_MAX), Text(abc),
       "20000229|-7|9223372036854775807|abc|-9000000000"},
      {Null(), Integer(0), Text(empty), "null|-7|0||-9000000000"},
      {Integer(99991231), Null(), Null(), "99991231|-7|null|null|-9000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The order here is the signature's, not that of the fields in Case.
    const UdfValue args[] = {c.date, Integer(-7), c.timestamp, c.string,
                             Integer(INT64_C(-9000000000))};
    EXPECT_EQ(Call(mixed, args), c.text);
  }
}

// Each signature of strings and integers BoundUdf calls by code of its own,
// and one it calls through its general path: every argument at its position,
// an absent string as a null pointer, an empty one as empty, an int32 as its
// 32 bits.
TEST(BoundUdf, PlacesStringsAndIntegersOfEveryShape) {
  const std::string ab = "ab", empty, long_text(40, 'x');
  const UdfValue s = Text(ab), e = Text(empty), x = Text(long_text);
  const UdfValue n = Null(), i = Integer(-7), j = Integer(INT32_MAX);
  // Too wide for 32 bits: cut to its low half it would print as -410065408, so a narrowed int64
  // cannot pass unseen.
  const UdfValue big = Integer(INT64_C(-9000000000));
  struct Case {
    const char* symbol;
    const char* signature;
    // Invoke is given no count, so each row must hold exactly as many values as its signature has
    // parameters.
    std::vector<UdfValue> args;
    std::string text;
  } const cases[] = {
      {"describe_s", "string(string)", {s}, "ab"},
      {"describe_s", "string(string)", {n}, "null"},
      {"describe_s", "string(string)", {e}, ""},
      {"describe_ss", "string(string, string)", {s, x}, "ab|" + long_text},
      {"describe_ss", "string(string, string)", {n, s}, "null|ab"},
      {"describe_si", "string(string, int32)", {s, i}, "ab|-7"},
      {"describe_si", "string(string, int32)", {n, j}, "null|2147483647"},
      {"describe_sl", "string(string, int64)", {e, big}, "|-9000000000"},
      {"describe_sss",
       "string(string, string, string)",
       {s, n, x},
       "ab|null|" + long_text},
      {"describe_sss",
       "string(string, string, string)",
       {x, s, n},
       long_text + "|ab|null"},
      {"describe_sis",
       "string(string, int32, string)",
       {s, i, x},
       "ab|-7|" + long_text},
      {"describe_sis",
       "string(string, int32, string)",
       {x, j, n},
       long_text + "|2147483647|null"},
      {"describe_ssi",
       "string(string, string, int32)",
       {n, s, i},
       "null|ab|-7"},
      {"describe_sii",
       "string(string, int32, int32)",
       {s, i, j},
       "ab|-7|2147483647"},
      {"describe_isl",
       "string(int32, string, int64)",
       {i, s, big},
       "-7|ab|-9000000000"},
      {"describe_isl",
       "string(int32, string, int64)",
       {j, n, big},
       "2147483647|null|-9000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + ": " + c.text);
    const BoundUdf udf = BindOrDie(SHAPES_UDF_PATH, c.symbol, c.signature);
    EXPECT_EQ(Call(udf, c.args.data()), c.text);
  }
}

// A UDF that keeps local StringRefs, a scratch pool, dates and timestamps
// leaves the engine's members undefined: this program, an engine, binds them.
TEST(BoundUdf, RunsUdfsThatUseTheEnginesMembers) {
  const BoundUdf ref =
      BindOrDie(ENGINE_MEMBERS_UDF_PATH, "describe_ref", "string(string)");
  const BoundUdf days =
      BindOrDie(ENGINE_MEMBERS_UDF_PATH, "days_in_month", "string(date)");
  const BoundUdf later = BindOrDie(ENGINE_MEMBERS_UDF_PATH, "later_by",
                                   "string(timestamp, int64)");
  // The length is given because the literal has a NUL inside: without it the string would stop
  // after 3 of its 6 bytes. The expected text shows both views, all 6 bytes escaped before the bar
  // and only a"b after it.
  const std::string text("a\"b\0c\xff", 6), empty;
  const UdfValue texts[] = {Text(text), Text(empty), Null()};
  EXPECT_EQ(Call(ref, &texts[0]),
            "StringRef(size=6, \"a\\\"b\\x00c\\xFF\")|a\"b");
  EXPECT_EQ(Call(ref, &texts[1]), "StringRef(size=0, \"\")|");
  EXPECT_EQ(Call(ref, &texts[2]), "null");
  // Covers the century rule: 1900 divides by 100 but not by 400, so its February has 28 days,
  // while that of 2000 has 29.
  struct DateCase {
    int64_t date;
    const char* days;
  } const dates[] = {{20240229, "29"}, {20230215, "28"}, {19000201, "28"},
                     {20000210, "29"}, {99991231, "31"}, {20240430, "30"}};
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.date);
    const UdfValue arg = Integer(c.date);
    EXPECT_EQ(Call(days, &arg), c.days);
  }
  // Sums are held between 0 and INT64_MAX: 5 - 7 gives 0 rather than -2, and INT64_MAX + 1 stays
  // where it is. INT64_MIN is the one offset that cannot be negated in 64 bits.
  struct LaterCase {
    int64_t ts, by;
    const char* sum;
  } const sums[] = {{5, 7, "12"},
                    {5, -7, "0"},
                    {INT64_MAX, 1, "9223372036854775807"},
                    {10, INT64_MIN, "0"}};
  for (const LaterCase& c : sums) {
    SCOPED_TRACE(c.sum);
    const UdfValue args[] = {Integer(c.ts), Integer(c.by)};
    EXPECT_EQ(Call(later, args), c.sum);
  }
}

TEST(BoundUdf, KeepsExceptionsInside) {
  const std::string x = "x";
  const UdfValue args[] = {Text(x)};
  base::ByteMemoryPool pool(0);
  UdfResult result;
  // The BoundUdf is a temporary that is gone after this statement; the message can still be read
  // because `error` is an array inside the result.
  BindOrDie(THROWING_UDF_PATH, "fails_logic", "string(string)")
      .Invoke(&pool, args, &result);
  ASSERT_EQ(result.status, UdfResult::Status::kError);
  EXPECT_STREQ(result.error, "fails_logic was told to fail");
  // Reuses the result of the failed call, so the status must be written anew over kError.
  BindOrDie(THROWING_UDF_PATH, "fails_memory", "string(string)")
      .Invoke(&pool, args, &result);
  EXPECT_EQ(result.status, UdfResult::Status::kOutOfMemory);
}

// A result as an engine's stack leaves it: no byte is 0.
UdfResult DirtyResult() {
  UdfResult result;
  // A zeroed result would hide a missing terminator, since the NUL would already be there. The
  // cast to void* tells the compiler that overwriting a class object's bytes is intended.
  std::memset(static_cast<void*>(&result), 0x5a, sizeof result);
  return result;
}

// A bridge copies the error as a C string: whatever the length of the
// message, the text ends inside the buffer, cut to fit.
TEST(BoundUdf, EndsEveryErrorTextInsideTheBuffer) {
  const BoundUdf fails =
      BindOrDie(THROWING_UDF_PATH, "fails_with", "string(string)");
  constexpr size_t kRoom = sizeof(UdfResult::error) - 1;
  ASSERT_EQ(kRoom, 255u);
  // The lengths crowd around the limit: 255 characters are the longest message kept whole, and 256
  // is the first to lose one.
  for (const size_t length : {size_t{0}, size_t{1}, kRoom - 1, kRoom, kRoom + 1,
                              size_t{300}, size_t{5000}}) {
    SCOPED_TRACE(length);
    std::string message;
    // Cycling through the alphabet makes a message copied from the wrong offset differ from the
    // expected one.
    for (size_t i = 0; i < length; ++i) message += char('a' + i % 26);
    const UdfValue args[] = {Text(message)};
    base::ByteMemoryPool pool(0);
    UdfResult result = DirtyResult();
    fails.Invoke(&pool, args, &result);
    ASSERT_EQ(result.status, UdfResult::Status::kError);
    // strnlen stops at the buffer's end, so a missing NUL gives 256 and fails the next check
    // instead of reading on.
    const size_t text = strnlen(result.error, sizeof result.error);
    ASSERT_LT(text, sizeof result.error) << "no NUL in the error buffer";
    EXPECT_EQ(std::string(result.error, text),
              message.substr(0, std::min(length, kRoom)));
  }
}

// 0 bytes at a null data pointer is an empty value, never "no value": the
// engines read a null pointer as NULL, so the result's data is not null.
TEST(BoundUdf, TakesZeroBytesAtANullPointerForAnEmptyValue) {
  const BoundUdf empty =
      BindOrDie(ENGINE_MEMBERS_UDF_PATH, "empty_at_null", "string(string)");
  const std::string x = "x";
  // The outcome must be the same for a null argument, so a null going in does not by itself mean
  // no value coming out.
  for (const UdfValue& arg : {Text(x), Null()}) {
    base::ByteMemoryPool pool(0);
    UdfResult result = DirtyResult();
    empty.Invoke(&pool, &arg, &result);
    ASSERT_EQ(result.status, UdfResult::Status::kValue);
    EXPECT_NE(result.data, nullptr);
    EXPECT_EQ(result.size, 0u);
  }
}

TEST(BoundUdf, SaysWhichSymbolIsMissing) {
  std::string error;
  const std::optional<Signature> signature =
      ParseSignature("string(string)", &error);
  ASSERT_TRUE(signature) << error;
  EXPECT_FALSE(BoundUdf::Bind(Load(UDF_LIBRARY_PATH), "no_such_udf", *signature,
                              &error));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Whatever follows the last colon is left uncompared.
  EXPECT_EQ(error.rfind(std::string("no function 'no_such_udf' in ") +
                            UDF_LIBRARY_PATH + ": ",
                        0),
            0u)
      << error;
}

}  // namespace
}  // namespace host
}  // namespace corvanta
