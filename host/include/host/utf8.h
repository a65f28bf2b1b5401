// SPDX-License-Identifier: Apache-2.0
// UTF-8 as an engine's text type takes it: what a bridge checks a UDF's text
// result against before the engine stores it.

#ifndef CORVANTA_HOST_UTF8_H_
#define CORVANTA_HOST_UTF8_H_

#include <cstddef>
#include <optional>

namespace corvanta {
namespace host {

// Where `text` stops being UTF-8: the offset of the first byte that starts
// no valid character, or nothing. Refused: stray continuation bytes, lead
// bytes no character has (0xF8 and up), sequences cut short, overlong
// forms, the surrogates U+D800 to U+DFFF, and code points past U+10FFFF.
// NUL is a character.
std::optional<size_t> InvalidUtf8(const char* text, size_t size);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UTF8_H_
