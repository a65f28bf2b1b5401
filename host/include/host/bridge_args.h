// SPDX-License-Identifier: Apache-2.0
// The words every bridge refuses an argument with, before any call:
//
//   f: argument 2 (int32) is 4294967296, outside -2147483648..2147483647
//
// The ranges come from the limits themselves (INT32_MIN, kMinTimestamp,
// kMinUnixDay, ...): no bridge types a range as a literal. Time values an
// engine holds as times (not integers) are refused in the words of
// host/time_range.h instead.

#ifndef CORVANTA_HOST_BRIDGE_ARGS_H_
#define CORVANTA_HOST_BRIDGE_ARGS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/bound_udf.h"
#include "host/time_values.h"

namespace corvanta {
namespace host {

// "<sql_name>: argument <index + 1> (<kind>) <problem>", the kind that of
// signature.args[index].
std::string ArgumentProblem(std::string_view sql_name,
                            const Signature& signature, size_t index,
                            std::string_view problem);

// What an integer of `kind` counts, for an engine that passes time values as
// integers: "microseconds since 1970-01-01 00:00:00 UTC" (kTimestamp), "days
// since 1970-01-01" (kDate); "" for the integer kinds.
std::string IntegerUnit(ArgKind kind);

// Whether an argument of `kind` (kInt32, kInt64, kTimestamp, or kDate as
// days since 1970-01-01) can hold `value`. Inline: the bridges test every
// row's integers.
inline bool IntegerInRange(ArgKind kind, int64_t value) {
  switch (kind) {
    case ArgKind::kInt32:
      return value >= INT32_MIN && value <= INT32_MAX;
    case ArgKind::kTimestamp:
      return value >= kMinTimestamp && value <= kMaxTimestamp;
    case ArgKind::kDate:
      return value >= kMinUnixDay && value <= kMaxUnixDay;
    case ArgKind::kString:
    case ArgKind::kInt64:
      break;
  }
  return true;
}

// "is <value>, outside <low>..<high>", and for the time kinds what the
// integer counts and the ends as times: "(days since 1970-01-01: 0001-01-01
// to 9999-12-31)".
std::string IntegerOutsideRange(ArgKind kind, int64_t value);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_BRIDGE_ARGS_H_
