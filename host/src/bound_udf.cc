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
      thunk_(ResolveThunk(signature.args.data(), signature.args.size())) {}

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

void BoundUdf::Invoke(base::ByteMemoryPool* pool, const UdfValue* args,
                      UdfResult* result) const noexcept {
  Record storage[kMaxUdfArguments + 1];
  // Left uninitialised: each argument's one member is set. Clearing the
  // whole array (a string store of 160 bytes) was the largest part of a
  // call's own time in a profile of a PostgreSQL query.
  UdfParameter params[kMaxUdfArguments];
  PlaceParameters(signature_, args, storage, params);
  // A sentinel the UDF replaces exactly when it produces a value.
  static const char kUnset = 0;
  auto* out = new (storage[kMaxUdfArguments].bytes) base::StringRef;
  out->data_ = &kUnset;
  base::UDFContext ctx{pool, nullptr};
  try {
    thunk_(function_, &ctx, params, out);
  } catch (const std::bad_alloc&) {
    result->status = UdfResult::Status::kOutOfMemory;
    return;
  } catch (const std::exception& e) {
    SetError(result, e.what());
    return;
  } catch (...) {
    SetError(result, "the UDF threw an exception");
    return;
  }
  if (out->data_ == &kUnset) {
    result->status = UdfResult::Status::kNoValue;
    return;
  }
  if (out->data_ == nullptr && out->size_ != 0) {
    result->status = UdfResult::Status::kError;
    std::snprintf(result->error, sizeof result->error,
                  "the UDF gave %u bytes at a null pointer", out->size_);
    return;
  }
  result->status = UdfResult::Status::kValue;
  // Never a null pointer for a value: engines read that as no value.
  result->data = out->size_ == 0 ? "" : out->data_;
  result->size = out->size_;
}

}  // namespace host
}  // namespace corvanta
