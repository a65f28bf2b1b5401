// list-at: runs a UDF library's list_at on command-line arguments, loading the
// library as the engine does.

#include <limits.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace {

constexpr int kFound = 0;
constexpr int kNoElement = 1;
constexpr int kBadInput = 2;

constexpr const char kUsage[] =
    "Usage: list-at [--library PATH] [--] LIST POSITION DELIMITER\n"
    "\n"
    "Prints the element of LIST at the zero-based POSITION, where LIST is split\n"
    "at every occurrence of DELIMITER (any bytes, several allowed) found left to\n"
    "right. Empty elements count: 'a,,b' has the three elements 'a', '' and 'b'.\n"
    "POSITION is a 32-bit integer; a negative one means 2^32 + POSITION, which\n"
    "only lists of more than 2^31 elements have. With an empty DELIMITER every\n"
    "position selects the empty element.\n"
    "\n"
    "  --library PATH  load list_at from the UDF library at PATH instead of the\n"
    "                  one installed beside this program\n"
    "  --              end of options, for a LIST that starts with '-'\n"
    "  -h, --help      show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the element's bytes and a newline were written (an empty element\n"
    "     prints an empty line)\n"
    "  1  LIST has no element at POSITION; nothing is written\n"
    "  2  bad arguments, or the library does not load or lacks list_at; a\n"
    "     one-line message goes to standard error\n"
    "\n"
    "Example:\n"
    "  $ list-at x,y,z 1 ,\n"
    "  y\n";

// Renders `text` on one line: control and non-ASCII bytes become \xNN.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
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

int Fail(const std::string& message) {
  std::string line = "list-at: " + message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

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

std::string DefaultLibraryPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    const std::string exe(self, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash);
  }
  return dir + "/" + CORVANTA_LIST_AT_LIBRARY_FILE;
}

int Run(int argc, char** argv) {
  std::string library_path;
  std::vector<std::string_view> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || !positional.empty() || arg.size() < 2 ||
        arg.front() != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout)
                 ? kFound
                 : Fail("cannot write to standard output");
    } else if (arg == "--library") {
      if (i + 1 == argc) return Fail("option --library needs a PATH");
      library_path = argv[++i];
    } else if (arg.substr(0, 10) == "--library=") {
      library_path = std::string(arg.substr(10));
    } else {
      return Fail("unknown option " + Quote(arg) +
                  " (put -- before a LIST that starts with '-'; see --help)");
    }
  }

  static constexpr const char* kNames[] = {"LIST", "POSITION", "DELIMITER"};
  if (positional.size() < 3) {
    return Fail(std::string("missing argument ") + kNames[positional.size()] +
                " (usage: list-at [--library PATH] LIST POSITION DELIMITER)");
  }
  if (positional.size() > 3) {
    return Fail("too many arguments: " + Quote(positional[3]) +
                " (usage: list-at [--library PATH] LIST POSITION DELIMITER)");
  }
  const std::optional<int32_t> position = ParsePosition(positional[1]);
  if (!position) {
    if (IsInteger(positional[1])) {
      return Fail("POSITION " + Quote(positional[1]) +
                  " is outside the 32-bit range -2147483648..2147483647");
    }
    return Fail("POSITION " + Quote(positional[1]) + " is not an integer");
  }
  if (positional[0].size() > UINT32_MAX || positional[2].size() > UINT32_MAX) {
    return Fail("LIST and DELIMITER are limited to 2^32 - 1 bytes");
  }

  if (library_path.empty()) library_path = DefaultLibraryPath();
  std::string error;
  std::optional<corvanta::host::UdfLibrary> library =
      corvanta::host::UdfLibrary::Open(library_path, &error);
  if (!library) {
    return Fail("cannot load library " + Quote(library_path) + ": " + error);
  }
  const corvanta::host::ListAtFn list_at = library->ListAt(&error);
  if (list_at == nullptr) {
    return Fail("library " + Quote(library_path) +
                " has no list_at function: " + error);
  }

  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  corvanta::base::StringRef list;
  list.size_ = static_cast<uint32_t>(positional[0].size());
  list.data_ = positional[0].data();
  corvanta::base::StringRef del;
  del.size_ = static_cast<uint32_t>(positional[2].size());
  del.data_ = positional[2].data();
  // A sentinel that list_at replaces exactly when it selects an element.
  static const char kUnset = 0;
  corvanta::base::StringRef out;
  out.data_ = &kUnset;
  list_at(&ctx, &list, *position, &del, &out);
  if (out.data_ == &kUnset) return kNoElement;

  if (std::fwrite(out.data_, 1, out.size_, stdout) != out.size_ ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
    return Fail("cannot write to standard output");
  }
  return kFound;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
