// SPDX-License-Identifier: Apache-2.0
#include "host/signature.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {
namespace host {
namespace {

// Converts between signature text such as "string(int32, date)" and a Signature holding the
// argument kinds; the result kind is always string and is not stored. ParseSignature moves one
// position, `at`, through the text by small lambdas that share it, and ToString writes the form
// that ParseSignature reads back.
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
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Spaces, tabs and newlines may stand between any two tokens, and kinds are matched exactly, in
// lower case. On failure *error quotes the whole text; on success it is left alone.
std::optional<Signature> ParseSignature(std::string_view text,
                                        std::string* error) {
  size_t at = 0;
  auto skip_spaces = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  // Returns an empty view, leaving `at` on the offending character, when no word starts there; at
  // the end of the text it is empty too.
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
    // A comma always leads to another kind, so "string(int32,)" fails with a missing kind, while
    // "string()" was accepted above as no arguments.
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
  // Counted after the whole text is read, so a syntax error is reported ahead of too many
  // arguments. UdfCall and Invoke size their work by this limit.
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

}  // namespace host
}  // namespace corvanta
