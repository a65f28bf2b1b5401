// SPDX-License-Identifier: Apache-2.0
#include "host/bound_udf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "base/type.h"
#include "udf_thunks.h"

namespace corvanta {
namespace host {
namespace {

// The thunk of the signature `kinds[0, count)`.
thunks::ThunkFn ResolveThunk(const ArgKind* kinds, size_t count) {
  if (count == 0) return &thunks::Caller<std::index_sequence<>>::Thunk;
  switch (kinds[0]) {
    case ArgKind::kString:
      return thunks::ResolveString(kinds + 1, count - 1);
    case ArgKind::kInt32:
      return thunks::ResolveInt32(kinds + 1, count - 1);
    case ArgKind::kInt64:
      return thunks::ResolveInt64(kinds + 1, count - 1);
    case ArgKind::kTimestamp:
      return thunks::ResolveTimestamp(kinds + 1, count - 1);
    case ArgKind::kDate:
      return thunks::ResolveDate(kinds + 1, count - 1);
  }
  return nullptr;
}

// Plain storage for one argument's record: StringRef's destructor is the
// engine's, out of line, and does nothing worth a call per argument;
// Timestamp and Date have none to run.
struct alignas(base::StringRef) alignas(base::Timestamp) alignas(
    base::Date) Record {
  unsigned char bytes[std::max(
      {sizeof(base::StringRef), sizeof(base::Timestamp), sizeof(base::Date)})];
};

// The common signatures' calls: each argument's record made by code for its
// kind, and the UDF called through its exact C type.
template <ArgKind K>
struct CType;
template <>
struct CType<ArgKind::kString> {
  using type = base::StringRef*;
};
template <>
struct CType<ArgKind::kInt32> {
  using type = int32_t;
};
template <>
struct CType<ArgKind::kInt64> {
  using type = int64_t;
};

template <ArgKind K, size_t I>
typename CType<K>::type Place(const UdfValue& arg, DirectRecords* records) {
  if constexpr (K == ArgKind::kString) {
    if (arg.null) return nullptr;
    auto* string = new (records->bytes[I]) base::StringRef;
    string->size_ = arg.size;
    string->data_ = arg.data;
    return string;
  } else {
    (void)records;
    return static_cast<typename CType<K>::type>(arg.integer);
  }
}

template <typename Indices, ArgKind... K>
struct DirectCall;
template <size_t... I, ArgKind... K>
struct DirectCall<std::index_sequence<I...>, K...> {
  static void Call(void* function, base::UDFContext* ctx, const UdfValue* args,
                   DirectRecords* records, base::StringRef* out) {
    using Fn = void (*)(base::UDFContext*, typename CType<K>::type...,
                        base::StringRef*);
    reinterpret_cast<Fn>(function)(ctx, Place<K, I>(args[I], records)..., out);
  }
};

template <ArgKind... K>
constexpr auto kDirect =
    &DirectCall<std::make_index_sequence<sizeof...(K)>, K...>::Call;

using DirectFn = void (*)(void* function, base::UDFContext* ctx,
                          const UdfValue* args, DirectRecords* records,
                          base::StringRef* out);

// The direct call of `signature`, if it is one of the common ones: strings
// and integers, up to three arguments (list_at's among them); null
// otherwise.
DirectFn ResolveDirect(const Signature& signature) {
  using K = ArgKind;
  constexpr K S = K::kString, I = K::kInt32, L = K::kInt64;
  struct Entry {
    size_t arity;
    K kinds[3];
    DirectFn call;
  };
  static constexpr Entry kTable[] = {
      {1, {S}, kDirect<S>},
      {2, {S, S}, kDirect<S, S>},
      {2, {S, I}, kDirect<S, I>},
      {2, {S, L}, kDirect<S, L>},
      {3, {S, S, S}, kDirect<S, S, S>},
      {3, {S, I, S}, kDirect<S, I, S>},
      {3, {S, S, I}, kDirect<S, S, I>},
      {3, {S, I, I}, kDirect<S, I, I>},
  };
  const std::vector<K>& kinds = signature.args;
  for (const Entry& entry : kTable) {
    if (entry.arity == kinds.size() &&
        std::equal(kinds.begin(), kinds.end(), entry.kinds)) {
      return entry.call;
    }
  }
  return nullptr;
}

// Sets the one member of params[i] that the kind of argument i reads, with
// the record it points at, if any, in storage[i].
void PlaceParameters(const Signature& signature, const UdfValue* args,
                     Record* storage, UdfParameter* params) {
  for (size_t i = 0; i < signature.args.size(); ++i) {
    switch (signature.args[i]) {
      case ArgKind::kString: {
        params[i].string = nullptr;
        if (args[i].null) break;  // a null StringRef*
        auto* string = new (storage[i].bytes) base::StringRef;
        string->size_ = args[i].size;
        string->data_ = args[i].data;
        params[i].string = string;
        break;
      }
      case ArgKind::kTimestamp: {
        params[i].timestamp = nullptr;
        if (args[i].null) break;  // a null Timestamp*
        // The field as given: the constructor would clamp.
        auto* timestamp = new (storage[i].bytes) base::Timestamp;
        timestamp->ts_ = args[i].integer;
        params[i].timestamp = timestamp;
        break;
      }
      case ArgKind::kDate:
        params[i].date = nullptr;
        if (args[i].null) break;  // a null Date*
        params[i].date = new (storage[i].bytes)
            base::Date(static_cast<int32_t>(args[i].integer));
        break;
      case ArgKind::kInt32:
      case ArgKind::kInt64:
        params[i].integer = args[i].integer;
        break;
    }
  }
}

// kError with `message`, cut to fit and always NUL-terminated: a bridge
// copies result->error as a C string.
void SetError(UdfResult* result, const char* message) {
  result->status = UdfResult::Status::kError;
  std::strncpy(result->error, message, sizeof result->error - 1);
  result->error[sizeof result->error - 1] = '\0';
}

}  // namespace

RawUdfCall::RawUdfCall(void* function, const Signature& signature)
    : function_(function),
      thunk_(ResolveThunk(signature.args.data(), signature.args.size())),
      arity_(signature.args.size()) {}

BoundUdf::BoundUdf(std::shared_ptr<const UdfLibrary> library,
                   std::string symbol, const Signature& signature,
                   void* function)
    : library_(std::move(library)),
      symbol_(std::move(symbol)),
      signature_(signature),
      function_(function),
      thunk_(ResolveThunk(signature.args.data(), signature.args.size())),
      direct_(ResolveDirect(signature)) {}

std::optional<BoundUdf> BoundUdf::Bind(
    std::shared_ptr<const UdfLibrary> library, const std::string& symbol,
    const Signature& signature, std::string* error) {
  std::string why;
  void* function = library->Symbol(symbol.c_str(), &why);
  if (function == nullptr) {
    *error = "no function '" + symbol + "' in " + library->path() + ": " + why;
    return std::nullopt;
  }
  return BoundUdf(std::move(library), symbol, signature, function);
}

const char BoundUdf::kUnset = 0;

void BoundUdf::InvokeThroughThunk(base::ByteMemoryPool* pool,
                                  const UdfValue* args,
                                  UdfResult* result) const noexcept {
  Record storage[kMaxUdfArguments];
  // Left uninitialised: each argument's one member is set. Clearing the
  // whole array (a string store of 160 bytes) was the largest part of a
  // call's own time in a profile of a PostgreSQL query.
  UdfParameter params[kMaxUdfArguments];
  Record out_record;
  auto* out = new (out_record.bytes) base::StringRef;
  out->data_ = &kUnset;
  base::UDFContext ctx{pool, nullptr};
  try {
    PlaceParameters(signature_, args, storage, params);
    thunk_(function_, &ctx, params, out);
  } catch (...) {
    Failed(result);
    return;
  }
  Classify(*out, result);
}

void BoundUdf::Failed(UdfResult* result) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    result->status = UdfResult::Status::kOutOfMemory;
  } catch (const std::exception& e) {
    SetError(result, e.what());
  } catch (...) {
    SetError(result, "the UDF threw an exception");
  }
}

void BoundUdf::BytesAtNull(uint32_t size, UdfResult* result) noexcept {
  result->status = UdfResult::Status::kError;
  std::snprintf(result->error, sizeof result->error,
                "the UDF gave %u bytes at a null pointer", size);
}

}  // namespace host
}  // namespace corvanta
