// SPDX-License-Identifier: Apache-2.0
// BoundUdf binds a library's symbol to a signature (host/signature.h) and
// calls it the way every engine bridge must: no exception escapes, and "no
// value" is told apart from an empty one.
//
//   std::string error;
//   auto signature = ParseSignature("string(string, int32)", &error);
//   auto udf = BoundUdf::Bind(library, "f", *signature, &error);
//   UdfValue args[2] = {{"a,b", 3, false, 0}, {nullptr, 0, false, 2}};
//   UdfResult result;
//   udf->Invoke(&pool, args, &result);

#ifndef CORVANTA_HOST_BOUND_UDF_H_
#define CORVANTA_HOST_BOUND_UDF_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/signature.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

// One argument as an engine hands it over: bytes (kString) or an integer
// (kInt32, kInt64; the caller checks an int32's range), or a time value's
// field in `integer` (kTimestamp: ts_, kDate: date_; the caller checks that
// it lies in the ranges of host/time_values.h, and BoundUdf passes it as it
// is). Trivially destructible, so that an engine that leaves a frame by
// longjmp loses nothing.
struct UdfValue {
  const char* data = nullptr;  // kString: the bytes, null when `null`
  uint32_t size = 0;
  // kString, kTimestamp, kDate: an absent value, passed as a null pointer.
  bool null = true;
  int64_t integer = 0;
};

// What a call gave. Only the fields of its status are set: on the fast path
// nothing else is written.
struct UdfResult {
  enum class Status : uint8_t { kValue, kNoValue, kOutOfMemory, kError };
  Status status;
  const char* data;  // kValue: `size` bytes in the pool (never null)
  uint32_t size;
  char error[256];  // kError: what the UDF threw, NUL-terminated, cut short
};

// One argument as the UDF's C parameter receives it (host/src).
struct UdfParameter;

// Storage for the string records of a call of up to three arguments, laid
// out by BoundUdf's direct calls.
struct DirectRecords {
  alignas(base::StringRef) unsigned char bytes[3][sizeof(base::StringRef)];
};

// A UDF's symbol bound to its signature, keeping its library loaded.
class BoundUdf {
 public:
  // Resolves `symbol` in `library` as a function of `signature`; nothing,
  // with the reason in *error, when the library lacks it.
  static std::optional<BoundUdf> Bind(std::shared_ptr<const UdfLibrary> library,
                                      const std::string& symbol,
                                      const Signature& signature,
                                      std::string* error);

  // Calls the UDF with args[0, arity()) and a context on `pool`. Never
  // throws: std::bad_alloc is kOutOfMemory, any other exception kError. A
  // result whose data pointer the UDF left alone is kNoValue, one it set is
  // kValue (0 bytes included, at a null pointer too). Allocates nothing
  // itself.
  // Inline for the signatures with a direct call, so that a bridge's row
  // calls the UDF through one call of its own.
  void Invoke(base::ByteMemoryPool* pool, const UdfValue* args,
              UdfResult* result) const noexcept {
    if (direct_ == nullptr) {
      InvokeThroughThunk(pool, args, result);
      return;
    }
    DirectRecords records;
    alignas(base::StringRef) unsigned char out_record[sizeof(base::StringRef)];
    // Plain storage: StringRef's destructor is the engine's, out of line, and
    // does nothing worth a call.
    auto* out = new (out_record) base::StringRef;
    // A sentinel the UDF replaces exactly when it produces a value.
    out->data_ = &kUnset;
    base::UDFContext ctx{pool, nullptr};
    try {
      direct_(function_, &ctx, args, &records, out);
    } catch (...) {
      Failed(result);
      return;
    }
    Classify(*out, result);
  }

  size_t arity() const { return signature_.args.size(); }
  const Signature& signature() const { return signature_; }
  const std::string& symbol() const { return symbol_; }
  const UdfLibrary& library() const { return *library_; }

 private:
  // Calls `function` through the exact C type of the signature.
  using Thunk = void (*)(void* function, base::UDFContext* ctx,
                         const UdfParameter* params, base::StringRef* out);
  // The same for the common signatures, with the records made from `args`
  // in `records` by code for that signature alone: no per-argument dispatch
  // on the row's path.
  using Direct = void (*)(void* function, base::UDFContext* ctx,
                          const UdfValue* args, DirectRecords* records,
                          base::StringRef* out);

  // Invoke for a signature without a direct call.
  void InvokeThroughThunk(base::ByteMemoryPool* pool, const UdfValue* args,
                          UdfResult* result) const noexcept;
  // The outcome of the exception being handled: kOutOfMemory or kError.
  static void Failed(UdfResult* result) noexcept;
  // The outcome the UDF left in `out`, by the rules of Invoke.
  static void Classify(const base::StringRef& out, UdfResult* result) noexcept {
    if (out.data_ == &kUnset) {
      result->status = UdfResult::Status::kNoValue;
    } else if (out.data_ == nullptr && out.size_ != 0) {
      BytesAtNull(out.size_, result);
    } else {
      result->status = UdfResult::Status::kValue;
      // Never a null pointer for a value: engines read that as no value.
      result->data = out.size_ == 0 ? "" : out.data_;
      result->size = out.size_;
    }
  }
  static void BytesAtNull(uint32_t size, UdfResult* result) noexcept;
  static const char kUnset;

  BoundUdf(std::shared_ptr<const UdfLibrary> library, std::string symbol,
           const Signature& signature, void* function);

  std::shared_ptr<const UdfLibrary> library_;
  std::string symbol_;
  Signature signature_;
  void* function_;
  Thunk thunk_;
  Direct direct_;  // null for a signature without one
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_BOUND_UDF_H_
