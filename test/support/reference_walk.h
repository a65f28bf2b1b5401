// SPDX-License-Identifier: Apache-2.0
// The element walk exactly as the contract words it, for checking every
// faster search: split the list at the occurrences of the delimiter found
// left to right, each search starting just past the previous occurrence, and
// count the elements with an unsigned 32-bit counter. An empty delimiter
// makes every element the empty one at offset 0.
//
// Byte by byte on purpose: it shares no code, and no standard search, with
// the library's paths. Quadratic in the worst case; for tests and fuzzing.

#ifndef CORVANTA_TEST_SUPPORT_REFERENCE_WALK_H_
#define CORVANTA_TEST_SUPPORT_REFERENCE_WALK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta {
namespace test {

struct Bounds {
  size_t begin;
  size_t end;
  bool operator==(const Bounds& other) const {
    return begin == other.begin && end == other.end;
  }
};

// Element `position` of `list` split at `del`, or nothing when the list has
// fewer elements.
inline std::optional<Bounds> ReferenceWalk(std::string_view list,
                                           std::string_view del,
                                           uint32_t position) {
  if (del.empty()) return Bounds{0, 0};
  const size_t n = list.size();
  const size_t m = del.size();
  uint32_t element = 0;  // the element that starts at `start`
  size_t start = 0;
  size_t at = 0;
  while (m <= n && at <= n - m) {
    bool match = true;
    for (size_t j = 0; j < m && match; ++j) match = list[at + j] == del[j];
    if (!match) {
      ++at;
      continue;
    }
    if (element == position) return Bounds{start, at};
    ++element;  // element < position here, so it cannot wrap
    start = at + m;
    at = start;
  }
  if (element == position) return Bounds{start, n};
  return std::nullopt;
}

// The same with the UDF's signed position, which stands for 2^32 + idx when
// negative.
inline std::optional<Bounds> ReferenceWalk(std::string_view list,
                                           std::string_view del, int32_t idx) {
  return ReferenceWalk(list, del, static_cast<uint32_t>(idx));
}

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_SUPPORT_REFERENCE_WALK_H_
