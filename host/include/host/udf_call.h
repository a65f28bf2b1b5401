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
// punctuation, where a kind is `string` (a StringRef*, null for an absent
// value), `int32` (int32_t) or `int64` (int64_t). The result is always a
// string written to `out`, the last parameter; the first is always the
// UDFContext*. At most kMaxUdfArguments arguments.

#ifndef CORVANTA_HOST_UDF_CALL_H_
#define CORVANTA_HOST_UDF_CALL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

enum class ArgKind { kString, kInt32, kInt64 };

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

// One argument of a call: `string` for kString (may be null), `integer` for
// kInt32 and kInt64 (the caller checks an int32's range before the call).
struct UdfArg {
  base::StringRef* string = nullptr;
  int64_t integer = 0;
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
// (kInt32, kInt64; the caller checks an int32's range). Trivially
// destructible, so that an engine that leaves a frame by longjmp loses
// nothing.
struct UdfValue {
  const char* data = nullptr;  // kString: the bytes, null when `null`
  uint32_t size = 0;
  bool null = true;  // kString: an absent value, passed as a null StringRef*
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
