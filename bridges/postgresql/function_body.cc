// SPDX-License-Identifier: Apache-2.0
#include "function_body.h"

#include <cstdio>
#include <cstring>

namespace corvanta::postgresql {

namespace {

constexpr const char* kKeys[] = {"library=", "symbol=", "signature="};
constexpr int kLines = 3;

}  // namespace

bool SplitFunctionBody(char* body, FunctionBody* out, char* error,
                       size_t error_size) noexcept {
  const char* values[kLines] = {};
  char* ends[kLines - 1] = {};
  char* line = body;
  for (int i = 0; i < kLines; ++i) {
    const size_t key_size = std::strlen(kKeys[i]);
    char* end = std::strchr(line, '\n');
    const size_t size =
        end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    const char* problem = nullptr;
    if (i == kLines - 1 && end != nullptr) {
      problem = "goes on after its third line";
    } else if (i < kLines - 1 && end == nullptr) {
      problem = "has fewer than three lines";
    } else if (std::memchr(line, '\r', size) != nullptr) {
      problem = "holds a carriage return (the lines end with \\n alone)";
    } else if (size < key_size || std::strncmp(line, kKeys[i], key_size)) {
      std::snprintf(error, error_size,
                    "line %d of the body does not start with \"%s\"; the "
                    "body is the three lines library=<path>, symbol=<name> "
                    "and signature=<signature>",
                    i + 1, kKeys[i]);
      return false;
    } else if (size == key_size) {
      std::snprintf(error, error_size,
                    "line %d of the body gives no value "
                    "after \"%s\"",
                    i + 1, kKeys[i]);
      return false;
    }
    if (problem != nullptr) {
      std::snprintf(error, error_size,
                    "the body %s; it is the three lines library=<path>, "
                    "symbol=<name> and signature=<signature>",
                    problem);
      return false;
    }
    values[i] = line + key_size;
    if (end != nullptr) {
      ends[i] = end;
      line = end + 1;
    }
  }
  for (char* end : ends) *end = '\0';
  out->library = values[0];
  out->symbol = values[1];
  out->signature = values[2];
  return true;
}

}  // namespace corvanta::postgresql
