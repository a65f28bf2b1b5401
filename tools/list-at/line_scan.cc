// SPDX-License-Identifier: Apache-2.0
#include "line_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "failure.h"
#include "kernels/element_search.h"

namespace list_at_tool {
namespace {

// Blocks of 64 bytes whose masks are taken in one call.
constexpr size_t kMaskBatch = 16;

// The masks of bytes a and b for the next blocks of data[base, limit), up to
// kMaskBatch of them; returns how many. The last bytes, fewer than 64, come
// from a zeroed copy with their lanes alone kept, so nothing past limit is
// read.
size_t TakeMasks(const char* data, size_t base, size_t limit, char a, char b,
                 uint64_t* mask_a, uint64_t* mask_b) {
  const size_t blocks = std::min(kMaskBatch, (limit - base) / 64);
  if (blocks != 0) {
    corvanta::kernels::PairMasks(data + base, blocks, a, b, mask_a, mask_b);
    return blocks;
  }
  alignas(64) char tail[64] = {};
  const size_t valid = limit - base;
  std::memcpy(tail, data + base, valid);
  corvanta::kernels::PairMasks(tail, 1, a, b, mask_a, mask_b);
  const uint64_t keep = (uint64_t{1} << valid) - 1;
  mask_a[0] &= keep;
  mask_b[0] &= keep;
  return 1;
}

// The input WalkLines takes masks of at once, in 64-byte blocks.
constexpr size_t kSegmentBlocks = 1024;
constexpr size_t kSegment = 64 * kSegmentBlocks;
// Words of one stream of masks: a segment's, and two zero words after.
constexpr size_t kStream = kSegmentBlocks + 2;

// Bits p to p + 63 of a stream of masks (bit q of word k stands for byte
// 64 k + q); reads words p / 64 and the one after.
inline uint64_t Window(const uint64_t* words, size_t p) {
  const size_t i = p >> 6;
  const unsigned s = p & 63;
  return (words[i] >> s) | ((words[i + 1] << 1) << (63 - s));
}

// The masks of bytes a and b over data[0, size), size at most kSegment, the
// last partial block's lanes past size clear, then two zero words.
void SegmentMasks(const char* data, size_t size, char a, char b,
                  uint64_t* mask_a, uint64_t* mask_b) {
  size_t k = size / 64;
  if (k != 0) corvanta::kernels::PairMasks(data, k, a, b, mask_a, mask_b);
  if (size % 64 != 0) {
    TakeMasks(data, 64 * k, size, a, b, mask_a + k, mask_b + k);
    ++k;
  }
  mask_a[k] = mask_a[k + 1] = mask_b[k] = mask_b[k + 1] = 0;
}

// A line's recorded elements, as RenderLine asks for them.
class Fields {
 public:
  Fields(const char* line_base, const std::vector<uint32_t>& bounds,
         bool empty_delimiter)
      : base_(line_base), bounds_(bounds), empty_delimiter_(empty_delimiter) {}
  bool Get(uint32_t position, std::string_view* out) const {
    if (empty_delimiter_) {
      *out = std::string_view();
      return true;
    }
    if (uint64_t{position} * 2 >= bounds_.size()) return false;
    const size_t at = size_t{2} * position;
    const uint32_t start = bounds_[at];
    *out = std::string_view(base_ + start, bounds_[at + 1] - start);
    return true;
  }
  uint64_t Count() const { return bounds_.size() / 2; }

