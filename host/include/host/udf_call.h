// SPDX-License-Identifier: Apache-2.0
// Calling a UDF whose C signature is known only at run time, as an engine
// bridge does: the signature in text, and a call through it.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_CALL_H_
