// SPDX-License-Identifier: Apache-2.0
// The --lines search: one vector pass over the input finds line ends and
// delimiter occurrences together, and the selected elements are written
// straight from the input. It selects what list_at selects, line by line
// (the tests compare the two on every kind of input). With a Selector, the
// same pass only cuts lines, and list_at of a loaded library selects.

#ifndef CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_
#define CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_io.h"
#include "render.h"
#include "selector.h"

namespace list_at_tool {

// What a scan saw, added up over the ranges and files of a run.
struct ScanTotals {
  bool any = false;  // some line had a selected element
  uint64_t lines = 0;
  uint64_t first_count = 0;  // the first line's elements, when lines > 0

  // `later` covers the input after this one's.
  void Add(const ScanTotals& later) {
    if (lines == 0) first_count = later.first_count;
    any |= later.any;
    lines += later.lines;
  }
};

class LineScanner {
 public:
  // `selector` null: the built-in search.
  LineScanner(const Plan& plan, const std::string& delimiter, Output* out,
              Selector* selector = nullptr);

  // Writes the selections of the whole lines in data[0, size), or of all of
  // it when at_end; returns the bytes taken. data[0, size) starts a line.
  size_t Consume(const char* data, size_t size, bool at_end);

  const ScanTotals& totals() const { return totals_; }

 private:
  // The walk over data[0, limit), readable to data[readable]. kSingle: one
  // position counted from the front, printed as it is, with no element
  // records kept. kLong: the delimiter has more than one byte.
  template <bool kSingle, bool kLong>
  void Walk(const char* data, size_t limit, size_t readable, bool at_end);
  // Walk<true, kLong> for delimiters of one or two bytes, a line at a time:
  // the same output, with no loop step per occurrence before the wanted
  // one on lines shorter than 64 bytes.
  template <bool kLong>
  void WalkLines(const char* data, size_t limit, size_t readable, bool at_end);
  void Render(const char* line, size_t length);

  const Plan& plan_;
  const std::string& delimiter_;
  Output* out_;
  Selector* selector_;
  // Delimiter occurrences are never looked for: an empty delimiter, one
  // holding the line end (which no line contains), or list_at selecting.
  bool no_occurrences_;
  bool single_;      // Walk<true> applies
  bool by_line_;     // and WalkLines
  uint64_t wanted_;  // the highest front-counted position rendering asks
  std::vector<uint32_t> bounds_;  // start, end of each recorded element
  std::vector<uint64_t> masks_;   // WalkLines' occurrence and line end masks
  std::vector<uint32_t> ends_;    // WalkLines' line ends of a segment
  std::string missing_;           // --missing, and kSlack bytes to read
  ScanTotals totals_;
};

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_
