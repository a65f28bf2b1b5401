// One call of the UDF library's list_at per list, the way an engine calls
// it: a pool of the tool's own, reset once a batch of results is written.

#ifndef CORVANTA_TOOLS_LIST_AT_SELECTOR_H_
#define CORVANTA_TOOLS_LIST_AT_SELECTOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "line_io.h"
#include "options.h"
#include "udf/corvanta_udf.h"

namespace list_at_tool {

using corvanta::host::ListAtFn;

// Calls list_at for one list; returns whether an element was selected and
// writes it (with the terminator) to `out`.
class Selector {
 public:
  Selector(ListAtFn list_at, int32_t position, std::string_view del,
           const Settings& settings)
      : list_at_(list_at),
        position_(position),
        del_bytes_(del),
        settings_(settings) {}

  bool Select(std::string_view list, Output* out) {
    corvanta::base::StringRef list_ref;
    list_ref.size_ = static_cast<uint32_t>(list.size());
    list_ref.data_ = list.data();
    corvanta::base::StringRef del;
    del.size_ = static_cast<uint32_t>(del_bytes_.size());
    del.data_ = del_bytes_.data();
    // A sentinel that list_at replaces exactly when it selects an element.
    static const char kUnset = 0;
    corvanta::base::StringRef result;
    result.data_ = &kUnset;
    list_at_(&ctx_, &list_ref, position_, &del, &result);
    const char terminator = settings_.nul_terminated ? '\0' : '\n';
    if (result.data_ == &kUnset) return false;
    if (settings_.hex) {
      out->AppendHex(result.data_, result.size_);
    } else {
      out->Append(result.data_, result.size_);
    }
    out->Append(terminator);
    return true;
  }

  // Ends a batch: the results have been copied to the output.
  void ResetPool() { pool_.Reset(); }

 private:
  ListAtFn list_at_;
  int32_t position_;
  std::string del_bytes_;
  const Settings& settings_;
  corvanta::base::ByteMemoryPool pool_{0};
  corvanta::base::UDFContext ctx_{&pool_, nullptr};
};

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_SELECTOR_H_
