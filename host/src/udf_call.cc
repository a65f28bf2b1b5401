// SPDX-License-Identifier: Apache-2.0
#include "host/udf_call.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta {
namespace host {
namespace {

template <typename T>
T Get(const UdfArg& arg);
template <>
base::StringRef* Get<base::StringRef*>(const UdfArg& arg) {
  return arg.string;
}
template <>
int32_t Get<int32_t>(const UdfArg& arg) {
  return static_cast<int32_t>(arg.integer);
}
template <>
int64_t Get<int64_t>(const UdfArg& arg) {
  return arg.integer;
}

// Calls `function` as void(UDFContext*, Args..., StringRef*): the exact C
// type the signature names, so the call is well-defined.
template <typename... Args, size_t... I>
void CallAs(void* function, base::UDFContext* ctx, const UdfArg* args,
            base::StringRef* out, std::index_sequence<I...>) {
  using Fn = void (*)(base::UDFContext*, Args..., base::StringRef*);
  reinterpret_cast<Fn>(function)(ctx, Get<Args>(args[I])..., out);
}

template <typename... Args>
void Thunk(void* function, base::UDFContext* ctx, const UdfArg* args,
           base::StringRef* out) {
  CallAs<Args...>(function, ctx, args, out, std::index_sequence_for<Args...>());
}

using ThunkFn = void (*)(void*, base::UDFContext*, const UdfArg*,
                         base::StringRef*);

// The thunk for the kinds still to place, after the types Args... already
// placed: one instance per signature up to kMaxUdfArguments arguments.
template <typename... Args>
ThunkFn Resolve(const ArgKind* kinds, size_t remaining) {
  if (remaining == 0) return &Thunk<Args...>;
  if constexpr (sizeof...(Args) < kMaxUdfArguments) {
    switch (kinds[0]) {
      case ArgKind::kString:
        return Resolve<Args..., base::StringRef*>(kinds + 1, remaining - 1);
      case ArgKind::kInt32:
        return Resolve<Args..., int32_t>(kinds + 1, remaining - 1);
      case ArgKind::kInt64:
        return Resolve<Args..., int64_t>(kinds + 1, remaining - 1);
    }
  }
  return nullptr;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

const char* KindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::kString:
      return "string";
    case ArgKind::kInt32:
      return "int32";
    case ArgKind::kInt64:
      return "int64";
  }
  return "?";
}

std::optional<Signature> ParseSignature(std::string_view text,
                                        std::string* error) {
  size_t at = 0;
  auto skip_spaces = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  auto word = [&] {
    skip_spaces();
    const size_t start = at;
    while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') ||
                                (text[at] >= '0' && text[at] <= '9'))) {
      ++at;
    }
    return text.substr(start, at - start);
  };
  auto fail = [&](const std::string& why) -> std::optional<Signature> {
    *error = "bad signature '" + std::string(text) + "': " + why +
             " (expected string(KIND, ...) with KIND string, int32 or int64)";
    return std::nullopt;
  };

  if (word() != "string") return fail("the result must be string");
  skip_spaces();
  if (at == text.size() || text[at] != '(') return fail("no '('");
  ++at;
  Signature signature;
  skip_spaces();
  if (at < text.size() && text[at] == ')') {
    ++at;
  } else {
    for (;;) {
      const std::string_view kind = word();
      if (kind == "string") {
        signature.args.push_back(ArgKind::kString);
      } else if (kind == "int32") {
        signature.args.push_back(ArgKind::kInt32);
      } else if (kind == "int64") {
        signature.args.push_back(ArgKind::kInt64);
      } else {
        return fail(kind.empty() ? "an argument kind is missing"
                                 : "unknown kind '" + std::string(kind) + "'");
      }
      skip_spaces();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == ')') {
        ++at;
        break;
      }
      return fail("expected ',' or ')'");
    }
  }
  skip_spaces();
  if (at != text.size()) return fail("text after ')'");
  if (signature.args.size() > kMaxUdfArguments) {
    return fail("more than " + std::to_string(kMaxUdfArguments) + " arguments");
  }
  return signature;
}

std::string ToString(const Signature& signature) {
  std::string text = "string(";
  for (size_t i = 0; i < signature.args.size(); ++i) {
    if (i != 0) text += ", ";
    text += KindName(signature.args[i]);
  }
  return text + ")";
}

UdfCall::UdfCall(void* function, const Signature& signature)
    : function_(function),
      thunk_(Resolve<>(signature.args.data(), signature.args.size())),
      arity_(signature.args.size()) {}

}  // namespace host
}  // namespace corvanta
