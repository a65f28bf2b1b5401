// list-at: runs a UDF library's list_at on command-line arguments or on input
// lines, loading the library as the engine does.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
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

// Turns a command line into calls of one loaded list_at function and writes the selected elements
// to buffered standard output. Run checks the arguments, loads the library, then hands lists to a
// Selector: one from the arguments, one holding the whole input, or one per input line. The
// Selector wraps each list without copying it and copies the result to Output at once, so a list's
// bytes must stay in place for the call, and the pool is emptied only between batches. Problems
// surface as an error return or as a thrown Failure; either way they end as one message on
// standard error and kBadInput.
constexpr int kFound = 0;
constexpr int kNoElement = 1;
constexpr int kBadInput = 2;

// Part of the contract with scripts: the exit statuses described here have to match the three
// constants above, and the option list has to match the parsing in Run.
constexpr const char kUsage[] =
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

// Reports a failure to the caller of Run: the message for standard error.
struct Failure {
  std::string message;
};

// Renders `text` on one line: control and non-ASCII bytes become \xNN.
std::string Quote(std::string_view text) {
  // The result stays unambiguous because the quote and the backslash are escaped too: a'b becomes
  // 'a\x27b'.
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == '\'') {
      // Five bytes hold the backslash, the x, two hex digits and the terminating NUL.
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

// Returns kBadInput so that callers can write return Fail(...). Line breaks in the message become
// spaces, since text from the library loader or an exception may contain them and the output has
// to stay one line.
int Fail(const std::string& message) {
  std::string line = "list-at: " + message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

// Accepts the whole text or nothing: 12x stops before the x and is rejected, and 2147483648 is
// rejected because it does not fit an int32_t. The caller uses IsInteger to tell these two cases
// apart.
std::optional<int32_t> ParsePosition(std::string_view text) {
  // std::from_chars does not accept a leading plus sign, so one is removed here; a second one is
  // refused below.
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

// Looks only at the form, whatever the size of the number, so that Run can report an out-of-range
// POSITION differently from one that is not a number.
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

// Expands \0 \t \n \\ and \xNN.
std::string Unescape(std::string_view text, const char* what) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash needs a character after it; this check also keeps the ++i below inside the text.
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
        // i is at the x, so the two digits are at i + 1 and i + 2. When fewer than two characters
        // remain, the range is cut at the end of the text and the stop check below fails: \x4
        // throws, while \x41 gives the byte A.
        const char* begin = text.data() + i + 1;
        const char* end =
            i + 3 <= text.size() ? begin + 2 : text.data() + text.size();
        const auto [stop, ec] = std::from_chars(begin, end, value, 16);
        if (ec != std::errc() || stop != begin + 2) {
          throw Failure{std::string(what) +
                        " has a \\x escape without two hex digits"};
        }
        out += static_cast<char>(value);
        // Skips the two digits; the loop's own ++i then steps past the last of them.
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

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The library built beside this program, else the one installed with it.
std::string DefaultLibraryPath() {
  char self[PATH_MAX];
  // readlink does not add a terminating NUL, so the string below is built from the returned
  // length. If the call fails, dir stays the current directory.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    const std::string exe(self, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash);
  }
  const std::string beside = dir + "/" + CORVANTA_LIST_AT_LIBRARY_FILE;
  if (FileExists(beside)) return beside;
  const std::string installed = dir + "/" CORVANTA_LIST_AT_INSTALLED_DIR "/" +
                                CORVANTA_LIST_AT_LIBRARY_FILE;
  // With neither file present, the path beside the program is returned, so the load error names
  // that one.
  return FileExists(installed) ? installed : beside;
}

// Buffered standard output; a failed write is an error, never silent.
class Output {
 public:
  Output() : data_(new char[kCapacity]) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Append(const char* data, size_t size) {
    // size_ never exceeds kCapacity, so the subtraction cannot wrap. Data that does not fit goes
    // out after a flush, which keeps the bytes in order; a piece larger than the whole buffer is
    // then written directly instead of being copied.
    if (size > kCapacity - size_) {
      Flush();
      if (size > kCapacity) {
        Write(data, size);
        return;
      }
    }
    std::memcpy(data_.get() + size_, data, size);
    size_ += size;
  }
  void Append(char c) {
    if (size_ == kCapacity) Flush();
    data_[size_++] = c;
  }
  void AppendHex(const char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(data[i]);
      // High half first: the byte 0x2C is written as 2c.
      Append(kDigits[byte >> 4]);
      Append(kDigits[byte & 15]);
    }
  }
  // Empties the buffer even after a failure, so Append always has room again; the bytes are then
  // dropped and failed() stays true.
  void Flush() {
    Write(data_.get(), size_);
    size_ = 0;
    if (!failed_ && std::fflush(stdout) != 0) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kCapacity = size_t{1} << 20;

  void Write(const char* data, size_t size) {
    // The first failure is sticky: nothing more is written after it, so the output is never
    // continued after a gap.
    if (size == 0 || failed_) return;
    if (std::fwrite(data, 1, size, stdout) != size) failed_ = true;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  bool failed_ = false;
};

// Filled in by Run while it reads the options. --missing is unescaped before the Selector takes
// its reference, and nothing changes afterwards.
struct Settings {
  std::string library_path;
  bool lines = false;
  bool whole_input = false;
  std::string input_path;  // empty: standard input
  bool nul_terminated = false;
  bool escapes = false;
  bool hex = false;
  std::string missing;
};

// Calls list_at for one list; returns whether an element was selected and
// writes it (with the terminator) to `out`.
class Selector {
 public:
  // Copies the delimiter but keeps only a reference to settings, which must outlive the Selector.
  Selector(corvanta::host::ListAtFn list_at, int32_t position,
           std::string_view del, const Settings& settings)
      : list_at_(list_at),
        position_(position),
        del_bytes_(del),
        settings_(settings) {}

  bool Select(std::string_view list, Output* out) {
    corvanta::base::StringRef list_ref;
    // The length is narrowed to 32 bits, so callers must keep lists within kListLimit. Run,
    // RunLines and ReadWhole each check this before the list gets here.
    list_ref.size_ = static_cast<uint32_t>(list.size());
    list_ref.data_ = list.data();
    corvanta::base::StringRef del;
    del.size_ = static_cast<uint32_t>(del_bytes_.size());
    del.data_ = del_bytes_.data();
    // A sentinel that list_at replaces exactly when it selects an element.
    static const char kUnset = 0;
    corvanta::base::StringRef result;
    result.data_ = &kUnset;
    list_at_(&ctx_, &list_ref, position_, &del, &result);
    const char terminator = settings_.nul_terminated ? '\0' : '\n';
    // The pointer is compared rather than the size, so that an empty element still counts as found
    // and prints an empty line. On false nothing has been written, not even the terminator;
    // RunLines then writes the --missing row itself.
    if (result.data_ == &kUnset) return false;
    if (settings_.hex) {
      out->AppendHex(result.data_, result.size_);
    } else {
      out->Append(result.data_, result.size_);
    }
    out->Append(terminator);
    return true;
  }

  // Ends a batch: the results have been copied to the output.
  void ResetPool() { pool_.Reset(); }

 private:
  corvanta::host::ListAtFn list_at_;
  int32_t position_;
  std::string del_bytes_;
  const Settings& settings_;
  // Declared before ctx_, which holds its address, so the pool is constructed first and destroyed
  // last.
  corvanta::base::ByteMemoryPool pool_{0};
  corvanta::base::UDFContext ctx_{&pool_, nullptr};
};

class Input {
 public:
  explicit Input(const std::string& path) {
    if (path.empty()) {
      file_ = stdin;
    } else {
      file_ = std::fopen(path.c_str(), "rb");
      // Throwing from the constructor means the destructor does not run, which is right here as
      // there is no file to close.
      if (file_ == nullptr) {
        throw Failure{"cannot open " + Quote(path) + ": " +
                      std::strerror(errno)};
      }
      owned_ = true;
    }
    name_ = path.empty() ? "standard input" : Quote(path);
  }
  ~Input() {
    // Standard input is borrowed, so only a file opened by the constructor is closed.
    if (owned_) std::fclose(file_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Up to `size` bytes into `data`; 0 at the end of the input.
  size_t Read(char* data, size_t size) {
    // A short count is not treated as an error: the bytes that arrived are returned, and a read
    // error is raised by a call that gets none. A return of 0 therefore means a clean end of
    // input.
    const size_t n = std::fread(data, 1, size, file_);
    if (n == 0 && std::ferror(file_)) {
      throw Failure{"cannot read " + name_ + ": " + std::strerror(errno)};
    }
    return n;
  }

 private:
  std::FILE* file_;
  bool owned_ = false;
  std::string name_;
};

constexpr size_t kListLimit = UINT32_MAX;

// Each line of the input is a list. Reads in blocks; a line longer than a
// block grows the buffer to hold it. Returns whether any line had the element.
bool RunLines(Selector* selector, Input* input, const Settings& settings,
              Output* out) {
  constexpr size_t kBlock = size_t{1} << 20;
  const char terminator = settings.nul_terminated ? '\0' : '\n';
  std::vector<char> buffer(kBlock);
  size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  bool any = false;
  bool at_end = false;
  while (!at_end) {
    // Keeps at least half a block free for the read. With 600,000 bytes held in a 1,048,576-byte
    // buffer, 448,576 are free, less than 524,288, so the buffer doubles. Without this a full
    // buffer would ask for 0 bytes, and the 0 returned would be taken for the end of the input. It
    // must come before the pointers below are taken, as a resize can move the data.
    if (buffer.size() - held < kBlock / 2) buffer.resize(buffer.size() * 2);
    const size_t n = input->Read(buffer.data() + held, buffer.size() - held);
    // The end is known only from a read that returns nothing, so the loop body runs once more with
    // just the held bytes. That last pass handles a final line without a terminator.
    at_end = n == 0;
    const size_t filled = held + n;
    const char* p = buffer.data();
    const char* end = p + filled;
    while (p < end) {
      const auto* eol =
          static_cast<const char*>(std::memchr(p, terminator, end - p));
      if (eol == nullptr) {
        // More input may complete this line, so it is kept for the next round instead of being
        // passed on in part.
        if (!at_end) break;
        eol = end;  // a last line without a terminator
      }
      if (static_cast<size_t>(eol - p) > kListLimit) {
        throw Failure{"a line is longer than 2^32 - 1 bytes"};
      }
      if (selector->Select(std::string_view(p, eol - p), out)) {
        any = true;
      } else {
        // The replacement text is written as given, also with --hex, and does not count as a found
        // element.
        out->Append(settings.missing.data(), settings.missing.size());
        out->Append(terminator);
      }
      // An unterminated last line ends at end itself, and stepping over a terminator there would
      // go past the data.
      p = eol == end ? end : eol + 1;
    }
    // Has to wait until the block's results are in the output buffer, since they may lie in the
    // pool. Resetting per block keeps the pool from growing with the whole input.
    selector->ResetPool();
    // Moves the unfinished line to the front. After reading a,b\nc,d the 3 bytes c,d are held, and
    // the next read continues right behind them. The two areas can overlap, hence memmove.
    held = static_cast<size_t>(end - p);
    std::memmove(buffer.data(), p, held);
    // Once output has failed, reading on is pointless; Run sees the same flag and reports the
    // error.
    if (out->failed()) return any;
  }
  return any;
}

// The whole input is one list.
std::string ReadWhole(Input* input) {
  std::string data;
  std::vector<char> block(size_t{1} << 20);
  for (size_t n; (n = input->Read(block.data(), block.size())) != 0;) {
    // Checked before appending, so data never grows beyond the length that Select can pass on.
    if (data.size() + n > kListLimit) {
      throw Failure{
          "the input is longer than 2^32 - 1 bytes, the largest list"};
    }
    data.append(block.data(), n);
  }
  return data;
}

int Run(int argc, char** argv) {
  Settings settings;
  std::vector<std::string_view> positional;
  bool options_done = false;
  // Takes i by reference and moves it onto the value, so the loop does not read the value as an
  // argument of its own.
  auto needs_value = [&](int& i, std::string_view name) -> std::string {
    if (i + 1 == argc)
      throw Failure{"option " + std::string(name) + " needs a value"};
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options end at the first positional argument, so in x,y -1 , the -1 is a POSITION and not an
    // unknown option. A lone - or an empty argument is positional as well, which allows - as a
    // delimiter.
    if (options_done || !positional.empty() || arg.size() < 2 ||
        arg.front() != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      // Help ends the run at once, without looking at later arguments or loading a library.
      // Flushing here lets a failed write change the exit status.
      return std::fflush(stdout) == 0 && !std::ferror(stdout)
                 ? kFound
                 : Fail("cannot write to standard output");
    } else if (arg == "--library") {
      if (i + 1 == argc) return Fail("option --library needs a PATH");
      settings.library_path = argv[++i];
    } else if (arg.substr(0, 10) == "--library=") {
      settings.library_path = std::string(arg.substr(10));
    } else if (arg == "--lines") {
      settings.lines = true;
    } else if (arg == "--stdin") {
      settings.whole_input = true;
    } else if (arg == "--input") {
      settings.input_path = needs_value(i, arg);
      if (settings.input_path.empty())
        return Fail("option --input needs a FILE");
      // Naming a file implies that the list comes from input. Combined with --lines both flags are
      // set, and lines is tested first below.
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
      return Fail("unknown option " + Quote(arg) +
                  " (put -- before a LIST that starts with '-'; see --help)");
    }
  }

  const bool from_input = settings.lines || settings.whole_input;
  std::vector<const char*> names = {"LIST", "POSITION", "DELIMITER"};
  // With input there is no LIST argument, so two positional arguments are expected instead of
  // three. The names serve both as the expected count and as the wording of the error messages.
  if (from_input) names.erase(names.begin());
  if (positional.size() < names.size()) {
    return Fail(std::string("missing argument ") + names[positional.size()] +
                kShortUsage);
  }
  if (positional.size() > names.size()) {
    return Fail("too many arguments: " + Quote(positional[names.size()]) +
                kShortUsage);
  }
  // POSITION is second to last in both forms: index 1 of three arguments, index 0 of two. The
  // counts are known to match by now, so back() is the DELIMITER.
  const std::string_view position_text = positional[names.size() - 2];
  const std::optional<int32_t> position = ParsePosition(position_text);
  if (!position) {
    if (IsInteger(position_text)) {
      return Fail("POSITION " + Quote(position_text) +
                  " is outside the 32-bit range -2147483648..2147483647");
    }
    return Fail("POSITION " + Quote(position_text) + " is not an integer");
  }
  std::string del(positional.back());
  std::string list = from_input ? std::string() : std::string(positional[0]);
  // Escapes are expanded only in command-line text. Lists read from input are used byte for byte;
  // list is still empty here in that case.
  if (settings.escapes) {
    del = Unescape(del, "DELIMITER");
    list = Unescape(list, "LIST");
    settings.missing = Unescape(settings.missing, "--missing TEXT");
  }
  if (list.size() > kListLimit || del.size() > kListLimit) {
    return Fail("LIST and DELIMITER are limited to 2^32 - 1 bytes");
  }

  // Reached only with valid arguments, so usage errors are reported without loading any library
  // code.
  if (settings.library_path.empty())
    settings.library_path = DefaultLibraryPath();
  std::string error;
  std::optional<corvanta::host::UdfLibrary> library =
      corvanta::host::UdfLibrary::Open(settings.library_path, &error);
  if (!library) {
    return Fail("cannot load library " + Quote(settings.library_path) + ": " +
                error);
  }
  const corvanta::host::ListAtFn list_at = library->ListAt(&error);
  if (list_at == nullptr) {
    return Fail("library " + Quote(settings.library_path) +
                " has no list_at function: " + error);
  }

  // Declared after library and therefore destroyed before it, so the function pointer is not kept
  // longer than the library it came from.
  Selector selector(list_at, *position, del, settings);
  // If reading throws later on, unwinding destroys out, which flushes the rows finished so far
  // before main prints the message.
  Output out;
  bool found;
  if (settings.lines) {
    Input input(settings.input_path);
    found = RunLines(&selector, &input, settings, &out);
  } else {
    if (settings.whole_input) {
      Input input(settings.input_path);
      list = ReadWhole(&input);
    }
    found = selector.Select(list, &out);
  }
  // Flushed here and not left to the destructor, because the last bytes may fail to be written and
  // that has to show in the exit status.
  out.Flush();
  if (out.failed()) return Fail("cannot write to standard output");
  return found ? kFound : kNoElement;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    // Failure does not derive from std::exception, so it needs its own handler. std::bad_alloc
    // does, and has to be caught before the general case to get its own message.
    return Fail(failure.message);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
