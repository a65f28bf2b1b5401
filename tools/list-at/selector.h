// SPDX-License-Identifier: Apache-2.0
// list_at of a UDF library called the way an engine calls it: one call per
// element, results in a pool of the tool's own, reset once they are written.

#ifndef CORVANTA_TOOLS_LIST_AT_SELECTOR_H_
#define CORVANTA_TOOLS_LIST_AT_SELECTOR_H_

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/mem_pool.h"
#include "failure.h"
#include "host/bound_udf.h"

namespace list_at_tool {

class Selector {
 public:
  // `list_at` is bound as string(string, int32, string).
  Selector(corvanta::host::BoundUdf list_at, std::string delimiter)
      : list_at_(std::move(list_at)), delimiter_(std::move(delimiter)) {}

  // The element at `position` of `list` (bytes in the pool until Reset), or
  // false when list_at selects nothing. What the UDF throws is a Failure, or
  // std::bad_alloc.
  bool Select(std::string_view list, int32_t position, std::string_view* out) {
    corvanta::host::UdfValue args[3];
    args[0].data = list.data();
    args[0].size = static_cast<uint32_t>(list.size());
    args[0].null = false;
    args[1].integer = position;
    args[2].data = delimiter_.data();
    args[2].size = static_cast<uint32_t>(delimiter_.size());
    args[2].null = false;
    corvanta::host::UdfResult result;
    list_at_.Invoke(&pool_, args, &result);
    switch (result.status) {
      case corvanta::host::UdfResult::Status::kValue:
        *out = std::string_view(result.data, result.size);
        return true;
      case corvanta::host::UdfResult::Status::kNoValue:
        return false;
      case corvanta::host::UdfResult::Status::kOutOfMemory:
        throw std::bad_alloc();
      case corvanta::host::UdfResult::Status::kError:
        break;
    }
    throw Failure{std::string("list_at failed: ") + result.error};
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
  corvanta::host::BoundUdf list_at_;
  std::string delimiter_;
  corvanta::base::ByteMemoryPool pool_{0};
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
