// The context of a UDF call, and everything a UDF author compiles against.
//
// A UDF is an extern "C" function in a shared library that the engine opens
// with dlopen and resolves by name. String arguments and results travel as
// StringRef records; the result's bytes go into ctx->pool:
//
//   extern "C" void my_udf(corvanta::base::UDFContext* ctx,
//                          corvanta::base::StringRef* arg,
//                          corvanta::base::StringRef* out) {
//     char* buf = ctx->pool->Alloc(arg->size_);   // may throw std::bad_alloc
//     if (arg->size_ != 0) std::memcpy(buf, arg->data_, arg->size_);
//     out->data_ = buf;
//     out->size_ = arg->size_;
//   }
//
// Rules of the call:
// - Argument records and their bytes are lent for the call: read them, never
//   write them, and keep no pointer into them once the call returns.
// - A result's bytes are always a copy in ctx->pool, never a pointer into an
//   argument and never malloc'd: the engine reads them after the call and
//   releases them by resetting the pool.
// - There is no null signal: an output of size 0 means "empty or missing".
// - The only exception that may leave a UDF is std::bad_alloc from the pool.

#ifndef CORVANTA_UDF_CORVANTA_UDF_H_
#define CORVANTA_UDF_CORVANTA_UDF_H_

#include <cstddef>
#include <type_traits>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "base/type.h"

namespace corvanta {
namespace base {

// The version of this interface. Internal linkage: every unit has its own copy
// and no library exports it.
constexpr int CORVANTA_UDF_LIBRARY_VERSION = 1;

struct UDFContext {
  // Receives the bytes of this call's results. The engine owns it and sets it
  // to a live pool for every call, so a UDF uses it without a null test.
  ByteMemoryPool* pool;
  // The engine's own; a UDF neither reads nor writes it.
  void* ptr;
};

static_assert(std::is_standard_layout<UDFContext>::value,
              "the engine builds UDFContext as a plain record");
static_assert(sizeof(UDFContext) == 16, "UDFContext is {pool, ptr}");
static_assert(offsetof(UDFContext, pool) == 0, "pool comes first");
static_assert(offsetof(UDFContext, ptr) == 8, "ptr follows at offset 8");

}  // namespace base
}  // namespace corvanta

#endif  // CORVANTA_UDF_CORVANTA_UDF_H_
