// SPDX-License-Identifier: Apache-2.0
// Fuzzes the value types against plain models.
//
// Invariants, each aborting on its first violation:
// - StringRef::compare has the sign of std::string's comparison of the same
//   bytes (unsigned), and is exactly -1 or 1 when the lengths decide; the six
//   operators agree with it;
// - StringRef concatenation equals std::string concatenation, NUL-terminated
//   in a block of its own; ToString and stream output give the bytes;
// - Timestamp +, - and / equal the exact 128-bit result clamped at 0 and
//   saturated at INT64_MAX (INT64_MIN / -1 and x / 0 included);
// - Date packs exactly the valid Gregorian dates of years 1 to 9999, and
//   Decode round-trips them and rejects everything else.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "base/string_ref.h"
#include "base/type.h"
#include "fuzz_pool_view.h"

namespace {

using corvanta::base::Date;
using corvanta::base::StringRef;
using corvanta::base::Timestamp;
using corvanta::fuzz::Check;

// Runs one of three independent checks per input, on strings, timestamps or dates, with operands
// drawn from the rest of the input. Each check works out the expected answer with std::string or
// plain integer arithmetic and compares the value type's result with it. No state carries over
// between inputs. The StringRefs made here borrow their string's bytes, so the string must outlive
// them; an empty string becomes a null data_ with size 0, which puts null pointers through the
// operators too.
StringRef Ref(const std::string& s) {
  StringRef ref;
  ref.size_ = static_cast<uint32_t>(s.size());
  ref.data_ = s.empty() ? nullptr : s.data();
  return ref;
}

// Reduces a comparison result to -1, 0 or 1, because std::string::compare promises only a sign,
// not a magnitude.
int Sign(int v) { return (v > 0) - (v < 0); }

void CheckStrings(FuzzedDataProvider& provider) {
  const std::string a = provider.ConsumeRandomLengthString(64);
  const std::string b = provider.ConsumeRandomLengthString(64);
  const StringRef ra = Ref(a), rb = Ref(b);
  const int r = StringRef::compare(ra, rb);
  Check(Sign(r) == Sign(a.compare(b)),
        "compare's sign differs from std::string");
  // Lengths decide only when the shared prefix is equal: for "ab" and "abc" common is 2, the
  // prefixes match, and r must be exactly -1.
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  if (a.compare(0, common, b, 0, common) == 0 && a.size() != b.size()) {
    Check(r == (a.size() < b.size() ? -1 : 1),
          "a length-decided compare is not +-1");
  }
  Check((ra == rb) == (r == 0) && (ra != rb) == (r != 0) &&
            (ra < rb) == (r < 0) && (ra <= rb) == (r <= 0) &&
            (ra > rb) == (r > 0) && (ra >= rb) == (r >= 0),
        "an operator disagrees with compare");
  const StringRef sum = ra + rb;
  Check(sum.data_ != nullptr, "concatenation without a block");
  Check(sum.size_ == a.size() + b.size(), "concatenation has the wrong size");
  // The terminator lies one past size_ and is not counted in it, so two empty operands must still
  // give a block holding a single 0 byte.
  Check(std::memcmp(sum.data_, (a + b).data(), sum.size_) == 0 &&
            sum.data_[sum.size_] == 0,
        "concatenation has the wrong bytes");
  Check(sum.ToString() == a + b, "ToString differs");
  std::ostringstream os;
  os << sum;
  Check(os.str() == a + b, "stream output differs");
  // The concatenation's block belongs to the caller and is released with free; without this, every
  // string input would leak one.
  std::free(const_cast<char*>(sum.data_));
}

// Maps an exact result into a timestamp's range: 3 - 5 gives -2 and becomes 0, while INT64_MAX + 1
// becomes INT64_MAX.
int64_t Saturate(__int128 exact) {
  if (exact < 0) return 0;
  if (exact > INT64_MAX) return INT64_MAX;
  return static_cast<int64_t>(exact);
}

void CheckTimestamps(FuzzedDataProvider& provider) {
  Timestamp a, b;
  // Setting ts_ directly lets negative values reach the operators as operands.
  a.ts_ = provider.ConsumeIntegral<int64_t>();
  b.ts_ = provider.ConsumeIntegral<int64_t>();
  // The narrow range makes the special divisors 0 and -1 come up often; the full range covers the
  // rest.
  const int64_t divisor = provider.ConsumeBool()
                              ? provider.ConsumeIntegralInRange<int64_t>(-3, 3)
                              : provider.ConsumeIntegral<int64_t>();
  // Widening one operand first makes the whole sum 128-bit, so the model itself cannot overflow.
  Check((a + b).ts_ == Saturate(__int128{a.ts_} + b.ts_),
        "+ differs from the model");
  Check((a - b).ts_ == Saturate(__int128{a.ts_} - b.ts_),
        "- differs from the model");
  const int64_t quotient = (a / divisor).ts_;
  // The model cannot divide by 0, so the expected value is spelled out: INT64_MAX for a positive
  // dividend, 0 for a zero or negative one.
  if (divisor == 0) {
    Check(quotient == (a.ts_ > 0 ? INT64_MAX : 0), "division by 0 differs");
  } else {
    // In 128 bits INT64_MIN / -1 is 2^63, which saturates to INT64_MAX; the same division in 64
    // bits would overflow.
    Check(quotient == Saturate(__int128{a.ts_} / divisor),
          "/ differs from the model");
  }
  Timestamp c = a;
  c += b;
  Check(c.ts_ == (a + b).ts_, "+= differs from +");
  c = a;
  c -= b;
  Check(c.ts_ == (a - b).ts_, "-= differs from -");
  // Comparisons must use the raw signed values: -1 is less than 0 here, although arithmetic would
  // clamp a result of -1 to 0.
  Check((a < b) == (a.ts_ < b.ts_) && (a >= b) == (a.ts_ >= b.ts_) &&
            (a != b) == (a.ts_ != b.ts_),
        "a comparison clamps or reads unsigned");
}

// The month is checked before it indexes kDays. Century years are leap only when divisible by 400,
// so February 29 is valid in 2000 but not in 1900.
bool ValidDate(int64_t y, int64_t m, int64_t d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

void CheckDates(FuzzedDataProvider& provider) {
  // The ranges run slightly past the valid ones on both sides, so boundary dates and near misses
  // are both frequent.
  const auto y = provider.ConsumeIntegralInRange<int32_t>(-2, 10001);
  const auto m = provider.ConsumeIntegralInRange<int32_t>(-1, 14);
  const auto d = provider.ConsumeIntegralInRange<int32_t>(-1, 33);
  const Date date(y, m, d);
  int32_t dy = -1, dm = -1, dd = -1;
  if (ValidDate(y, m, d)) {
    Check(date.date_ == y * 10000 + m * 100 + d, "a valid date packs wrongly");
    Check(Date::Decode(date.date_, &dy, &dm, &dd) && dy == y && dm == m &&
              dd == d,
          "a valid date does not round-trip");
  } else {
    Check(date.date_ == 0, "an invalid date does not pack to 0");
  }
  const auto packed = provider.ConsumeIntegral<int32_t>();
  // Splits the number by decimal digits: 20240229 gives year 2024, month 2 and day 29.
  const bool valid =
      packed > 0 && ValidDate(packed / 10000, packed / 100 % 100, packed % 100);
  // No valid date has a part of -1, so parts still at -1 after a rejected Decode show that it
  // wrote nothing.
  dy = dm = dd = -1;
  Check(Date::Decode(packed, &dy, &dm, &dd) == valid,
        "Decode misjudges a packed value");
  Check(valid ? Date(dy, dm, dd).date_ == packed
              : (dy == -1 && dm == -1 && dd == -1),
        "Decode wrote parts for an invalid value, or they do not re-pack");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider provider(bytes, size);
  // With no bytes left the provider returns the lower bound, so an empty input runs CheckStrings
  // on two empty strings.
  switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      CheckStrings(provider);
      break;
    case 1:
      CheckTimestamps(provider);
      break;
    default:
      CheckDates(provider);
      break;
  }
  return 0;
}
