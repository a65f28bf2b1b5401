// SPDX-License-Identifier: Apache-2.0
// The engine's side of StringRef: the members the interface header declares
// and leaves to the engine.

#include "base/string_ref.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvanta {
namespace base {

namespace {

// Throws rather than letting the cast wrap: a length of 2^32 + 5 would otherwise be stored as 5.
uint32_t CheckedSize(size_t size) {
  if (size > UINT32_MAX) {
    throw std::length_error(
        "StringRef cannot refer to more than 2^32 - 1 bytes");
  }
  return static_cast<uint32_t>(size);
}

}  // namespace

StringRef::StringRef(std::nullptr_t) : size_(0), data_(nullptr) {}

// A null pointer must not reach strlen, so it gets size 0 and IsNull() stays true. Otherwise the
// size ends before the first NUL.
StringRef::StringRef(const char* ptr)
    : size_(ptr == nullptr ? 0 : CheckedSize(std::strlen(ptr))), data_(ptr) {}

StringRef::StringRef(uint32_t size, const char* ptr)
    : size_(size), data_(ptr) {}

// Borrows the string's buffer, so `str` must outlive this object and stay unmodified. Embedded
// NULs count towards the size.
StringRef::StringRef(const std::string& str)
    : size_(CheckedSize(str.size())), data_(str.data()) {}

StringRef::~StringRef() = default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
// Looks at the pointer alone: an empty string at a non-null address is not null.
const bool StringRef::IsNull() const { return data_ == nullptr; }
#pragma GCC diagnostic pop

std::string StringRef::DebugString() const {
  std::string result = "StringRef(size=" + std::to_string(size_) + ", \"";
  for (uint32_t i = 0; i < size_; ++i) {
    // Unsigned, so that byte 0xFF stays 255; a negative char would widen to eight hex digits
    // below.
    const auto byte = static_cast<unsigned char>(data_[i]);
    switch (byte) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          result += static_cast<char>(byte);
        } else {
          // Room for four characters and the NUL: byte 7 becomes \x07.
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
          result += escaped;
        }
    }
  }
  result += "\")";
  return result;
}

}  // namespace base
}  // namespace corvanta
