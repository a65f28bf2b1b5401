// SPDX-License-Identifier: Apache-2.0
// list_at of a UDF library called the way an engine calls it: one call per
// element, results in a pool of the tool's own, reset once they are written.

#ifndef CORVANTA_TOOLS_LIST_AT_SELECTOR_H_
#define CORVANTA_TOOLS_LIST_AT_SELECTOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace list_at_tool {

using corvanta::host::ListAtFn;

class Selector {
 public:
  Selector(ListAtFn list_at, std::string delimiter)
      : list_at_(list_at), delimiter_(std::move(delimiter)) {}

  // The element at `position` of `list` (bytes in the pool until Reset), or
  // false when list_at selects nothing.
  bool Select(std::string_view list, int32_t position, std::string_view* out) {
    corvanta::base::StringRef list_ref;
    list_ref.size_ = static_cast<uint32_t>(list.size());
    list_ref.data_ = list.data();
    corvanta::base::StringRef del;
    del.size_ = static_cast<uint32_t>(delimiter_.size());
    del.data_ = delimiter_.data();
    // A sentinel that list_at replaces exactly when it selects an element.
    static const char kUnset = 0;
    corvanta::base::StringRef result;
    result.data_ = &kUnset;
    list_at_(&ctx_, &list_ref, position, &del, &result);
    if (result.data_ == &kUnset) return false;
    *out =
        std::string_view(result.size_ == 0 ? "" : result.data_, result.size_);
    return true;
  }

  // The number of elements of `list`, found with list_at alone: the first
  // position it selects nothing at. The delimiter is not empty.
  uint64_t Count(std::string_view list) {
    std::string_view ignored;
    auto exists = [&](uint64_t p) {
      return p <= UINT32_MAX &&
             Select(list, static_cast<int32_t>(static_cast<uint32_t>(p)),
                    &ignored);
    };
    uint64_t low = 0;  // exists(low)
    uint64_t high = 1;
    while (exists(high)) {
      low = high;
      high *= 2;
    }
    while (high - low > 1) {  // exists(low), !exists(high)
      const uint64_t mid = low + (high - low) / 2;
      (exists(mid) ? low : high) = mid;
    }
    return low + 1;
  }

  // Ends a batch: the results have been written.
  void Reset() { pool_.Reset(); }

 private:
  ListAtFn list_at_;
  std::string delimiter_;
  corvanta::base::ByteMemoryPool pool_{0};
  corvanta::base::UDFContext ctx_{&pool_, nullptr};
};

// A line as RenderLine sees it, through the selector.
class SelectorSource {
 public:
  SelectorSource(Selector* selector, std::string_view line)
      : selector_(selector), line_(line) {}
  bool Get(uint32_t position, std::string_view* out) {
    return selector_->Select(line_, static_cast<int32_t>(position), out);
  }
  uint64_t Count() { return selector_->Count(line_); }

 private:
  Selector* selector_;
  std::string_view line_;
};

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_SELECTOR_H_
