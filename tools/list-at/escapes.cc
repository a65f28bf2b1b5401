// SPDX-License-Identifier: Apache-2.0
#include "escapes.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "failure.h"

namespace list_at_tool {

// Works byte by byte, so a two-byte UTF-8 character gives two escapes: é becomes '\xC3\xA9'. With
// the quotes taken off, Unescape turns the result back into the same bytes.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Where plain char is signed, byte 0xC3 would reach %02X as a negative int and print as
    // FFFFFFC3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == '\'') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

std::string Unescape(std::string_view text, const char* what) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Keeps the read of text[++i] below inside the view.
    if (i + 1 == text.size())
      throw Failure{std::string(what) + " ends in a lone backslash"};
    const char c = text[++i];
    switch (c) {
      case '0':
        out += '\0';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        unsigned value = 0;
        const char* begin = text.data() + i + 1;
        // i is at the x, so both digits are there when i + 3 <= size; otherwise the range stops at
        // the end of the text.
        const char* end =
            i + 3 <= text.size() ? begin + 2 : text.data() + text.size();
        const auto [stop, ec] = std::from_chars(begin, end, value, 16);
        // Checking stop refuses a single digit: \x4g parses as 4 but stops one character early.
        if (ec != std::errc() || stop != begin + 2) {
          throw Failure{std::string(what) +
                        " has a \\x escape without two hex digits"};
        }
        out += static_cast<char>(value);
        i += 2;
        break;
      }
      default:
        throw Failure{std::string(what) + " has an unknown escape " +
                      Quote(std::string("\\") + c)};
    }
  }
  return out;
}

}  // namespace list_at_tool
