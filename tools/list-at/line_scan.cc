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
    const uint32_t start = bounds_[2 * position];
    *out = std::string_view(base_ + start, bounds_[2 * position + 1] - start);
    return true;
  }
  uint64_t Count() const { return bounds_.size() / 2; }

 private:
  const char* base_;
  const std::vector<uint32_t>& bounds_;
  bool empty_delimiter_;
};

}  // namespace

LineScanner::LineScanner(const Plan& plan, std::string delimiter, Output* out)
    : plan_(plan),
      delimiter_(std::move(delimiter)),
      out_(out),
      terminator_(plan.terminator),
      no_occurrences_(delimiter_.empty() ||
                      delimiter_.find(plan.terminator) != std::string::npos),
      max_needed_(0) {
  for (const PositionItem& item : plan.items) {
    max_needed_ =
        std::max<uint64_t>(max_needed_, item.range ? item.last : item.first);
  }
  simple_ = plan.items.size() == 1 && !plan.items[0].range && !plan.from_end &&
            !plan.hex && !no_occurrences_;
}

size_t LineScanner::ConsumeSimple(const char* data, size_t limit, bool at_end) {
  const uint64_t want = plan_.items[0].first;
  const char d = delimiter_[0];
  const size_t m = delimiter_.size();
  const char* del = delimiter_.data();
  size_t allowed = 0;  // the first offset where an occurrence may start
  // Whether an occurrence starts at `at` (its first byte is known to match).
  auto occurs = [&](size_t at) {
    if (m == 1) return true;
    if (at < allowed || at + m > limit) return false;
    if (m == 2) return data[at + 1] == del[1];
    return std::memcmp(data + at + 1, del + 1, m - 1) == 0;
  };
  size_t line_start = 0;
  size_t start = 0;    // of the wanted element, once field >= want
  size_t end = 0;      // of the wanted element, once field > want
  uint64_t field = 0;  // the element the scan is in
  bool collecting = true;
  auto end_line = [&](size_t at) {
    if (at - line_start > kListLimit) {
      throw Failure{"a line is longer than 2^32 - 1 bytes"};
    }
    if (lines_ == 0) first_count_ = field + 1;
    ++lines_;
    if (field >= want) {
      const size_t stop = field == want ? at : end;
      out_->Append(data + start, stop - start);
      any_ = true;
    } else {
      out_->Append(plan_.missing);
    }
    out_->Append(terminator_);
    line_start = allowed = at + 1;
    start = want == 0 ? line_start : 0;
    field = 0;
    collecting = true;
  };
  start = want == 0 ? 0 : start;
  uint64_t mask_d[kMaskBatch];
  uint64_t mask_t[kMaskBatch];
  for (size_t base = 0; base < limit;) {
    const size_t blocks =
        TakeMasks(data, base, limit, d, terminator_, mask_d, mask_t);
    for (size_t k = 0; k < blocks; ++k, base += 64) {
      const uint64_t dm = mask_d[k];
      const uint64_t tm = mask_t[k];
      uint64_t bits = collecting ? (dm | tm) : tm;
      while (bits != 0) {
        const unsigned q = static_cast<unsigned>(__builtin_ctzll(bits));
        const uint64_t above = q == 63 ? 0 : ~uint64_t{0} << (q + 1);
        const size_t at = base + q;
        if ((tm >> q) & 1) {
          end_line(at);
          bits = (dm | tm) & above;
          continue;
        }
        if (!occurs(at)) {
          bits &= above;
          continue;
        }
        allowed = at + m;
        ++field;
        if (field == want) {
          start = at + m;
        } else if (field == want + 1) {
          end = at;
          // The rest of the line matters only for the first line's count.
          if (lines_ != 0) {
            collecting = false;
            bits &= tm & above;
            continue;
          }
        }
        bits &= above;
      }
    }
  }
  if (at_end && line_start < limit) end_line(limit);
  return limit;
}

void LineScanner::EndLine(const char* data, size_t end) {
  if (end - line_start_ > kListLimit) {
    throw Failure{"a line is longer than 2^32 - 1 bytes"};
  }
  // The last element, unless the elements stopped mattering before it.
  if (collecting_) {
    bounds_.push_back(static_cast<uint32_t>(field_start_ - line_start_));
    bounds_.push_back(static_cast<uint32_t>(end - line_start_));
  }
  if (lines_ == 0) first_count_ = delimiter_.empty() ? 1 : bounds_.size() / 2;
  ++lines_;
  Fields fields(data + line_start_, bounds_, delimiter_.empty());
  any_ |= RenderLine(plan_, fields, out_);
  bounds_.clear();
  line_start_ = field_start_ = allowed_ = end + 1;
  collecting_ = true;
}

size_t LineScanner::Consume(const char* data, size_t size, bool at_end) {
  size_t limit = size;
  if (!at_end) {
    const void* last = memrchr(data, terminator_, size);
    if (last == nullptr) return 0;
    limit = static_cast<size_t>(static_cast<const char*>(last) - data) + 1;
  }
  if (simple_) return ConsumeSimple(data, limit, at_end);
  line_start_ = field_start_ = allowed_ = 0;
  collecting_ = true;
  bounds_.clear();
  const size_t m = delimiter_.size();
  const char first = m == 0 ? '\0' : delimiter_[0];
  // Every element is recorded when the count is needed, and on the first
  // line (for the hint when no line has an element).
  auto record_all = [&] { return plan_.needs_count || lines_ == 0; };

  uint64_t mask_d[kMaskBatch];
  uint64_t mask_t[kMaskBatch];
  for (size_t base = 0; base < limit;) {
    const size_t blocks =
        TakeMasks(data, base, limit, first, terminator_, mask_d, mask_t);
    if (no_occurrences_) std::fill(mask_d, mask_d + blocks, 0);
    for (size_t k = 0; k < blocks; ++k, base += 64) {
      const uint64_t d = mask_d[k];
      const uint64_t t = mask_t[k];
      uint64_t bits = collecting_ ? (d | t) : t;
      while (bits != 0) {
        const unsigned q = static_cast<unsigned>(__builtin_ctzll(bits));
        const uint64_t above = q == 63 ? 0 : ~uint64_t{0} << (q + 1);
        const size_t at = base + q;
        if ((t >> q) & 1) {
          EndLine(data, at);
          bits = (d | t) & above;
          continue;
        }
        bits &= above;
        if (m > 1 && (at < allowed_ || at + m > limit ||
                      std::memcmp(data + at, delimiter_.data(), m) != 0)) {
          continue;
        }
        // An occurrence: the element before it ends here.
        bounds_.push_back(static_cast<uint32_t>(field_start_ - line_start_));
        bounds_.push_back(static_cast<uint32_t>(at - line_start_));
        field_start_ = allowed_ = at + m;
        if (!record_all() && bounds_.size() / 2 > max_needed_) {
          collecting_ = false;  // the rest of the line is not needed
          bits &= t;
        }
      }
    }
  }
  if (at_end && line_start_ < limit) EndLine(data, limit);
  return limit;
}

}  // namespace list_at_tool
