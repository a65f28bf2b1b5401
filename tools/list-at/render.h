// SPDX-License-Identifier: Apache-2.0
// How one line's selected elements are written, whatever finds them: the
// positions in the order given, joined, a missing one as the --missing
// text (or, with -s alone, left out with its joiner, as cut leaves out a
// field), the line's terminator last.

#ifndef CORVANTA_TOOLS_LIST_AT_RENDER_H_
#define CORVANTA_TOOLS_LIST_AT_RENDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_io.h"
#include "options.h"

namespace list_at_tool {

struct Plan {
  std::vector<PositionItem> items;
  bool from_end = false;
  // Whether rendering needs the line's element count: from the end, or an
  // open range.
  bool needs_count = false;
  std::string joiner;
  std::string missing;
  // -s without --missing: a position the line lacks is left out, joiner and
  // all, so increasing positions print what cut -s prints.
  bool omit_missing = false;
  bool hex = false;
  bool only_delimited = false;  // lines without an occurrence print nothing
  char terminator = '\n';

  Plan(const Command& command) {  // NOLINT(google-explicit-constructor)
    items = command.positions;
    from_end = command.settings.from_end;
    needs_count = from_end;
    for (const PositionItem& item : items) needs_count |= item.open;
    joiner = command.settings.output_delimiter.value_or(command.delimiter);
    missing = command.settings.missing.value_or("");
    hex = command.settings.hex;
    only_delimited = command.settings.only_delimited;
    omit_missing = only_delimited && !command.settings.missing;
    terminator = command.settings.nul_terminated ? '\0' : '\n';
  }
};

// Source: Get(position, &bytes) -> bool, the element at a (front-counted)
// position; Count() -> uint64_t, the line's elements (asked only when the
// plan needs it). Returns whether any element was written.
template <typename Source>
bool RenderLine(const Plan& plan, Source& source, Output* out) {
  bool any = false;
  bool first_piece = true;
  uint64_t count = plan.needs_count ? source.Count() : 0;
  std::string_view bytes;
  auto piece = [&](bool present) {
    if (!present && plan.omit_missing) return;
    if (!first_piece) out->Append(plan.joiner);
    first_piece = false;
    if (!present) {
      out->Append(plan.missing);
      return;
    }
    any = true;
    if (plan.hex) {
      out->AppendHex(bytes.data(), bytes.size());
    } else {
      out->Append(bytes);
    }
  };
  // The front-counted position of p, or false past the line's elements.
  auto front = [&](uint64_t p, uint64_t* at) {
    if (!plan.from_end) {
      *at = p;
      return true;
    }
    if (p >= count) return false;
    *at = count - 1 - p;
    return true;
  };
  for (const PositionItem& item : plan.items) {
    uint64_t at = 0;
    if (!item.range) {
      piece(front(item.first, &at) &&
            source.Get(static_cast<uint32_t>(at), &bytes));
      continue;
    }
    // Ranges print the elements the line has, like cut's.
    const uint64_t last = item.open ? (count == 0 ? 0 : count - 1) : item.last;
    if (item.open && count == 0) continue;
    for (uint64_t p = item.first; p <= last; ++p) {
      if (!front(p, &at) || !source.Get(static_cast<uint32_t>(at), &bytes)) {
        break;
      }
      piece(true);
    }
  }
  out->Append(plan.terminator);
  return any;
}

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_RENDER_H_