 private:
  const char* base_;
  const std::vector<uint32_t>& bounds_;
  bool empty_delimiter_;
};

}  // namespace

LineScanner::LineScanner(const Plan& plan, const std::string& delimiter,
                         Output* out, Selector* selector)
    : plan_(plan),
      delimiter_(delimiter),
      out_(out),
      selector_(selector),
      no_occurrences_(selector != nullptr || delimiter.empty() ||
                      delimiter.find(plan.terminator) != std::string::npos),
      wanted_(0) {
  for (const PositionItem& item : plan.items) {
    wanted_ = std::max<uint64_t>(wanted_, item.range ? item.last : item.first);
  }
  if (plan.needs_count) wanted_ = UINT64_MAX;
  missing_ = plan.missing + std::string(Output::kSlack, '\0');
  single_ = plan.items.size() == 1 && !plan.items[0].range && !plan.from_end &&
            !plan.hex && !no_occurrences_;
  by_line_ = single_ && delimiter.size() <= 2;
  if (by_line_) {
    masks_.resize(4 * kStream);
    ends_.resize(kSegment + 64);
  }
}

// The selections of one line of the general walk: the elements recorded in
// bounds_, or list_at's (which also decides, for -s, whether the line has
// the delimiter).
void LineScanner::Render(const char* line, size_t length) {
  if (selector_ == nullptr) {
    Fields fields(line, bounds_, delimiter_.empty());
    totals_.any |= RenderLine(plan_, fields, out_);
    return;
  }
  const std::string_view text(line, length);
  std::string_view second;
  if (totals_.lines == 1) {
    totals_.first_count = delimiter_.empty() ? 1 : selector_->Count(text);
  }
  if (!plan_.only_delimited || selector_->Select(text, 1, &second)) {
    SelectorSource source(selector_, text);
    totals_.any |= RenderLine(plan_, source, out_);
  }
  selector_->Reset();
}

template <bool kSingle, bool kLong>
void LineScanner::Walk(const char* data, size_t limit, size_t readable,
                       bool at_end) {
  const size_t m = delimiter_.size();
  const char* del = delimiter_.data();
  const char terminator = plan_.terminator;
  const char first = m == 0 ? terminator : del[0];
  const uint64_t wanted = wanted_;
  const bool only_delimited = plan_.only_delimited && selector_ == nullptr;
  const char* missing = missing_.data();  // readable for kSlack bytes more
  const size_t missing_size = plan_.missing.size();
  // Counters and the output position kept here, not in members: every
  // byte the output stores may alias a member, which would be reloaded
  // after each.
  uint64_t lines = totals_.lines;
  bool any = totals_.any;
  char* o = out_->cur();
  char* o_end = out_->limit();

  // The line being read.
  size_t line_start = 0;
  size_t field_start = 0;  // of element `field`
  size_t allowed = 0;      // the first offset where an occurrence may start
  uint64_t field = 0;      // the element the walk is in: occurrences so far
  // Whether occurrences still matter on this line: not once the wanted
  // elements are behind and the first line (whose count the hint names) is
  // done.
  bool collecting = true;
  size_t begin = 0, end = 0;  // kSingle: the wanted element, once passed

  auto end_line = [&](size_t at) {
    if (at - line_start > kListLimit) {
      out_->SetCur(o);
      ThrowLineTooLong();
    }
    if (lines == 0) totals_.first_count = field + 1;
    ++lines;
    if (kSingle) {
      if (!only_delimited || field != 0) {
        const char* from = missing;
        size_t size = missing_size;
        if (field >= wanted) {
          if (field == wanted) {
            begin = field_start;
            end = at;
          }
          from = data + begin;
          size = end - begin;
          any = true;
        }
        if (size < Output::kSlack && size < static_cast<size_t>(o_end - o) &&
            (field < wanted || begin + Output::kSlack <= readable)) {
          std::memcpy(o, from, Output::kSlack);  // into the slack at most
          o += size;
          *o++ = terminator;
        } else {
          out_->SetCur(o);
          out_->Append(from, size);
          out_->Append(terminator);
          o = out_->cur();
          o_end = out_->limit();
        }
      }
    } else {
      if (collecting && field <= wanted) {
        bounds_.push_back(static_cast<uint32_t>(field_start - line_start));
        bounds_.push_back(static_cast<uint32_t>(at - line_start));
      }
      if (!only_delimited || field != 0) {
        totals_.lines = lines;
        totals_.any = any;
        out_->SetCur(o);
        Render(data + line_start, at - line_start);
        o = out_->cur();
        o_end = out_->limit();
        any = totals_.any;
      }
      bounds_.clear();
    }
    line_start = field_start = allowed = at + 1;
    field = 0;
    collecting = true;
  };

  uint64_t mask_d[kMaskBatch];
  uint64_t mask_t[kMaskBatch];
  for (size_t base = 0; base < limit;) {
    const size_t blocks =
        TakeMasks(data, base, limit, first, terminator, mask_d, mask_t);
    if (no_occurrences_) std::fill(mask_d, mask_d + blocks, 0);
    for (size_t k = 0; k < blocks; ++k, base += 64) {
      const uint64_t d = mask_d[k];
      const uint64_t t = mask_t[k];
      uint64_t bits = collecting ? (d | t) : t;
      while (bits != 0) {
        const uint64_t bit = bits & (~bits + 1);
        const size_t at = base + static_cast<size_t>(__builtin_ctzll(bits));
        bits ^= bit;
        if ((t & bit) != 0) {
          end_line(at);
          bits |= d & ~((bit << 1) - 1);  // occurrences matter again
          continue;
        }
        // The rest of a candidate, compared inline for two bytes (a call
        // to memcmp for one byte would cost more than the walk).
        if (kLong &&
            (at < allowed || at + m > limit ||
             (m == 2 ? data[at + 1] != del[1]
                     : std::memcmp(data + at + 1, del + 1, m - 1) != 0))) {
          continue;
        }
        // An occurrence: element `field` ends here.
        if (kSingle) {
          if (field == wanted) {
            begin = field_start;
            end = at;
          }
        } else if (field <= wanted) {
          bounds_.push_back(static_cast<uint32_t>(field_start - line_start));
          bounds_.push_back(static_cast<uint32_t>(at - line_start));
        }
        ++field;
        field_start = allowed = at + m;
        if (field > wanted && lines != 0) {
          collecting = false;  // the rest of the line is not needed
          bits &= t;
        }
      }
    }
  }
  if (at_end && line_start < limit) end_line(limit);
  out_->SetCur(o);
  totals_.lines = lines;
  totals_.any = any;
}

// What a line holds at one position, found by stepping over the
// occurrences one by one.
struct LineElement {
  bool found;         // the line has the element
  uint64_t field;     // occurrences passed (all of them, when counting all)
  size_t begin, end;  // the element, when found
};

// The element `wanted` of the line [p, e) of a segment whose occurrence
// masks (of an m-byte delimiter, overlapping ones included) are
// `occurrences`: the occurrences in order, each starting at or past the end
// of the one before. With count_all, on to the line's end.
template <size_t m>
LineElement StepOccurrences(const uint64_t* occurrences, size_t p, size_t e,
                            uint64_t wanted, bool count_all) {
  LineElement line{false, 0, 0, 0};
  size_t field_start = p;
  size_t allowed = p;  // the first offset where an occurrence may start
  for (size_t q = p; q < e && (count_all || !line.found); q += 64) {
    uint64_t bits = Window(occurrences, q);
    if (e - q < 64) bits &= (uint64_t{1} << (e - q)) - 1;
    while (bits != 0) {
      const size_t at = q + static_cast<size_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      if (m > 1 && at < allowed) continue;
      if (line.field == wanted) {
        line.begin = field_start;
        line.end = at;
        line.found = true;
      }
      ++line.field;
      field_start = allowed = at + m;
      if (line.found && !count_all) break;
    }
  }
  if (line.field == wanted) {
    line.begin = field_start;
    line.end = e;
    line.found = true;
  }
  return line;
}

// The offsets of the set bits of ends[0, words), in order, into at; returns
// how many. `at` has room for 64 words' bits more than there are.
size_t LineEnds(const uint64_t* ends, size_t words, uint32_t* at) {
  constexpr uint64_t kTop = uint64_t{1} << 63;  // keeps ctz defined
  size_t n = 0;
  for (size_t k = 0; k < words; ++k) {
    uint64_t t = ends[k];
    const auto base = static_cast<uint32_t>(64 * k);
    // Three at a time without a branch on how many there are: lines of
    // text mostly leave fewer in a block.
    for (int j = 0; j < 3; ++j) {
      at[n] = base + static_cast<uint32_t>(__builtin_ctzll(t | kTop));
      n += t != 0;
      t &= t - 1;
    }
    for (; t != 0; t &= t - 1) {
      at[n++] = base + static_cast<uint32_t>(__builtin_ctzll(t));
    }
  }
  return n;
}

// The output of the lines of a segment while they are plain: shorter than
// 64 bytes, their occurrences apart, the element or --missing shorter than
// Output::kSlack and readable for as much, and room for it. Every
// occurrence of such a line is in one window of the masks, and those before
// the wanted element are cleared, with no step per occurrence.
struct PlainLines {
  const char* seg;
  const uint64_t* occurrences;
  const uint32_t* line_ends;
  size_t slack_end;  // elements starting past it may not be read for kSlack
  uint64_t wanted;
  const char* missing;  // readable for kSlack bytes
  size_t missing_size;
  bool only_delimited;
  char terminator;

