// SPDX-License-Identifier: Apache-2.0
// list_at: the element at a zero-based position of a delimited byte string.
// The rules every UDF call follows are in udf/corvanta_udf.h; what is
// particular to this one:
//
//   list_at(ctx, 'x,y,z', 1, ',', out)    -> 'y'
//   list_at(ctx, 'a,,b', 1, ',', out)     -> '' (empty element)
//   list_at(ctx, 'x,y,z', 3, ',', out)    -> nothing
//   list_at(ctx, 'aaaa', 1, 'aa', out)    -> '' (occurrences never overlap)
//   list_at(ctx, 'abc', 7, '', out)       -> '' (every element of an empty
//                                               delimiter is empty)
//
// The list splits at the occurrences of the delimiter found left to right,
// each search resuming just past the previous occurrence. k occurrences make
// k + 1 elements, empty ones included.
//
// The position is compared as an unsigned 32-bit number: a negative `idx`
// stands for 2^32 + idx, which only a list of more than 2^31 elements has.
//
// Outcomes, all with out->size_ set to 0 first:
// - `out` null: nothing is written, the pool is not touched.
// - `list` or `del` null, or no element at the position: out->data_ keeps the
//   caller's value, and the pool is not touched (ctx is not read).
// - an element: exactly one ctx->pool->Alloc of the element's length (0 for an
//   empty element), the bytes copied there, out->data_ set to that pointer and
//   out->size_ to the length. The copy carries no terminator.
// std::bad_alloc from the pool reaches the caller with `out` still at size 0
// and its old data pointer.
//
// `out` is cleared before `list` and `del` are read, so a record passed both
// as `out` and as an argument reads as empty.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/element_search.h"
#include "udf/corvanta_udf.h"

namespace {

using corvanta::base::StringRef;
using corvanta::base::UDFContext;

std::string_view View(const StringRef& ref) {
  // A StringRef of size 0 may carry a null or dangling pointer.
  if (ref.size_ == 0) return std::string_view();
  return std::string_view(ref.data_, ref.size_);
}

// Every list but the short one-byte-delimited row (FindElement's split, with
// the short row's copy kept inline): kept out of list_at so that the leaf
// path sets up no frame for it.
__attribute__((noinline)) void SelectLong(UDFContext* ctx,
                                          std::string_view data,
                                          std::string_view delimiter,
                                          int32_t idx, StringRef* out) {
  corvanta::kernels::Span element;
  if (!corvanta::kernels::FindLongElement(data, delimiter,
                                          static_cast<uint32_t>(idx), &element,
                                          corvanta::kernels::Options())) {
    return;
  }
  // The element lies inside the list, so its length fits size_.
  const auto length = static_cast<uint32_t>(element.end - element.begin);
  char* buf = ctx->pool->Alloc(length);
  if (length != 0) std::memcpy(buf, data.data() + element.begin, length);
  out->data_ = buf;
  out->size_ = length;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void list_at(UDFContext* ctx,
                                                               StringRef* list,
                                                               int32_t idx,
                                                               StringRef* del,
                                                               StringRef* out) {
  if (out == nullptr) return;
  out->size_ = 0;
  if (list == nullptr || del == nullptr) return;

  const std::string_view data = View(*list);
  const std::string_view delimiter = View(*del);
  // Element `idx` needs idx occurrences of the delimiter: when they cannot
  // fit (every negative idx in a list under 2^31 bytes among them), there is
  // nothing to find and nothing to call.
  if (uint64_t{static_cast<uint32_t>(idx)} * delimiter.size() > data.size())
    return;
  if (corvanta::kernels::short_list::Takes(data.size(), delimiter.size())) {
    // The short row: answered here, with the same single pool request.
    size_t begin = 0;
    size_t end = 0;
    if (!corvanta::kernels::short_list::Find(
            data.data(), data.size(), delimiter[0], static_cast<uint32_t>(idx),
            &begin, &end)) {
      return;
    }
    const auto length = static_cast<uint32_t>(end - begin);
    char* buf = ctx->pool->Alloc(length);
    corvanta::kernels::short_list::Copy(buf, data.data() + begin, length);
    out->data_ = buf;
    out->size_ = length;
    return;
  }
  SelectLong(ctx, data, delimiter, idx, out);
}
