// SPDX-License-Identifier: Apache-2.0
#include "host/udf_call.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/mem_pool.h"
#include "base/string_ref.h"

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

std::optional<std::string> LibraryPathProblem(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return "the library path contains a NUL byte";
  }
  if (path.find('/') == std::string_view::npos) {
    return "'" + std::string(path) + "' is not a path (give ./" +
           std::string(path) + " for a file here)";
  }
  return std::nullopt;
}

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
  const size_t n = signature_.args.size();
  // The records live in plain storage: StringRef's destructor is the
  // engine's, out of line, and does nothing worth a call per argument.
  alignas(base::StringRef) unsigned char storage[kMaxUdfArguments + 1]
                                                [sizeof(base::StringRef)];
  UdfArg call_args[kMaxUdfArguments];
  for (size_t i = 0; i < n; ++i) {
    if (signature_.args[i] == ArgKind::kString) {
      if (args[i].null) continue;  // a null StringRef*
      auto* string = new (storage[i]) base::StringRef;
      string->size_ = args[i].size;
      string->data_ = args[i].data;
      call_args[i].string = string;
    } else {
      call_args[i].integer = args[i].integer;
    }
  }
  // A sentinel the UDF replaces exactly when it produces a value.
  static const char kUnset = 0;
  auto* out = new (storage[kMaxUdfArguments]) base::StringRef;
  out->data_ = &kUnset;
  base::UDFContext ctx{pool, nullptr};
  try {
    call_(&ctx, call_args, out);
  } catch (const std::bad_alloc&) {
    result->status = UdfResult::Status::kOutOfMemory;
    return;
  } catch (const std::exception& e) {
    result->status = UdfResult::Status::kError;
    std::strncpy(result->error, e.what(), sizeof result->error - 1);
    result->error[sizeof result->error - 1] = '\0';
    return;
  } catch (...) {
    result->status = UdfResult::Status::kError;
    std::strncpy(result->error, "the UDF threw an exception",
                 sizeof result->error);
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
