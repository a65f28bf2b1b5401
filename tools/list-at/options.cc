// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "escapes.h"
#include "failure.h"

namespace list_at_tool {

// Turns argv into a Command, or throws Failure with a one-line message. ParseArguments drives it:
// argv is copied with its negative numbers hidden, getopt_long reads the options and moves the
// operands behind them, the mode is chosen from the flags, and the operands are then assigned by
// that mode. Escapes are expanded after that, and the checks on the texts come last because they
// judge the expanded bytes. The option loop works through getopt's globals: optarg holds the
// current value and optind ends at the first operand, so operands can be collected only once the
// loop has finished. Help and version leave early, before operands are looked at.
const char kUsage[] =
    "Usage: list-at [OPTIONS] [--] LIST POSITION DELIMITER\n"
    "       list-at [OPTIONS] (--stdin | --input FILE) POSITION DELIMITER\n"
    "       list-at [OPTIONS] --lines POSITIONS DELIMITER [FILE...]\n"
    "\n"
    "Prints the element of LIST at the zero-based POSITION, where LIST is\n"
    "split at every occurrence of DELIMITER (any bytes, several allowed)\n"
    "found left to right. Empty elements count: 'a,,b' has the three elements\n"
    "'a', '' and 'b'. POSITION is a 32-bit integer; a negative one means\n"
    "2^32 + POSITION, which only lists of more than 2^31 elements have. With\n"
    "an empty DELIMITER every position selects the empty element.\n"
    "\n"
    "Input:\n"
    "  --lines          each line of the input is a list: prints one line per\n"
    "                   input line, like cut -d DELIMITER -f POSITIONS+1; "
    "reads\n"
    "                   the FILEs in order, '-' or none for standard input\n"
    "  --stdin          the whole standard input is one list\n"
    "  --input=FILE     read FILE (one list; with --lines, like a FILE "
    "operand)\n"
    "  -z, --null       lines end in NUL instead of newline, in and out\n"
    "  -e, --escapes    LIST, DELIMITER and the texts take the escapes \\0 "
    "\\t\n"
    "                   \\n \\\\ and \\xNN\n"
    "\n"
    "With --lines:\n"
    "  POSITIONS        a comma-separated list of positions and ranges, "
    "printed\n"
    "                   in the order given: 0,2  1-3  2- (to the last "
    "element)\n"
    "  --from-end       positions count back from the last element (0 is\n"
    "                   the last); a range runs right to left: 0-2 of\n"
    "                   a,b,c,d prints d,c,b\n"
    "  --output-delimiter=TEXT\n"
    "                   joins the selected elements (default: DELIMITER)\n"
    "  --missing=TEXT   stands for an element a line lacks (default: empty), "
    "so\n"
    "                   rows stay aligned\n"
    "  -s, --only-delimited\n"
    "                   as cut -s: leave out lines without DELIMITER, and a\n"
    "                   position a line lacks (unless --missing is given);\n"
    "                   without it such a line is one element: position 0\n"
    "                   prints it, any other the --missing text (cut -f\n"
    "                   prints it whole for every field)\n"
    "  -j, --threads=N  scan a regular FILE with N threads (default 1, 0: one "
    "per\n"
    "                   CPU); the output is the same, in input order\n"
    "\n"
    "Output:\n"
    "  --hex            print the elements' bytes as hex\n"
    "\n"
    "  --library=PATH   call list_at of the UDF library at PATH (a name "
    "without\n"
    "                   '/' means ./NAME) instead of the one installed with "
    "this\n"
    "                   program (or, with --lines, the built-in search)\n"
    "  --               end of options, for a LIST that starts with '-'\n"
    "  -h, --help       show this help\n"
    "      --version    show the version\n"
    "\n"
    "Exit status:\n"
    "  0  the element was written, with a newline (an empty element prints an\n"
    "     empty line); with --lines, at least one line had an element\n"
    "  1  there is no element at POSITION (no line had one, with --lines,\n"
    "     which also says so on standard error), or, with --lines, a FILE\n"
    "     could not be read (it is reported and skipped, the others read)\n"
    "  2  bad arguments or input, or the library does not load or lacks\n"
    "     list_at; a one-line message goes to standard error\n"
    "\n"
    "Examples:\n"
    "  $ list-at x,y,z 1 ,\n"
    "  y\n"
    "  $ printf 'a::b::c\\nd\\n' | list-at --lines --missing=- 2,0 ::\n"
    "  c::a\n"
    "  -::d\n"
    "  $ list-at --lines --from-end 0 , data.csv     # the last field\n";

namespace {

constexpr const char kListUsage[] =
    "usage: list-at [OPTIONS] LIST POSITION DELIMITER";
constexpr const char kWholeUsage[] =
    "usage: list-at [OPTIONS] (--stdin | --input FILE) POSITION DELIMITER";
constexpr const char kLinesUsage[] =
    "usage: list-at [OPTIONS] --lines POSITIONS DELIMITER [FILE...]";

// The switch has no default, so the return after it serves just a value outside the three
// enumerators and keeps control from running off the end.
const char* UsageOf(Mode mode) {
  switch (mode) {
    case Mode::kList:
      return kListUsage;
    case Mode::kWhole:
      return kWholeUsage;
    case Mode::kLines:
      return kLinesUsage;
  }
  return kListUsage;
}

// Being noreturn is part of the contract: ParsePosition ends in a call to this without a return
// value, and ParseIndex dereferences its optional after one. It must therefore leave by throwing
// on every path.
[[noreturn]] void Fail(Mode mode, const std::string& message) {
  throw Failure{message + " (" + UsageOf(mode) + "; see --help)"};
}

bool IsDigits(std::string_view text) {
  // Empty text is not a number. Callers that strip a sign first rely on this to refuse a lone "-"
  // or "+".
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal int32, with at most one sign ('+' or '-') and digits only.
std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!IsDigits(text)) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so the int64 cannot overflow however long the text is. The bound
    // is one above INT32_MAX because the sign is applied later: "-2147483648" reaches 2147483648
    // here, passes, and becomes INT32_MIN.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Catches the one magnitude the loop lets through too far: "2147483648" without a minus sign.
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Parses first and looks for the reason only on failure, so that the message can tell two cases
// apart: "3000000000" is all digits and is reported as out of range, while "1x" or "-" is reported
// as not an integer.
int32_t ParsePosition(Mode mode, std::string_view text) {
  if (std::optional<int32_t> value = ParseInt32(text)) return *value;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (IsDigits(digits)) {
    Fail(mode, "POSITION " + Quote(text) +
                   " is outside the 32-bit range -2147483648..2147483647");
  }
  Fail(mode, "POSITION " + Quote(text) + " is not an integer");
}

// Parses one end of a range. `text` is the part to read and `item` the whole item, which the
// message quotes: for "1-x" the text is "x" but the user sees "1-x".
uint32_t ParseIndex(std::string_view item, std::string_view text) {
  std::optional<int32_t> value;
  // ParseInt32 would accept a sign, so the digits are checked first; this refuses "+1-3". Overflow
  // leaves `value` empty too and ends in the same message.
  if (IsDigits(text)) value = ParseInt32(text);
  if (!value) {
    Fail(Mode::kLines, "position " + Quote(item) +
                           " is not N, N-M or N- with N, M from 0 to "
                           "2147483647");
  }
  return static_cast<uint32_t>(*value);
}

// POSITIONS: items separated by commas; a single item may be negative (the
// UDF's meaning), a range is N-M or N-.
std::vector<PositionItem> ParsePositions(std::string_view text) {
  std::vector<PositionItem> items;
  if (text.empty()) Fail(Mode::kLines, "POSITIONS is empty");
  size_t start = 0;
  // `start` may equal the size, after a trailing comma. For "1," the second round starts at 2,
  // finds an empty item and reports it; with `<` the comma would be dropped silently.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos
                                               : comma - start);
    PositionItem parsed;
    if (item.empty()) Fail(Mode::kLines, "POSITIONS has an empty item");
    // The search starts at the second character, so a leading minus is not taken for the dash of a
    // range.
    const size_t dash = item.find('-', 1);
    if (item.front() == '-') {
      // The cast wraps modulo 2^32, which gives a negative position its documented meaning: -1 is
      // stored as 4294967295. An item such as "-5-7" also comes here and is refused as not an
      // integer.
      parsed.first = static_cast<uint32_t>(ParsePosition(Mode::kLines, item));
    } else if (dash == std::string_view::npos) {
      // One leading '+' is allowed, so "+5" is position 5. Text that is not digits gets the
      // message about N, N-M and N-; digits that are too large pass this test and get the range
      // message from ParsePosition below.
      if (!IsDigits(item.substr(item.front() == '+' ? 1 : 0))) {
        ParseIndex(item, item);  // reports it
      }
      parsed.first = static_cast<uint32_t>(ParsePosition(Mode::kLines, item));
    } else {
      parsed.range = true;
      parsed.first = ParseIndex(item, item.substr(0, dash));
      // In "2-" the dash is the last character: `open` is set and `last` keeps its 0, so `last`
      // means something only when `open` is false. In "1-2-3" the first dash splits, and "2-3" is
      // then refused as an end.
      if (dash + 1 == item.size()) {
        parsed.open = true;
      } else {
        parsed.last = ParseIndex(item, item.substr(dash + 1));
        // Equal ends are allowed: "3-3" is a range of one position.
        if (parsed.last < parsed.first) {
          Fail(Mode::kLines, "range " + Quote(item) + " runs backwards");
        }
      }
    }
    items.push_back(parsed);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// The most --threads takes: more than any machine this runs on has cores.
constexpr unsigned kMaxThreads = 1024;

// Zero is accepted and passed on as it is, for one thread per CPU. Signs fail the digit check, and
// a number too large for int32 leaves `value` empty, so both get the same message as 1025.
unsigned ParseThreads(std::string_view text) {
  std::optional<int32_t> value;
  if (IsDigits(text)) value = ParseInt32(text);
  if (!value || *value > static_cast<int32_t>(kMaxThreads)) {
    Fail(Mode::kLines, "--threads " + Quote(text) +
                           " is not a number of threads from 0 (one per "
                           "CPU) to " +
                           std::to_string(kMaxThreads));
  }
  return static_cast<unsigned>(*value);
}

// A negative number where an operand is expected is an operand: getopt
// would take it for options. Such arguments are hidden behind a placeholder
// while getopt permutes, then restored.
bool LooksNegative(const char* arg) {
  // Reading arg[1] is within the string, since after a '-' there is at least the terminating NUL.
  // Just the first digit is looked at, so "-5x" counts too and is later reported as a bad
  // position. A short option that is a digit could not work alongside this rule.
  return arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// The values start above the range of a char, so in TakeOption's switch they cannot collide with
// the letters getopt_long returns for short options.
enum LongOnly {
  kLines = 256,
  kStdin,
  kInput,
  kMissing,
  kHex,
  kLibrary,
  kOutputDelimiter,
  kFromEnd,
  kVersion,
};

// argv as getopt may permute it, with every negative number before `--`
// behind a placeholder byte; Plain takes the placeholder off again.
class DisguisedArgs {
 public:
  // Owns copies of the arguments and hands getopt pointers into them. A member-wise copy of this
  // object would still point into the strings of the first one, so pass it by pointer or
  // reference.
  DisguisedArgs(int argc, char** argv) {
    copies_.reserve(static_cast<size_t>(argc));
    bool after_dashes = false;
    for (int i = 0; i < argc; ++i) {
      const char* arg = argv[i];
      if (std::strcmp(arg, "--") == 0) after_dashes = true;
      // The program name is left alone, and so is what follows `--`, where getopt no longer looks
      // for options. The value of an option can be disguised as well, as in `--missing -1`, so
      // values from optarg have to go through Plain.
      if (i > 0 && !after_dashes && LooksNegative(arg)) {
        copies_.push_back(std::string(1, kPlaceholder) + arg);
      } else {
        copies_.push_back(arg);
      }
    }
    // A second pass, after all the strings are in place: growing the vector could move short
    // strings and leave earlier pointers dangling.
    for (std::string& arg : copies_) args_.push_back(arg.data());
    args_.push_back(nullptr);
  }

  // Leaves out the closing null pointer, as argc does.
  int count() const { return static_cast<int>(args_.size()) - 1; }
  char** data() { return args_.data(); }
  std::string Plain(int index) const { return Plain(args_[index]); }

  static std::string Plain(const char* arg) {
    return std::string(arg[0] == kPlaceholder ? arg + 1 : arg);
  }

 private:
  static constexpr char kPlaceholder = '\x01';
  std::vector<std::string> copies_;
  std::vector<char*> args_;  // into copies_, null-terminated as argv is
};

// What the options say beyond the Command's own fields: the mode and the
// texts still to be checked against it.
struct OptionFlags {
  bool lines = false;
  // Set by --stdin alone; --input is recognised by `input` having a value.
  bool whole = false;
  bool escapes = false;
  // Records that -j was given at all. Settings::threads cannot show it, because `-j 1` equals the
  // default.
  bool threads = false;
  std::optional<std::string> input;
};

// Long options with a short twin return its letter, so both spellings reach the same case in
// TakeOption. The all-zero entry ends the table for getopt_long and must stay last.
const option kLongOptions[] = {
    {"lines", no_argument, nullptr, kLines},
    {"stdin", no_argument, nullptr, kStdin},
    {"input", required_argument, nullptr, kInput},
    {"null", no_argument, nullptr, 'z'},
    {"escapes", no_argument, nullptr, 'e'},
    {"missing", required_argument, nullptr, kMissing},
    {"hex", no_argument, nullptr, kHex},
    {"library", required_argument, nullptr, kLibrary},
    {"output-delimiter", required_argument, nullptr, kOutputDelimiter},
    {"from-end", no_argument, nullptr, kFromEnd},
    {"only-delimited", no_argument, nullptr, 's'},
    {"threads", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// The leading colon makes getopt return ':' for a missing value instead of '?', which lets
// TakeOption give that error its own message. The colon after j says that it takes a value.
constexpr char kShortOptions[] = ":zehsj:";

// A single-valued option's value: given twice is an error.
void SetOnce(std::optional<std::string>* slot, const char* name,
             const char* value) {
  if (slot->has_value()) {
    throw Failure{std::string("option --") + name +
                  " given twice (see --help)"};
  }
  *slot = DisguisedArgs::Plain(value);
}

// One option getopt returned, `c`, with its value in optarg. Returns false
// for --help and --version, which end the parse.
bool TakeOption(int c, const DisguisedArgs& args, Command* command,
                OptionFlags* flags) {
  Settings& settings = command->settings;
  switch (c) {
    case kLines:
      flags->lines = true;
      break;
    case kStdin:
      flags->whole = true;
      break;
    case kInput:
      SetOnce(&flags->input, "input", optarg);
      if (flags->input->empty()) {
        throw Failure{"option --input needs a FILE"};
      }
      break;
    case 'z':
      settings.nul_terminated = true;
      break;
    case 'e':
      flags->escapes = true;
      break;
    case kMissing:
      SetOnce(&settings.missing, "missing", optarg);
      break;
    case kHex:
      settings.hex = true;
      break;
    case kLibrary:
      SetOnce(&command->library_path, "library", optarg);
      if (command->library_path->empty()) {
        throw Failure{"option --library needs a PATH"};
      }
      // A bare name gets a directory: "libx.so" becomes "./libx.so", while "lib/x.so" stays as it
      // is. The stored path thus contains a '/' in either case. The empty value is refused first,
      // as it would otherwise turn into "./".
      if (command->library_path->find('/') == std::string::npos) {
        *command->library_path = "./" + *command->library_path;
      }
      break;
    case kOutputDelimiter:
      SetOnce(&settings.output_delimiter, "output-delimiter", optarg);
      break;
    case kFromEnd:
      settings.from_end = true;
      break;
    case 's':
      settings.only_delimited = true;
      break;
    case 'j':
      // The placeholder comes off first, so that `-j -5` is refused with "-5" in the message.
      settings.threads = ParseThreads(DisguisedArgs::Plain(optarg));
      flags->threads = true;
      break;
    case 'h':
      command->help = true;
      return false;
    case kVersion:
      command->version = true;
      return false;
    case ':':
      // An option lacking its value is the last argument, and getopt has already stepped past it,
      // hence optind - 1.
      throw Failure{"option " + args.Plain(optind - 1) +
                    " needs a value (see --help)"};
    default:
      // An unknown short letter is named from optopt, because inside a cluster such as -qz getopt
      // has not stepped past the argument yet. For an unknown long option optopt is 0, and the
      // argument just passed is quoted.
      throw Failure{"unknown option " +
                    Quote(optopt != 0
                              ? std::string("-") + static_cast<char>(optopt)
                              : args.Plain(optind - 1)) +
                    " (put -- before a LIST that starts with '-'; see "
                    "--help)"};
  }
  return true;
}

// Reads the options into `command` and `flags`, leaving optind at the first
// operand. Returns false for --help and --version, which end the parse.
bool ReadOptions(DisguisedArgs* args, Command* command, OptionFlags* flags) {
  // Silences getopt's own messages, so that the thrown Failure is the one report.
  opterr = 0;
  // optind is global and keeps its value between parses; resetting it makes each call start at the
  // first argument.
  optind = 1;
  for (int c; (c = getopt_long(args->count(), args->data(), kShortOptions,
                               kLongOptions, nullptr)) != -1;) {
    if (!TakeOption(c, *args, command, flags)) return false;
  }
  return true;
}

// The form the options select, and the options that only --lines takes
// refused in the others.
Mode CheckMode(const OptionFlags& flags, const Settings& settings) {
  // The mode is settled before anything is refused, since Fail picks the usage line by it. --lines
  // is tested first because --input may accompany it, naming one more FILE.
  Mode mode = Mode::kList;
  if (flags.lines) {
    mode = Mode::kLines;
  } else if (flags.whole || flags.input) {
    mode = Mode::kWhole;
  }
  if (flags.lines && flags.whole) {
    Fail(mode, "--stdin and --lines exclude each other");
  }
  if (mode == Mode::kLines) return mode;
  // Tests whether the option was given, not its text: an empty `--missing=` is refused here too.
  if (settings.missing) Fail(mode, "--missing works with --lines");
  if (settings.output_delimiter) {
    Fail(mode, "--output-delimiter works with --lines");
  }
  if (settings.from_end) Fail(mode, "--from-end works with --lines");
  if (settings.only_delimited) {
    Fail(mode, "--only-delimited works with --lines");
  }
  if (flags.threads) Fail(mode, "--threads works with --lines");
  return mode;
}

// The operands of command->mode: the LIST, the POSITION or POSITIONS, the
// DELIMITER, and the FILEs (--input's first).
void TakeOperands(const std::vector<std::string>& operands,
                  const std::optional<std::string>& input, Command* command) {
  const Mode mode = command->mode;
  std::vector<const char*> names = {"LIST", "POSITION", "DELIMITER"};
  if (mode == Mode::kWhole) names = {"POSITION", "DELIMITER"};
  if (mode == Mode::kLines) names = {"POSITIONS", "DELIMITER"};
  // `names` serves as both the required count and the wording: with one operand in kList mode,
  // names[1] reports POSITION as missing.
  if (operands.size() < names.size()) {
    Fail(mode, std::string("missing argument ") + names[operands.size()]);
  }
  // With --lines, operands beyond the required ones are FILEs, so there is no upper limit.
  if (mode != Mode::kLines && operands.size() > names.size()) {
    Fail(mode, "too many arguments: " + Quote(operands[names.size()]));
  }
  size_t next = 0;
  if (mode == Mode::kList) command->list = operands[next++];
  const std::string& position_text = operands[next++];
  command->delimiter = operands[next++];
  if (mode != Mode::kLines) {
    command->position = ParsePosition(mode, position_text);
    // A kWhole command has exactly one entry in `files`.
    command->files.push_back(input ? *input : "-");
    return;
  }
  command->positions = ParsePositions(position_text);
  if (input) command->files.push_back(*input);
  command->files.insert(command->files.end(), operands.begin() + next,
                        operands.end());
  // Standard input stands in only when neither --input nor an operand named a file.
  if (command->files.empty()) command->files.push_back("-");
}

// -e: the escapes expanded in every text that takes them.
void ExpandEscapes(Command* command) {
  // Works on the fields TakeOperands has filled, so it must run after it. Outside kList the list
  // is simply empty.
  command->delimiter = Unescape(command->delimiter, "DELIMITER");
  command->list = Unescape(command->list, "LIST");
  Settings& settings = command->settings;
  // An option that was not given stays unset, so that later code can still tell it from an empty
  // text.
  if (settings.missing) {
    *settings.missing = Unescape(*settings.missing, "--missing TEXT");
  }
  if (settings.output_delimiter) {
    *settings.output_delimiter =
        Unescape(*settings.output_delimiter, "--output-delimiter TEXT");
  }
}

// What holds only of the final texts: after the escapes are expanded.
void CheckTexts(const Command& command) {
  if (command.settings.only_delimited && command.delimiter.empty()) {
    Fail(command.mode, "--only-delimited needs a DELIMITER that is not empty");
  }
  // Covers the LIST operand only; the contents of files are not measured here. Expanding escapes
  // has already happened, so the sizes compared are those of the final bytes.
  if (command.list.size() > kListLimit ||
      command.delimiter.size() > kListLimit) {
    Fail(command.mode, "LIST and DELIMITER are limited to 2^32 - 1 bytes");
  }
}

}  // namespace

Command ParseArguments(int argc, char** argv) {
  DisguisedArgs args(argc, argv);
  Command command;
  OptionFlags flags;
  // For --help and --version the Command goes back with the mode still kList and no operands, so
  // the caller has to look at `help` and `version` first.
  if (!ReadOptions(&args, &command, &flags)) return command;
  std::vector<std::string> operands;
  // getopt has reordered the pointers in `args`, so the operands are read from there and not from
  // argv, with the placeholders taken off.
  for (int i = optind; i < args.count(); ++i) operands.push_back(args.Plain(i));

  // Must precede TakeOperands, which reads command.mode to decide what each operand means.
  command.mode = CheckMode(flags, command.settings);
  TakeOperands(operands, flags.input, &command);
  if (flags.escapes) ExpandEscapes(&command);
  CheckTexts(command);
  return command;
}

}  // namespace list_at_tool
