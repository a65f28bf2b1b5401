// SPDX-License-Identifier: Apache-2.0
// The thunks behind BoundUdf: for every signature, a function that calls the
// UDF through the exact C type the signature names.
//
// The exact type is the point. Every pointer kind (StringRef*, Timestamp*,
// Date*) is passed alike in the SysV x86-64 ABI, as are the integers, so one
// thunk per arity would work on this machine; but calling a function through
// a pointer to another function type is undefined behaviour in C++ (and in
// C), whatever the ABI does, and a checker such as clang's
// -fsanitize=function reports it. So there is one thunk per signature: with
// five kinds and up to five arguments, 1 + 5 + ... + 5^5 = 3906 of them.
//
// In one unit, g++ -O3 took 11 s over them, nearly all of it in code
// generation, so they are split by the first argument's kind into five units
// (udf_thunks_<kind>.cc) that parallel jobs build at once. Each thunk is about
// 40 bytes of code; with their unwind tables (a UDF's exception passes
// through them) the five units hold about 400 KB.

#ifndef CORVANTA_HOST_SRC_UDF_THUNKS_H_
#define CORVANTA_HOST_SRC_UDF_THUNKS_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/string_ref.h"
#include "base/type.h"
#include "host/bound_udf.h"
#include "host/raw_call.h"
#include "host/signature.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

namespace thunks {

using ThunkFn = void (*)(void* function, base::UDFContext* ctx,
                         const UdfParameter* params, base::StringRef* out);

// The thunk of the signature whose first kind the name says and whose other
// kinds are rest[0, count), each in its own unit.
ThunkFn ResolveString(const ArgKind* rest, size_t count);
ThunkFn ResolveInt32(const ArgKind* rest, size_t count);
ThunkFn ResolveInt64(const ArgKind* rest, size_t count);
ThunkFn ResolveTimestamp(const ArgKind* rest, size_t count);
ThunkFn ResolveDate(const ArgKind* rest, size_t count);

template <typename T>
T Get(const UdfParameter& param);
template <>
inline base::StringRef* Get<base::StringRef*>(const UdfParameter& param) {
  return param.string;
}
template <>
inline base::Timestamp* Get<base::Timestamp*>(const UdfParameter& param) {
  return param.timestamp;
}
template <>
inline base::Date* Get<base::Date*>(const UdfParameter& param) {
  return param.date;
}
template <>
inline int32_t Get<int32_t>(const UdfParameter& param) {
  return static_cast<int32_t>(param.integer);
}
template <>
inline int64_t Get<int64_t>(const UdfParameter& param) {
  return param.integer;
}

// Calls `function` as void(UDFContext*, Args..., StringRef*): the exact C
// type the signature names, so the call is well-defined. One function per
// signature (the indices come from the class's parameters, not from a helper
// of their own), since there are thousands.
template <typename Indices, typename... Args>
struct Caller;
template <size_t... I, typename... Args>
struct Caller<std::index_sequence<I...>, Args...> {
  static void Thunk(void* function, base::UDFContext* ctx,
                    const UdfParameter* params, base::StringRef* out) {
    using Fn = void (*)(base::UDFContext*, Args..., base::StringRef*);
    reinterpret_cast<Fn>(function)(ctx, Get<Args>(params[I])..., out);
  }
};

// The thunk for the kinds still to place, after the types Args... already
// placed: one instance per signature up to kMaxUdfArguments arguments.
template <typename... Args>
ThunkFn Resolve(const ArgKind* kinds, size_t remaining) {
  if (remaining == 0) {
    return &Caller<std::index_sequence_for<Args...>, Args...>::Thunk;
  }
  if constexpr (sizeof...(Args) < kMaxUdfArguments) {
    switch (kinds[0]) {
      case ArgKind::kString:
        return Resolve<Args..., base::StringRef*>(kinds + 1, remaining - 1);
      case ArgKind::kInt32:
        return Resolve<Args..., int32_t>(kinds + 1, remaining - 1);
      case ArgKind::kInt64:
        return Resolve<Args..., int64_t>(kinds + 1, remaining - 1);
      case ArgKind::kTimestamp:
        return Resolve<Args..., base::Timestamp*>(kinds + 1, remaining - 1);
      case ArgKind::kDate:
        return Resolve<Args..., base::Date*>(kinds + 1, remaining - 1);
    }
  }
  return nullptr;
}

}  // namespace thunks
}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_SRC_UDF_THUNKS_H_