  // From line i, starting at *p, up to `count` or the first line that is
  // not plain; returns where it stopped, *p and *o moved on.
  template <size_t m>
  size_t Write(size_t i, size_t count, size_t* p_io, char** o_io, char* o_end,
               bool* any) const {
    // Locals, not members: a store through `o` could alias a member,
    // which would be reloaded after each.
    const char* const seg = this->seg;
    const uint64_t* const occurrences = this->occurrences;
    const uint32_t* const line_ends = this->line_ends;
    const size_t slack_end = this->slack_end;
    const uint64_t wanted = this->wanted;
    const char* const missing = this->missing;
    const size_t missing_size = this->missing_size;
    const bool only_delimited = this->only_delimited;
    const char terminator = this->terminator;
    size_t p = *p_io;
    char* o = *o_io;
    bool found_any = false;
    for (; i < count; ++i) {
      const size_t e = line_ends[i];
      const size_t length = e - p;
      if (length >= 64) break;
      uint64_t x = Window(occurrences, p) & ((uint64_t{1} << length) - 1);
      if (m > 1 && (x & (x >> 1)) != 0) break;
      if (only_delimited && x == 0) {
        p = e + 1;
        continue;
      }
      const char* from = missing;
      size_t size = missing_size;
      bool found = true;
      size_t begin = 0;
      if (wanted != 0) {
        for (uint64_t j = 1; j < wanted && x != 0; ++j) x &= x - 1;
        found = x != 0;
        begin = static_cast<size_t>(__builtin_ctzll(x | kTop)) + m;
        x &= x - 1;
      }
      if (found) {
        const size_t end =
            x != 0 ? static_cast<size_t>(__builtin_ctzll(x)) : length;
        from = seg + p + begin;
        size = end - begin;
        if (p + begin > slack_end) break;
      }
      if (size >= Output::kSlack || size >= static_cast<size_t>(o_end - o)) {
        break;
      }
      std::memcpy(o, from, Output::kSlack);  // into the slack at most
      o += size;
      *o++ = terminator;
      found_any |= found;
      p = e + 1;
    }
    *p_io = p;
    *o_io = o;
    *any |= found_any;
    return i;
  }

