#include "options.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "escapes.h"
#include "failure.h"

namespace list_at_tool {

const char kUsage[] =
    "Usage: list-at [OPTIONS] [--] LIST POSITION DELIMITER\n"
    "       list-at [OPTIONS] --lines [--input FILE] POSITION DELIMITER\n"
    "       list-at [OPTIONS] (--stdin | --input FILE) POSITION DELIMITER\n"
    "\n"
    "Prints the element of LIST at the zero-based POSITION, where LIST is "
    "split\n"
    "at every occurrence of DELIMITER (any bytes, several allowed) found left "
    "to\n"
    "right. Empty elements count: 'a,,b' has the three elements 'a', '' and "
    "'b'.\n"
    "POSITION is a 32-bit integer; a negative one means 2^32 + POSITION, "
    "which\n"
    "only lists of more than 2^31 elements have. With an empty DELIMITER "
    "every\n"
    "position selects the empty element.\n"
    "\n"
    "Input:\n"
    "  --lines         each line of the input is a list: prints one line per\n"
    "                  input line, like cut -d DELIMITER -f POSITION+1\n"
    "  --stdin         the whole standard input is one list\n"
    "  --input FILE    read FILE instead of standard input (one list, or "
    "lines\n"
    "                  with --lines)\n"
    "  -z              lines end in NUL instead of newline, on input and "
    "output\n"
    "  -e              LIST, DELIMITER and --missing TEXT take the escapes \\0 "
    "\\t\n"
    "                  \\n \\\\ and \\xNN\n"
    "\n"
    "Output:\n"
    "  --missing TEXT  with --lines, print TEXT for a line without the "
    "element\n"
    "                  (default: an empty line), so rows stay aligned\n"
    "  --hex           print the element's bytes as hex\n"
    "\n"
    "  --library PATH  load list_at from the UDF library at PATH instead of "
    "the\n"
    "                  one installed with this program\n"
    "  --              end of options, for a LIST that starts with '-'\n"
    "  -h, --help      show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the element was written, with a newline (an empty element prints an\n"
    "     empty line); with --lines, at least one line had the element\n"
    "  1  there is no element at POSITION (no line had it, with --lines);\n"
    "     nothing but --missing lines is written\n"
    "  2  bad arguments or input, or the library does not load or lacks\n"
    "     list_at; a one-line message goes to standard error\n"
    "\n"
    "Examples:\n"
    "  $ list-at x,y,z 1 ,\n"
    "  y\n"
    "  $ printf 'a::b\\nc\\n' | list-at --lines --missing - 1 ::\n"
    "  b\n"
    "  -\n";

constexpr const char kShortUsage[] =
    " (usage: list-at [OPTIONS] LIST POSITION DELIMITER; see --help)";

namespace {

std::optional<int32_t> ParsePosition(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool IsInteger(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Command ParseArguments(int argc, char** argv) {
  Command command;
  Settings& settings = command.settings;
  std::vector<std::string_view> positional;
  bool options_done = false;
  auto needs_value = [&](int& i, std::string_view name) -> std::string {
    if (i + 1 == argc)
      throw Failure{"option " + std::string(name) + " needs a value"};
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || !positional.empty() || arg.size() < 2 ||
        arg.front() != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      command.help = true;
      return command;
    } else if (arg == "--library") {
      if (i + 1 == argc) throw Failure{"option --library needs a PATH"};
      settings.library_path = argv[++i];
    } else if (arg.substr(0, 10) == "--library=") {
      settings.library_path = std::string(arg.substr(10));
    } else if (arg == "--lines") {
      settings.lines = true;
    } else if (arg == "--stdin") {
      settings.whole_input = true;
    } else if (arg == "--input") {
      settings.input_path = needs_value(i, arg);
      if (settings.input_path.empty()) {
        throw Failure{"option --input needs a FILE"};
      }
      settings.whole_input = true;
    } else if (arg == "--missing") {
      settings.missing = needs_value(i, arg);
    } else if (arg == "-z") {
      settings.nul_terminated = true;
    } else if (arg == "-e") {
      settings.escapes = true;
    } else if (arg == "--hex") {
      settings.hex = true;
    } else {
      throw Failure{"unknown option " + Quote(arg) +
                    " (put -- before a LIST that starts with '-'; see --help)"};
    }
  }

  const bool from_input = settings.lines || settings.whole_input;
  std::vector<const char*> names = {"LIST", "POSITION", "DELIMITER"};
  if (from_input) names.erase(names.begin());
  if (positional.size() < names.size()) {
    throw Failure{std::string("missing argument ") + names[positional.size()] +
                  kShortUsage};
  }
  if (positional.size() > names.size()) {
    throw Failure{"too many arguments: " + Quote(positional[names.size()]) +
                  kShortUsage};
  }
  const std::string_view position_text = positional[names.size() - 2];
  const std::optional<int32_t> position = ParsePosition(position_text);
  if (!position) {
    if (IsInteger(position_text)) {
      throw Failure{"POSITION " + Quote(position_text) +
                    " is outside the 32-bit range -2147483648..2147483647"};
    }
    throw Failure{"POSITION " + Quote(position_text) + " is not an integer"};
  }
  command.position = *position;
  std::string& del = command.delimiter;
  std::string& list = command.list;
  del = std::string(positional.back());
  list = from_input ? std::string() : std::string(positional[0]);
  if (settings.escapes) {
    del = Unescape(del, "DELIMITER");
    list = Unescape(list, "LIST");
    settings.missing = Unescape(settings.missing, "--missing TEXT");
  }
  if (list.size() > kListLimit || del.size() > kListLimit) {
    throw Failure{"LIST and DELIMITER are limited to 2^32 - 1 bytes"};
  }
  return command;
}

}  // namespace list_at_tool
