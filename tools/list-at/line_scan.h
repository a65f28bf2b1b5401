// SPDX-License-Identifier: Apache-2.0
// The --lines search without per-line calls: line ends and delimiter
// occurrences found in the same vector pass over a block of lines, elements
// written straight from the input buffer. It selects what list_at selects,
// line by line (the tests compare the two on every kind of input).

#ifndef CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_
#define CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_io.h"
#include "render.h"

namespace list_at_tool {

class LineScanner {
 public:
  LineScanner(const Plan& plan, std::string delimiter, Output* out);

  // Writes the selections of the whole lines in data[0, size), or of all of
  // it when at_end; returns the bytes taken.
  size_t Consume(const char* data, size_t size, bool at_end);

  bool any() const { return any_; }
  uint64_t lines() const { return lines_; }
  // The number of elements of the first line (when lines() > 0).
  uint64_t first_line_count() const { return first_count_; }

 private:
  void EndLine(const char* data, size_t end);
  // The common case on its own: one position counted from the front,
  // bytes printed as they are.
  size_t ConsumeSimple(const char* data, size_t limit, bool at_end);

  const Plan& plan_;
  std::string delimiter_;
  Output* out_;
  char terminator_;
  // Delimiter occurrences are never looked for: an empty delimiter, or one
  // holding the line end, which no line contains.
  bool no_occurrences_;
  uint64_t max_needed_;  // the highest front-counted position rendering asks
  bool simple_;          // ConsumeSimple applies

  // The line being read.
  size_t line_start_ = 0;
  size_t field_start_ = 0;
  size_t allowed_ = 0;  // the first offset where an occurrence may start
  bool collecting_ = true;
  std::vector<uint32_t> bounds_;  // start, end of each recorded element

  bool any_ = false;
  uint64_t lines_ = 0;
  uint64_t first_count_ = 0;
};

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_LINE_SCAN_H_