  static constexpr uint64_t kTop = uint64_t{1} << 63;  // keeps ctz defined
};

template <bool kLong>
void LineScanner::WalkLines(const char* data, size_t limit, size_t readable,
                            bool at_end) {
  constexpr size_t m = kLong ? 2 : 1;
  const char* del = delimiter_.data();
  const char terminator = plan_.terminator;
  const uint64_t wanted = wanted_;
  const bool only_delimited = plan_.only_delimited;
  const char* missing = missing_.data();  // readable for kSlack bytes more
  const size_t missing_size = plan_.missing.size();
  uint64_t* const occurrences = masks_.data();
  uint64_t* const ends = occurrences + kStream;
  uint64_t* const second = ends + kStream;  // kLong: of del[1]
  uint32_t* const line_ends = ends_.data();
  // As in Walk: counters and the output position in locals.
  uint64_t lines = totals_.lines;
  bool any = totals_.any;
  char* o = out_->cur();
  char* o_end = out_->limit();

  auto put_long = [&](const char* from, size_t size) {
    out_->SetCur(o);
    out_->Append(from, size);
    out_->Append(terminator);
    o = out_->cur();
    o_end = out_->limit();
  };
  // The output of a line found by StepOccurrences.
  auto put_stepped = [&](const char* seg, const LineElement& line) {
    if (only_delimited && line.field == 0) return;
    if (line.found) {
      put_long(seg + line.begin, line.end - line.begin);
      any = true;
    } else {
      put_long(missing, missing_size);
    }
  };
  // Walk<true, kLong> over data[from, to), whole lines: those longer than
  // a segment.
  auto walk = [&](size_t from, size_t to, bool last) {
    out_->SetCur(o);
    totals_.lines = lines;
    totals_.any = any;
    Walk<true, kLong>(data + from, to - from, readable - from, last);
    o = out_->cur();
    o_end = out_->limit();
    lines = totals_.lines;
    any = totals_.any;
  };

  for (size_t s0 = 0; s0 < limit;) {
    // The segment data[s0, s1): whole lines, or the rest of the input.
    size_t s1 = limit;
    if (limit - s0 > kSegment) {
      const void* last = memrchr(data + s0, terminator, kSegment);
      if (last == nullptr) {
        const void* eol = std::memchr(data + s0 + kSegment, terminator,
                                      limit - s0 - kSegment);
        const size_t e =
            eol == nullptr
                ? limit
                : static_cast<size_t>(static_cast<const char*>(eol) - data) + 1;
        walk(s0, e, at_end && e == limit);
        s0 = e;
        continue;
      }
      s1 = static_cast<size_t>(static_cast<const char*>(last) - data) + 1;
    }
    const char* seg = data + s0;
    const size_t size = s1 - s0;
    // Reads past seg + size - kSlack may leave the input.
    const size_t slack_end =
        readable - s0 >= Output::kSlack ? readable - s0 - Output::kSlack : 0;
    SegmentMasks(seg, size, del[0], terminator, occurrences, ends);
    const size_t words = (size + 63) / 64;
    if (kLong) {
      // Where the whole delimiter starts: its first byte, and its second
      // one byte on. Occurrences overlapping one another stay in.
      const uint64_t* next = occurrences;
      if (del[1] != del[0]) {
        SegmentMasks(seg, size, del[1], del[1], second, second + kStream);
        next = second;
      }
      for (size_t k = 0; k < words; ++k) {
        occurrences[k] &= (next[k] >> 1) | (next[k + 1] << 63);
      }
    }
    const size_t count = LineEnds(ends, words, line_ends);

    size_t i = 0;
    size_t p = 0;  // where the line starts
    if (lines == 0 && count != 0) {
      // The first line's count names the hint.
      const LineElement line =
          StepOccurrences<m>(occurrences, 0, line_ends[0], wanted, true);
      totals_.first_count = line.field + 1;
      put_stepped(seg, line);
      p = line_ends[0] + 1;
      i = 1;
    }
    const PlainLines plain{seg,          occurrences,    line_ends,
                           slack_end,    wanted,         missing,
                           missing_size, only_delimited, terminator};
    for (;;) {
      i = plain.Write<m>(i, count, &p, &o, o_end, &any);
      if (i == count) break;
      const size_t e = line_ends[i++];
      put_stepped(seg, StepOccurrences<m>(occurrences, p, e, wanted, false));
      p = e + 1;
    }
    lines += count;
    if (p < size) {
      // The input's last line, unterminated.
      const LineElement line =
          StepOccurrences<m>(occurrences, p, size, wanted, lines == 0);
      if (lines == 0) totals_.first_count = line.field + 1;
      put_stepped(seg, line);
      ++lines;
    }
    s0 = s1;
  }
  out_->SetCur(o);
  totals_.lines = lines;
  totals_.any = any;
}

size_t LineScanner::Consume(const char* data, size_t size, bool at_end) {
  size_t limit = size;
  if (!at_end) {
    const void* last = memrchr(data, plan_.terminator, size);
    if (last == nullptr) return 0;
    limit = static_cast<size_t>(static_cast<const char*>(last) - data) + 1;
  }
  const bool multi_byte = delimiter_.size() > 1;
  if (by_line_) {
    if (multi_byte) {
      WalkLines<true>(data, limit, size, at_end);
    } else {
      WalkLines<false>(data, limit, size, at_end);
    }
  } else if (single_) {
    if (multi_byte) {
      Walk<true, true>(data, limit, size, at_end);
    } else {
      Walk<true, false>(data, limit, size, at_end);
    }
  } else if (multi_byte) {
    Walk<false, true>(data, limit, size, at_end);
  } else {
    Walk<false, false>(data, limit, size, at_end);
  }
  return limit;
}

}  // namespace list_at_tool
