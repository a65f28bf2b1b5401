// SPDX-License-Identifier: Apache-2.0
// A UDF's C signature in text, as a bridge is given it at run time:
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
//   timestamp  Timestamp*   null for an absent value (host/time_values.h)
//   date       Date*        null for an absent value (host/time_values.h)
//
// The result is always a string written to `out`, the last parameter; the
// first is always the UDFContext*. At most kMaxUdfArguments arguments.

#ifndef CORVANTA_HOST_SIGNATURE_H_
#define CORVANTA_HOST_SIGNATURE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_SIGNATURE_H_
