// SPDX-License-Identifier: Apache-2.0
// upper_ascii: the argument with ASCII letters a-z turned into A-Z; every other
// byte, NUL included, is copied as it is.
//
//   upper_ascii(ctx, 'Hello, world', out)   -> 'HELLO, WORLD'
//   upper_ascii(ctx, null, out)             -> out->size_ 0, out->data_
//   untouched
//
// The rules of the call are those of every UDF (udf/corvanta_udf.h). The
// function is marked with default visibility: corvanta_add_udf builds with
// hidden visibility, and a hidden symbol cannot be exported. CORVANTA_UDF
// below it puts its signature, string(string), derived from its type, in
// the library's manifest (udf/corvanta_udf_export.h).

#include <cstddef>
#include <cstdint>

#include "udf/corvanta_udf.h"
#include "udf/corvanta_udf_export.h"

using corvanta::base::StringRef;
using corvanta::base::UDFContext;

extern "C" __attribute__((visibility("default"))) void upper_ascii(
    UDFContext* ctx, StringRef* in, StringRef* out) {
  if (out == nullptr) return;
  if (in == nullptr) {
    out->size_ = 0;
    return;
  }
  // Read everything needed from the argument before writing the output: the
  // engine may pass one record as both.
  const uint32_t size = in->size_;
  const char* bytes = in->data_;
  out->size_ = 0;  // stays empty if the pool throws
  // The only exception that may leave a UDF: std::bad_alloc from the pool.
  char* buf = ctx->pool->Alloc(size);
  for (uint32_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out->data_ = buf;
  out->size_ = size;
}
CORVANTA_UDF(upper_ascii);
