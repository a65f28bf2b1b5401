// SPDX-License-Identifier: Apache-2.0
// Bytes on the command line and in messages: the -e escapes, and quoting for
// one-line messages.

#ifndef CORVANTA_TOOLS_LIST_AT_ESCAPES_H_
#define CORVANTA_TOOLS_LIST_AT_ESCAPES_H_

#include <string>
#include <string_view>

namespace list_at_tool {

// Renders `text` on one line, in single quotes: control and non-ASCII bytes,
// backslash and quote become \xNN.
std::string Quote(std::string_view text);

// Expands \0 \t \n \\ and \xNN; throws Failure naming `what` otherwise.
std::string Unescape(std::string_view text, const char* what);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_ESCAPES_H_
