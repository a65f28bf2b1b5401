// SPDX-License-Identifier: Apache-2.0
// The context of a UDF call, and everything a UDF author compiles against.
//
// A UDF is an extern "C" function in a shared library that the engine opens
// with dlopen and resolves by name. String arguments and results travel as
// StringRef records; the result's bytes go into ctx->pool:
//
//   extern "C" void my_udf(corvanta::base::UDFContext* ctx,
//                          corvanta::base::StringRef* arg,
//                          corvanta::base::StringRef* out) {
//     if (out == nullptr) return;
//     if (arg == nullptr) {            // absent argument: no value (size 0,
//       out->size_ = 0;                // data_ left alone), which the SQL
//       return;                        // bridges give as NULL (rule 5)
//     }
//     const uint32_t size = arg->size_;  // read every argument first:
//     const char* bytes = arg->data_;    // `out` may be the same record
//     char* buf = ctx->pool->Alloc(size);   // may throw std::bad_alloc
//     if (size != 0) std::memcpy(buf, bytes, size);
//     out->data_ = buf;
//     out->size_ = size;
//   }
//
// The rules of every call:
// 1. Any argument pointer, `out` included, may be null; a UDF checks each one
//    before use. A StringRef of size 0 may carry a null or dangling data_.
// 2. Argument records and their bytes are lent for the call: read them, never
//    write them, and keep no pointer into them once the call returns.
// 3. `out` may be the very record passed as an argument: read the arguments
//    you need before writing `out`.
// 4. A result's bytes are always a copy in ctx->pool, never a pointer into an
//    argument, a static or a malloc'd block: the engine reads them after the
//    call and releases them by resetting the pool. ctx and ctx->pool are
//    live for every call; ctx->ptr is the engine's own.
// 5. There is no null signal: an output of size 0 means "empty or missing";
//    the two differ only in out->data_, which a UDF documents if it matters.
// 6. No state is kept between calls: no statics that change, no caches, no
//    globals. Each call sees only its arguments and its pool.
// 7. Calls run at the same time on different threads, each with a pool of
//    its own; a pool has no lock and serves one call at a time.
// 8. The only exception that may leave a UDF is std::bad_alloc from the pool
//    (or from a std::string it builds); catch everything else inside.

#ifndef CORVANTA_UDF_CORVANTA_UDF_H_
#define CORVANTA_UDF_CORVANTA_UDF_H_

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Corvanta UDF headers need C++17 or later (-std=c++17)"
#endif

#include <cstddef>
#include <type_traits>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "base/type.h"

// Default visibility for every member, whatever -fvisibility a UDF library
// builds with: both sides' copies must stay bindable.
#pragma GCC visibility push(default)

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

#pragma GCC visibility pop

#endif  // CORVANTA_UDF_CORVANTA_UDF_H_
