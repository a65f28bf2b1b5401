// SPDX-License-Identifier: Apache-2.0
#include "host/udf_call.h"

#include <algorithm>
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
    case ArgKind::kTimestamp:
      return "timestamp";
    case ArgKind::kDate:
      return "date";
  }
  return "?";
}

std::optional<int32_t> DateFromUnixDays(int64_t days) {
  if (days < kMinUnixDay || days > kMaxUnixDay) return std::nullopt;
  // Counted in eras of 400 years (146097 days) from 0000-03-01, so that a
  // leap day ends its year: 719468 days before 1970-01-01. The range check
  // keeps every step far inside int64_t, and z positive.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t day_of_era = z - era * 146097;  // 0 to 146096
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;  // 0 to 399
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month =
      shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<int32_t>(year * 10000 + month * 100 + day);
}

std::optional<int32_t> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int32_t fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, ends[3] = {4, 7, 10};
  for (size_t f = 0; f < 3; ++f) {
    for (size_t at = starts[f]; at < ends[f]; ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (text[at] - '0');
    }
  }
  // The header's constructor decides validity: 0 for no date.
  const base::Date date(fields[0], fields[1], fields[2]);
  if (date.date_ == 0) return std::nullopt;
  return date.date_;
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
    // Any letter or digit makes a word, so that 'Date' is named as an
    // unknown kind (kinds are lower case) rather than as a missing one.
    while (at < text.size() &&
           ((text[at] >= 'a' && text[at] <= 'z') ||
            (text[at] >= 'A' && text[at] <= 'Z') ||
            (text[at] >= '0' && text[at] <= '9') || text[at] == '_')) {
      ++at;
    }
    return text.substr(start, at - start);
  };
  auto fail = [&](const std::string& why) -> std::optional<Signature> {
    *error = "bad signature '" + std::string(text) + "': " + why +
             " (expected string(KIND, ...) with KIND string, int32, int64, "
             "timestamp or date)";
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
      } else if (kind == "timestamp") {
        signature.args.push_back(ArgKind::kTimestamp);
      } else if (kind == "date") {
        signature.args.push_back(ArgKind::kDate);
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
      thunk_(ResolveThunk(signature.args.data(), signature.args.size())),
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
  // engine's, out of line, and does nothing worth a call per argument;
  // Timestamp and Date have none to run.
  struct alignas(base::StringRef) alignas(base::Timestamp) alignas(base::Date)
      Record {
    unsigned char
        bytes[std::max({sizeof(base::StringRef), sizeof(base::Timestamp),
                        sizeof(base::Date)})];
  };
  Record storage[kMaxUdfArguments + 1];
  // Left uninitialised: each argument's one member is set below. Clearing
  // the whole array (a string store of 160 bytes) was the largest part of a
  // call's own time in a profile of a PostgreSQL query.
  UdfArg call_args[kMaxUdfArguments];
  for (size_t i = 0; i < n; ++i) {
    switch (signature_.args[i]) {
      case ArgKind::kString: {
        call_args[i].string = nullptr;
        if (args[i].null) break;  // a null StringRef*
        auto* string = new (storage[i].bytes) base::StringRef;
        string->size_ = args[i].size;
        string->data_ = args[i].data;
        call_args[i].string = string;
        break;
      }
      case ArgKind::kTimestamp: {
        call_args[i].timestamp = nullptr;
        if (args[i].null) break;  // a null Timestamp*
        // The field as given: the constructor would clamp.
        auto* timestamp = new (storage[i].bytes) base::Timestamp;
        timestamp->ts_ = args[i].integer;
        call_args[i].timestamp = timestamp;
        break;
      }
      case ArgKind::kDate:
        call_args[i].date = nullptr;
        if (args[i].null) break;  // a null Date*
        call_args[i].date = new (storage[i].bytes)
            base::Date(static_cast<int32_t>(args[i].integer));
        break;
      case ArgKind::kInt32:
      case ArgKind::kInt64:
        call_args[i].integer = args[i].integer;
        break;
    }
  }
  // A sentinel the UDF replaces exactly when it produces a value.
  static const char kUnset = 0;
  auto* out = new (storage[kMaxUdfArguments].bytes) base::StringRef;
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
