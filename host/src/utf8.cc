// SPDX-License-Identifier: Apache-2.0
#include "host/utf8.h"

#include <cstdint>

namespace corvanta {
namespace host {
namespace {

// The least code point a sequence of each length may carry: anything below
// is an overlong form.
constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

std::optional<size_t> InvalidUtf8(const char* text, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return i;
    }
    if (size - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (code < kMinimum[length]) return i;
    if (code >= 0xD800 && code <= 0xDFFF) return i;
    if (code > 0x10FFFF) return i;
    i += length;
  }
  return std::nullopt;
}

}  // namespace host
}  // namespace corvanta
