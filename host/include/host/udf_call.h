// SPDX-License-Identifier: Apache-2.0
// Calling a UDF whose C signature is known only at run time, as an engine
// bridge does: the signature in text, a call through it, and BoundUdf, which
// binds a library's symbol to a signature and calls it the way every bridge
// must (no exception escapes; "no value" told apart from an empty one).
//
//   string(string, int32, string)   <->   extern "C" void f(UDFContext* ctx,
//                                           StringRef* a, int32_t b,
//                                           StringRef* c, StringRef* out);
//
// Grammar: `string(` [kind {`,` kind}] `)`, spaces allowed around the
// punctuation, where a kind is
//
//   string     StringRef*   null for an absent value
//   int32      int32_t
//   int64      int64_t
//   timestamp  Timestamp*   null for an absent value
//   date       Date*        null for an absent value
//
// The result is always a string written to `out`, the last parameter; the
// first is always the UDFContext*. At most kMaxUdfArguments arguments.
//
// What this host puts in the time values, which base/type.h leaves to the
// engine:
// - Timestamp::ts_ counts microseconds since 1970-01-01 00:00:00 UTC, and is
//   never negative: 0 to INT64_MAX, 1970-01-01 00:00:00 to
//   294247-01-10 04:00:54.775807. (The header's constructor and operators
//   never make a negative value, so a UDF may take every timestamp it
//   computes with them for a valid one.) A time without a zone, such as SQL's
//   `timestamp`, is read as UTC: its wall-clock fields are kept, no zone is
//   applied.
// - Date::date_ is the header's own packing, year * 10000 + month * 100 +
//   day, of a valid Gregorian date of years 1 to 9999; never the invalid date
//   0.
// Values outside those ranges never reach a UDF: a bridge refuses them with
// an error naming the argument.

#ifndef CORVANTA_HOST_UDF_CALL_H_
#define CORVANTA_HOST_UDF_CALL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/type.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

enum class ArgKind { kString, kInt32, kInt64, kTimestamp, kDate };

constexpr size_t kMaxUdfArguments = 5;

struct Signature {
  std::vector<ArgKind> args;
};

// Parses `text`; on failure returns nothing and says why in *error.
std::optional<Signature> ParseSignature(std::string_view text,
                                        std::string* error);
// The canonical text: "string(string, int32)".
std::string ToString(const Signature& signature);
const char* KindName(ArgKind kind);

// The range of a timestamp's ts_ (see above).
constexpr int64_t kMinTimestamp = 0;
constexpr int64_t kMaxTimestamp = INT64_MAX;
// The dates a Date holds, as days since 1970-01-01: 0001-01-01 and
// 9999-12-31.
constexpr int64_t kMinUnixDay = -719162;
constexpr int64_t kMaxUnixDay = 2932896;

// The packed date (Date::date_) of the day `days` after 1970-01-01 (before
// it, when negative), in the proleptic Gregorian calendar; nothing outside
// kMinUnixDay..kMaxUnixDay.
std::optional<int32_t> DateFromUnixDays(int64_t days);
// The packed date of ISO 8601 text `YYYY-MM-DD` (exactly that: ten
// characters, a valid date of years 0001 to 9999); nothing otherwise.
std::optional<int32_t> ParseIsoDate(std::string_view text);

// One argument of a call: `string`, `timestamp` or `date` for its kind (each
// may be null), `integer` for kInt32 and kInt64 (the caller checks an int32's
// range before the call).
//
// No member has a default: a call sets the one member each argument's kind
// reads, and leaves the rest alone (UdfArg{} clears them all).
struct UdfArg {
  base::StringRef* string;
  base::Timestamp* timestamp;
  base::Date* date;
  int64_t integer;
};

// A UDF's address bound to its signature.
class UdfCall {
 public:
  UdfCall(void* function, const Signature& signature);

  // Calls the UDF with args[0, arity()). Whatever the UDF throws propagates.
  void operator()(base::UDFContext* ctx, const UdfArg* args,
                  base::StringRef* out) const {
    thunk_(function_, ctx, args, out);
  }

  size_t arity() const { return arity_; }

 private:
  using Thunk = void (*)(void* function, base::UDFContext* ctx,
                         const UdfArg* args, base::StringRef* out);
  void* function_;
  Thunk thunk_;
  size_t arity_;
};

// The rule every bridge applies to a library path it is given: a path names a
// file; a bare name (no '/') would be looked up on the dynamic loader's search
// path and could load an unrelated library, and a NUL byte would cut the path
// short. Returns why `path` is refused, or nothing.
std::optional<std::string> LibraryPathProblem(std::string_view path);

// One argument as an engine hands it over: bytes (kString) or an integer
// (kInt32, kInt64; the caller checks an int32's range), or a time value's
// field in `integer` (kTimestamp: ts_, kDate: date_; the caller checks that
// it lies in the ranges above, and BoundUdf passes it as it is). Trivially
// destructible, so that an engine that leaves a frame by longjmp loses
// nothing.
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
  // kValue (0 bytes included). Allocates nothing itself.
  void Invoke(base::ByteMemoryPool* pool, const UdfValue* args,
              UdfResult* result) const noexcept;

  size_t arity() const { return signature_.args.size(); }
  const Signature& signature() const { return signature_; }
  const std::string& symbol() const { return symbol_; }
  const UdfLibrary& library() const { return *library_; }

 private:
  BoundUdf(std::shared_ptr<const UdfLibrary> library, std::string symbol,
           const Signature& signature, void* function)
      : library_(std::move(library)),
        symbol_(std::move(symbol)),
        signature_(signature),
        call_(function, signature) {}

  std::shared_ptr<const UdfLibrary> library_;
  std::string symbol_;
  Signature signature_;
  UdfCall call_;
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_CALL_H_
