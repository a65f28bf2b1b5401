// SPDX-License-Identifier: Apache-2.0
#include "host/bridge_args.h"

#include "host/time_range.h"

namespace corvanta {
namespace host {

// Words the errors for integer arguments that do not fit their kind. IntegerOutsideRange takes the
// bounds from RangeOf and the unit from IntegerUnit, and gives a phrase that ArgumentProblem can
// put after the SQL name, position and kind. `index` counts from 0 and must be below
// signature.args.size(); index 0 reads "argument 1".
std::string ArgumentProblem(std::string_view sql_name,
                            const Signature& signature, size_t index,
                            std::string_view problem) {
  return std::string(sql_name) + ": argument " + std::to_string(index + 1) +
         " (" + KindName(signature.args[index]) + ") " + std::string(problem);
}

std::string IntegerUnit(ArgKind kind) {
  switch (kind) {
    case ArgKind::kTimestamp:
      return "microseconds since " + UnixMicrosecondsText(kMinTimestamp) +
             " UTC";
    case ArgKind::kDate:
      return "days since " + UnixDaysText(0);
    case ArgKind::kString:
    case ArgKind::kInt32:
    case ArgKind::kInt64:
      break;
  }
  return "";
}

namespace {

struct Range {
  int64_t low, high;
};

// Both bounds are inclusive. kInt64 and kString get the whole int64_t range, which no value can
// fall outside.
Range RangeOf(ArgKind kind) {
  switch (kind) {
    case ArgKind::kInt32:
      return {INT32_MIN, INT32_MAX};
    case ArgKind::kTimestamp:
      return {kMinTimestamp, kMaxTimestamp};
    case ArgKind::kDate:
      return {kMinUnixDay, kMaxUnixDay};
    case ArgKind::kString:
    case ArgKind::kInt64:
      break;
  }
  return {INT64_MIN, INT64_MAX};
}

}  // namespace

// Does not test `value`: the caller has already found it out of range. For kInt32, 2147483648
// gives "is 2147483648, outside -2147483648..2147483647".
std::string IntegerOutsideRange(ArgKind kind, int64_t value) {
  const Range range = RangeOf(kind);
  std::string text = "is " + std::to_string(value) + ", outside " +
                     std::to_string(range.low) + ".." +
                     std::to_string(range.high);
  if (kind == ArgKind::kTimestamp) {
    text += " (" + IntegerUnit(kind) + ")";
  } else if (kind == ArgKind::kDate) {
    text += " (" + IntegerUnit(kind) + ": " +
            UnixDaysText(static_cast<int32_t>(range.low)) + " to " +
            UnixDaysText(static_cast<int32_t>(range.high)) + ")";
  }
  return text;
}

}  // namespace host
}  // namespace corvanta
