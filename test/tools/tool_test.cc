// SPDX-License-Identifier: Apache-2.0
// The list-at command line: output, exit status and messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ToolRun {
  int status;  // exit status, or -signal
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string WriteTemp(const std::string& contents) {
  char path[] = "/tmp/list-at-in-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  close(fd);
  return path;
}

// The longest a run may take before it is killed (and the test fails):
// a tool that hangs must not hang the suite.
constexpr unsigned kToolSeconds = 120;

// `program`: a path, or a name looked up in PATH; `env`: NAME=VALUE
// settings added to its environment; `seconds`: when the run is killed.
ToolRun RunProgram(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::string& input = "",
                   const std::vector<std::string>& env = {},
                   unsigned seconds = kToolSeconds) {
  char out_path[] = "/tmp/list-at-out-XXXXXX";
  char err_path[] = "/tmp/list-at-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  const std::string in_path = WriteTemp(input);
  const int in_fd = open(in_path.c_str(), O_RDONLY);
  EXPECT_GE(out_fd, 0);
  EXPECT_GE(err_fd, 0);
  std::vector<char*> argv;
  std::string tool = program;
  argv.push_back(tool.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = env;
  const pid_t pid = fork();
  if (pid == 0) {
    for (std::string& setting : settings) putenv(setting.data());
    alarm(seconds);  // kept across execv: SIGALRM ends a hung run
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  unlink(in_path.c_str());
  ToolRun run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                     : -WTERMSIG(wait_status),
              ReadFile(out_path), ReadFile(err_path)};
  unlink(out_path);
  unlink(err_path);
  return run;
}

// The command that runs the tool: in a cross build, the emulator's words
// (LIST_AT_TOOL_EMULATOR, empty natively) before its path, since this test
// runs under the emulator and the system cannot exec the tool itself.
std::vector<std::string> ToolCommand() {
  std::vector<std::string> words;
  std::istringstream emulator(LIST_AT_TOOL_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(LIST_AT_TOOL_PATH);
  return words;
}

// The same, as a shell command's first words.
std::string ToolShellCommand() {
  std::string command;
  for (const std::string& word : ToolCommand()) {
    command += (command.empty() ? "" : " ") + word;
  }
  return command;
}

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& input = "",
                const std::vector<std::string>& env = {},
                unsigned seconds = kToolSeconds) {
  std::vector<std::string> command = ToolCommand();
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(program, command, input, env, seconds);
}

// Standard output of a shell command, and whether it exited 0.
std::string ShellOutput(const std::string& command, bool* ok) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  *ok = pipe != nullptr;
  if (pipe == nullptr) return out;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;) {
    out.append(chunk, n);
  }
  *ok = pclose(pipe) == 0;
  return out;
}

TEST(ListAtTool, PrintsTheElementOrExitsOneForNothing) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{"x,y,z", "1", ","}, 0, "y\n"},
      {{"x,y,z", "+2", ","}, 0, "z\n"},
      {{"a,,b", "1", ","}, 0, "\n"},  // an empty element: an empty line
      {{"x,y,z", "3", ","}, 1, ""},
      {{"x,y,z", "-1", ","}, 1, ""},
      {{"x::y::z", "2", "::"}, 0, "z\n"},
      {{"abc", "-1", ""}, 0, "\n"},
      {{"--", "-a,b", "0", ","}, 0, "-a\n"},
      {{"--library", UDF_LIBRARY_PATH, "p q", "1", " "}, 0, "q\n"},
      {{"--library="s + UDF_LIBRARY_PATH, "p\xffq", "0", "\xff"}, 0, "p\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const ToolRun run = RunTool(row.args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListAtTool, BadInputGetsOneLineAndStatusTwo) {
  struct Row {
    std::vector<std::string> args;
    std::string message;  // a part of the one line on standard error
  };
  const std::vector<Row> rows = {
      {{}, "missing argument LIST"},
      {{"x,y"}, "missing argument POSITION"},
      {{"x,y", "1"}, "missing argument DELIMITER"},
      {{"x,y", "1", ",", "extra"}, "too many arguments"},
      {{"x,y", "one", ","}, "'one' is not an integer"},
      {{"x,y", "", ","}, "'' is not an integer"},
      {{"x,y", "1.5", ","}, "is not an integer"},
      {{"x,y", " 1", ","}, "is not an integer"},
      {{"x,y", "0x1", ","}, "is not an integer"},
      {{"x,y", "++1", ","}, "is not an integer"},
      {{"x,y", "2147483648", ","}, "outside the 32-bit range"},
      {{"x,y", "-2147483649", ","}, "outside the 32-bit range"},
      {{"x,y", "99999999999999999999999", ","}, "outside the 32-bit range"},
      {{"--bogus", "x", "0", ","}, "unknown option '--bogus'"},
      {{"-a,b", "0", ","}, "unknown option '-a'"},
      {{"--library"}, "--library needs a value"},
      {{"--library", "", "x", "0", ","}, "--library needs a PATH"},
      // A name without a slash is a file here, not a search of the loader's
      // path.
      {{"--library", "libc.so.6", "x", "0", ","},
       "cannot load library './libc.so.6'"},
      {{"x,y,z", "+-1", ","}, "'+-1' is not an integer"},
      {{"x,y,z", "+-0", ","}, "'+-0' is not an integer"},
      // Single-valued options once; options that belong to --lines there.
      {{"--library=a", "--library=b", "x", "0", ","}, "--library given twice"},
      {{"--input=a", "--input=b", "0", ","}, "--input given twice"},
      {{"--lines", "--missing=a", "--missing=b", "0", ","},
       "--missing given twice"},
      {{"--missing=NA", "a,b", "0", ","},
       "--missing works with --lines (usage: list-at [OPTIONS] LIST POSITION"},
      {{"--from-end", "a,b", "0", ","}, "--from-end works with --lines"},
      {{"--stdin", "--output-delimiter=;", "0", ","},
       "--output-delimiter works with --lines (usage: list-at [OPTIONS] "
       "(--stdin | --input FILE)"},
      {{"--lines", "3-1", ","}, "range '3-1' runs backwards"},
      {{"--lines", "1,,2", ","}, "POSITIONS has an empty item"},
      {{"--lines", "1-x", ","}, "position '1-x' is not N, N-M or N-"},
      {{"--lines", "--from-end", "0", ""}, "an empty DELIMITER"},
      {{"--library", "/nonexistent/lib.so", "x", "0", ","},
       "cannot load library '/nonexistent/lib.so'"},
      {{"--library", LIST_AT_TOOL_PATH "/../../CMakeCache.txt", "x", "0", ","},
       "cannot load library"},
      {{"--library", NO_LIST_AT_LIBRARY_PATH, "x", "0", ","},
       "has no list_at function"},
      // A partial copy of a library: refused before it is mapped, where
      // loading it would end in SIGBUS.
      {{"--library", TRUNCATED_LIBRARY_PATH, "x,y", "1", ","},
       "cannot load library '" TRUNCATED_LIBRARY_PATH
       "': " TRUNCATED_LIBRARY_PATH ": truncated: segment "},
      {{"x,y", "1\n2", ","}, "'1\\x0A2' is not an integer"},
      {{"-e", "a\\qb", "0", ","}, "unknown escape"},
      {{"-e", "a\\x4", "0", ","}, "two hex digits"},
      {{"-e", "a\\", "0", ","}, "lone backslash"},
      {{"--lines", "1"},
       "missing argument DELIMITER (usage: list-at [OPTIONS] --lines "
       "POSITIONS DELIMITER [FILE...]"},
      {{"--lines", "x", ","}, "position 'x' is not N, N-M or N-"},
      {{"--input", "/nonexistent/file", "0", ","},
       "cannot open '/nonexistent/file'"},
      {{"--input"}, "--input needs a value"},
      {{"--missing"}, "--missing needs a value"},
      {{"--lines", "-s", "0", ""}, "--only-delimited needs a DELIMITER"},
      {{"-s", "a,b", "0", ","}, "--only-delimited works with --lines"},
      {{"--threads=2", "a,b", "0", ","}, "--threads works with --lines"},
      {{"--lines", "--threads=x", "0", ","},
       "--threads 'x' is not a number of threads from 0"},
      {{"--lines", "-j", "-1", "0", ","}, "--threads '-1' is not a number"},
      {{"--lines", "-j", "1025", "0", ","}, "--threads '1025' is not a number"},
      {{"--lines", "-j"}, "-j needs a value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const ToolRun run = RunTool(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("list-at: ", 0), 0u) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "exactly one line";
  }
}

TEST(ListAtTool, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* flag : {"--help", "-h"}) {
    const ToolRun run = RunTool({flag});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListAtTool, LinesModeSelectsPerLineAndKeepsRowsAligned) {
  struct Row {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err = "";  // a part of standard error, or nothing at all
  };
  const std::string file = WriteTemp("p,q,r\ns,t");  // no final newline
  const std::vector<Row> rows = {
      {{"--lines", "1", ","}, "a,b,c\nd,e\nf\n", 0, "b\ne\n\n"},
      // Options anywhere before --, in both spellings, combined short ones.
      {{"x,y,z", "1", ",", "--hex"}, "", 0, "79\n"},
      {{"--lines", "2", ",", "--input", file}, "", 0, "r\n\n"},
      {{"--lines", "--input=" + file, "0", ","}, "", 0, "p\ns\n"},
      {{"--lines", "1", ",", "--missing=NA"}, "a\nb,c\n", 0, "NA\nc\n"},
      {{"-ze", "--lines", "1", "\\t"}, "a\tb\0c\0"s, 0, "b\0\0"s},
      // FILE operands in order, '-' for standard input; a file's last line
      // ends with the file.
      {{"--lines", "0", ",", file, "-", file},
       "in,put\n",
       0,
       "p\ns\nin\np\ns\n"},
      // A negative position is a position (the UDF's 2^32 + POSITION).
      {{"--lines", "-1", ","},
       "a,b\n",
       1,
       "\n",
       "no line has an element at -1 (positions count from 0; the first line "
       "has 2 elements, 0 to 1; the last element is --from-end 0, not -1)"},
      {{"--lines", "-3", ","},
       "a,b,c\n",
       1,
       "\n",
       "element 3 from the end is --from-end 2, not -3)"},
      // -s leaves out the lines without the delimiter; without it they are
      // one element: position 0 prints them, any other an empty line.
      {{"--lines", "-s", "1", ","}, "a,b\nc\n\nd,e", 0, "b\ne\n"},
      {{"--lines", "--only-delimited", "0", ","}, "a,b\nc\n", 0, "a\n"},
      {{"--lines", "1", ","}, "c\na,b\n", 0, "\nb\n"},
      {{"--lines", "0", ","}, "c\na,b\n", 0, "c\na\n"},
      {{"--lines", "-s", "0-", "::"}, "a::b\nc:d\n::\n", 0, "a::b\n::\n"},
      {{"--lines", "-s", "--from-end", "0", ","}, "x\na,b\n", 0, "b\n"},
      {{"--lines", "-s", "1", ","}, "c\nd\n", 1, "", "no line has an element"},
      {{"--lines", "-s", "1", ",", "--library="s + UDF_LIBRARY_PATH},
       "a,b\nc\n",
       0,
       "b\n"},
      // With -s a position a line lacks is left out with its joiner, as cut
      // leaves out a field, unless --missing stands for it.
      {{"--lines", "-s", "0,2", ","}, "3,cy\nx\n", 0, "3\n"},
      {{"--lines", "-s", "2,0", ","}, "3,cy\n", 0, "3\n"},
      {{"--lines", "-s", "--from-end", "0,3", ","}, "3,cy\n", 0, "cy\n"},
      {{"--lines", "-s", "--missing=NA", "0,2", ","}, "3,cy\nx\n", 0, "3,NA\n"},
      {{"--lines", "-s", "--missing=", "0,2", ","}, "3,cy\n", 0, "3,\n"},
      {{"--lines", "-s", "2,3", ","},
       "3,cy\n",
       1,
       "\n",
       "no line has an element at 2,3"},
      // Standard input named twice: the second time it is at its end, as
      // when it is read rather than mapped.
      {{"--lines", "0", ",", "-", "-"}, "a,b\n", 0, "a\n"},
      // --threads changes nothing in the output, standard input included.
      {{"--lines", "-j", "3", "1", ","}, "a,b\nc,d\ne,f", 0, "b\nd\nf\n"},
      {{"--lines", "--threads=0", "0", ","}, "a,b\nc,d\n", 0, "a\nc\n"},
      // Several positions and ranges, in the order given; counting from the
      // end; joined by the delimiter or --output-delimiter.
      {{"--lines", "2,0", ","}, "a,b,c\nd\n", 0, "c,a\n,d\n"},
      {{"--lines", "--missing=-", "--output-delimiter= | ", "2,0"s, ","},
       "a,b,c\nd\n",
       0,
       "c | a\n- | d\n"},
      {{"--lines", "1-2", ","}, "a,b,c,d\na\n", 0, "b,c\n\n"},
      {{"--lines", "1-", ","}, "a,b,c,d\na,b\n", 0, "b,c,d\nb\n"},
      {{"--lines", "--from-end", "0", ","}, "a,b,c\nd\n\n", 0, "c\nd\n\n"},
      {{"--lines", "--from-end", "1,0", ","}, "a,b,c\nd\n", 0, "b,c\n,d\n"},
      {{"--lines", "--from-end", "0-1", "::"}, "a::b::c\n", 0, "c::b\n"},
      {{"--lines", "--missing", "NA", "2", ","},
       "a,b,c\nd,e\n,,\n",
       0,
       "c\nNA\n\n"},
      {{"--lines", "0", "::"},
       "x::y\nlast line without newline",
       0,
       "x\nlast line without newline\n"},
      // A 1-based habit: no line has the element, and standard error says
      // positions count from 0.
      {{"--lines", "4", ","},
       "a,b,c,d\ne,f,g,h\n",
       1,
       "\n\n",
       "no line has an element at 4 (positions count from 0; the first "
       "line has 4 elements, 0 to 3)"},
      {{"--lines", "1", ","}, "", 1, "", "the input has no lines"},
      // An empty DELIMITER: every line's element 0 is empty, a null view
      // the output must not hand to memcpy (UBSan builds catch it).
      {{"--lines", "0", ""}, "a,b\n", 0, "\n"},
      {{"--lines", "-z", "1", ","}, "a,b\0c,d\0"s, 0, "b\0d\0"s},
      {{"--lines", "1", ","}, "bin\0,\xff\0\n"s, 0, "\xff\0\n"s},
      {{"--lines", "--hex", "1", ","}, "a,\x01\xfe\n"s, 0, "01fe\n"},
      {{"--stdin", "1", "\n"}, "one\ntwo\nthree", 0, "two\n"},
      {{"--stdin", "3", ","}, "a,b", 1, ""},
      {{"-e", "a\\tb\\x41c", "1", "\\t"}, "", 0, "bAc\n"},
      {{"-e", "a\\0b", "1", "\\0"}, "", 0, "b\n"},
      {{"--hex", "x,\x7f", "1", ","}, "", 0, "7f\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args) + " on " +
                 testing::PrintToString(row.input));
    const ToolRun run = RunTool(row.args, row.input);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    if (row.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
  }
  unlink(file.c_str());
}

// The man page and the completion name every option --help shows, and the
// parser takes each of them.
TEST(ListAtTool, ManPageAndCompletionKnowEveryOption) {
  const std::string help = RunTool({"--help"}).out;
  const std::string man = ReadFile(LIST_AT_SOURCE_DIR "/list-at.1");
  const std::string completion = ReadFile(LIST_AT_SOURCE_DIR "/list-at.bash");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  std::map<std::string, bool> options;  // whether it is shown with =VALUE
  for (size_t at = help.find("--"); at != std::string::npos;
       at = help.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.size() &&
           (std::isalnum(static_cast<unsigned char>(help[end])) ||
            help[end] == '-')) {
      ++end;
    }
    if (end > at + 2) {
      options[help.substr(at, end - at)] |=
          end < help.size() && help[end] == '=';
    }
  }
  // The scan of the help finds options at all.
  EXPECT_EQ(options.count("--lines"), 1u);
  EXPECT_TRUE(options["--threads"]);
  for (const auto& [option, takes_value] : options) {
    std::string roff;  // the man page escapes every '-'
    for (const char c : option)
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos)
        << option << " is not in list-at.1";
    EXPECT_NE(completion.find(option), std::string::npos)
        << option << " is not in list-at.bash";
    const ToolRun run = RunTool(
        {"--lines", takes_value ? option + "=1" : option, "0", ","}, "a\n");
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos)
        << option << ": " << run.err;
  }
}

// The completion, in bash itself: the words as bash hands them over. With
// '=' in COMP_WORDBREAKS (bash's default) --input=da is three words,
// --input, = and da, and the reply replaces da alone; without it, one word
// that the reply must repeat whole.
TEST(ListAtTool, BashCompletionCompletesOptionsAndTheirValues) {
  char dir_template[] = "/tmp/list-at-complete-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  for (const char* name : {"data.csv", "data2.csv", "other.csv", "libx.so"}) {
    std::ofstream(dir + "/" + name) << "x\n";
  }
  ASSERT_EQ(mkdir((dir + "/lib").c_str(), 0755), 0);
  struct Row {
    std::string words;  // COMP_WORDS, as bash writes an array
    int cword;
    std::string replies;  // COMPREPLY, sorted, one a line
  };
  const std::vector<Row> rows = {
      {"list-at --fr", 1, "--from-end\n"},
      {"list-at --only", 1, "--only-delimited\n"},
      {"list-at --thr", 1, "--threads=\n"},
      {"list-at --input = da", 3, "data.csv\ndata2.csv\n"},
      {"list-at --library = ./lib", 3, "./lib\n./libx.so\n"},
      {"list-at --input =", 2,
       "data.csv\ndata2.csv\nlib\nlibx.so\nother.csv\n"},
      {"list-at --input=da", 1, "--input=data.csv\n--input=data2.csv\n"},
      {"list-at --library=./lib", 1, "--library=./lib\n--library=./libx.so\n"},
      {"list-at --input da", 2, "data.csv\ndata2.csv\n"},
      {"list-at --lines 1 , o", 4, "other.csv\n"},
      {"list-at --missing = da", 3, ""},
      {"list-at --threads = ", 3, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    const std::string command =
        "cd " + dir + " && bash --norc --noprofile -c 'source " +
        LIST_AT_SOURCE_DIR "/list-at.bash && COMP_WORDS=(" + row.words +
        ") && [[ ${#COMP_WORDS[@]} -le " + std::to_string(row.cword) +
        " ]] && COMP_WORDS+=(\"\"); COMP_CWORD=" + std::to_string(row.cword) +
        " && _list_at && printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'";
    bool ok = false;
    std::string out = ShellOutput(command, &ok);
    if (out == "\n") out.clear();  // printf of no replies
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, row.replies);
  }
  for (const char* name :
       {"data.csv", "data2.csv", "other.csv", "libx.so", "lib"}) {
    remove((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
}

TEST(ListAtTool, VersionIsTheProjectVersion) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "list-at " CORVANTA_VERSION "\n");
}

// The number of lines of `input` ending in `terminator` (the last may lack
// it).
size_t LineCount(const std::string& input, char terminator) {
  size_t lines =
      static_cast<size_t>(std::count(input.begin(), input.end(), terminator));
  if (!input.empty() && input.back() != terminator) ++lines;
  return lines;
}

// The built-in line search against one list_at call per element of the
// loaded library, on inputs that reach every branch: lines across read
// blocks, empty lines, no final newline, CRLF kept as bytes, NUL-ended lines,
// delimiters that overlap themselves or hold the line end. Each case runs
// with 1, 2, 3 and 7 threads too: the file is cut into ranges at line ends
// that fall anywhere in these lines.
TEST(ListAtTool, BuiltInLineSearchMatchesPerLineCalls) {
  std::mt19937 rng(13);
  auto make = [&](size_t bytes, char terminator, const std::string& del) {
    std::string input;
    while (input.size() < bytes) {
      const size_t length = rng() % 9 == 0 ? rng() % 400 : rng() % 24;
      for (size_t i = 0; i < length; ++i) {
        switch (rng() % 8) {
          case 0:
            input += del;
            break;
          case 1:
            input += '\r';
            break;
          default:
            input += "ab:,"[rng() % 4];
        }
      }
      input += terminator;
    }
    if (rng() % 2 == 0) input.pop_back();  // no final terminator
    return input;
  };
  const std::vector<std::vector<std::string>> selections = {
      {"0"},
      {"1"},
      {"3"},
      {"2,0"},
      {"1-"},
      {"0-2"},
      {"-1"},
      {"--from-end", "0"},
      {"--from-end", "1-"},
      {"--missing=?", "4,1"},
      {"-s", "1"},
      {"-s", "--from-end", "0"}};
  const std::vector<std::string> thread_counts = {"1", "2", "3", "7"};
  for (const bool nul : {false, true}) {
    for (const std::string del :
         {",", "::", ":a:", "aa", ",\n", "<##############>"}) {
      const char terminator = nul ? '\0' : '\n';
      const std::string input = make(200000, terminator, del);
      const std::string path = WriteTemp(input);
      for (const std::vector<std::string>& selection : selections) {
        std::vector<std::string> args = {"--lines"};
        if (nul) args.push_back("-z");
        args.insert(args.end(), selection.begin(), selection.end());
        args.push_back(del);
        args.push_back(path);
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> with_calls = args;
        with_calls.push_back("--library="s + UDF_LIBRARY_PATH);
        const ToolRun calls = RunTool(with_calls);
        // One output line per input line, unless -s leaves some out (or
        // the elements are joined with a delimiter holding the line end).
        if (selection[0] != "-s" && del.find(terminator) == std::string::npos) {
          ASSERT_EQ(LineCount(calls.out, terminator),
                    LineCount(input, terminator));
        }
        for (const std::string& threads : thread_counts) {
          SCOPED_TRACE("--threads " + threads);
          std::vector<std::string> threaded = args;
          threaded.insert(threaded.begin(), {"--threads", threads});
          const ToolRun built_in = RunTool(threaded);
          ASSERT_EQ(built_in.status, calls.status);
          ASSERT_TRUE(built_in.out == calls.out)
              << "outputs differ (" << built_in.out.size() << " and "
              << calls.out.size() << " bytes)";
        }
      }
      unlink(path.c_str());
    }
  }
  // Lines across the 1 MiB read blocks, one of them longer than a block
  // and longer than a range of 2, 3 or 7 threads.
  std::string big = make(3 << 20, '\n', ",") + '\n' +
                    std::string(3 << 20, 'x') + ",y\n" +
                    make(1 << 20, '\n', ",");
  const std::string path = WriteTemp(big);
  for (const std::string position : {"1", "0,2"}) {
    SCOPED_TRACE(position);
    const ToolRun calls = RunTool(
        {"--lines", position, ",", path, "--library="s + UDF_LIBRARY_PATH});
    EXPECT_EQ(LineCount(calls.out, '\n'), LineCount(big, '\n'));
    for (const std::string& threads : thread_counts) {
      const ToolRun built_in =
          RunTool({"--lines", "-j", threads, position, ",", path});
      EXPECT_EQ(built_in.status, calls.status);
      EXPECT_TRUE(built_in.out == calls.out)
          << "outputs differ with " << threads << " threads";
    }
  }
  unlink(path.c_str());
}

// Range borders on small files, where every line is near one: each input
// with 1 to 7 threads, as a file, and through a pipe (one thread, silently).
TEST(ListAtTool, ThreadsWriteWhatOneThreadWrites) {
  struct Row {
    std::vector<std::string> args;  // before the FILE
    std::string input;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{"1", ","}, "a,b\nc,d\ne,f\ng,h\n", "b\nd\nf\nh\n"},
      {{"1", ","}, "a,b\nc,d\ne,f\ng,h", "b\nd\nf\nh\n"},  // no final newline
      {{"0", ","}, "\n\n\na\n\n", "\n\n\na\n\n"},          // empty lines
      {{"1", ","}, "a,b\r\nc,d\r\n", "b\r\nd\r\n"},        // CR is a byte
      {{"-z", "1", ","}, "a,b\0c,d\nx\0e,f"s, "b\0d\nx\0f\0"s},
      // One line longer than every range.
      {{"1", ","}, "a,b\n" + std::string(50, 'x') + ",y\nc,d\n", "b\ny\nd\n"},
      {{"-s", "1", "::"}, "a::b\nnone\nc::d\n", "b\nd\n"},
      {{"--from-end", "0", ","}, "a,b,c\nd\n,\n", "c\nd\n\n"},
      {{"0", ","}, "", ""},  // an empty file
  };
  for (const Row& row : rows) {
    const std::string path = WriteTemp(row.input);
    for (int threads = 1; threads <= 7; ++threads) {
      std::vector<std::string> args = {"--lines", "-j",
                                       std::to_string(threads)};
      args.insert(args.end(), row.args.begin(), row.args.end());
      args.push_back(path);
      SCOPED_TRACE(testing::PrintToString(args) + " on " +
                   testing::PrintToString(row.input));
      const ToolRun run = RunTool(args);
      EXPECT_TRUE(run.out == row.out) << testing::PrintToString(run.out);
      EXPECT_EQ(run.status, row.out.empty() ? 1 : 0);
    }
    std::string command =
        "cat " + path + " | " + ToolShellCommand() + " --lines -j 4";
    for (const std::string& arg : row.args) command += " '" + arg + "'";
    bool ok = false;
    const std::string piped = ShellOutput(command + " 2>/dev/null", &ok);
    EXPECT_TRUE(piped == row.out) << command;
    unlink(path.c_str());
  }
}

// Far more ranges than the 2 N slots that hold the scanned ranges waiting
// for their turn, so that every slot is reused many times while the writer
// may still be copying it: the test hook cuts these small files into ranges
// of a few bytes. The output must be one thread's, byte for byte.
TEST(ListAtTool, ThreadsReuseSlotsWithoutLosingLines) {
  std::mt19937 rng(29);
  std::string input;
  size_t delimited = 1;  // the lines with a ',', the last one among them
  for (int i = 0; i < 1000; ++i) {
    const size_t fields = rng() % 5;
    delimited += fields != 0;
    input += std::to_string(i);
    for (size_t f = 0; f < fields; ++f) {
      input += ',' + std::string(rng() % 12, "xyz"[f % 3]);
    }
    input += '\n';
  }
  input += "last,line";  // no final newline, in the last range
  const std::string path = WriteTemp(input);
  struct Row {
    std::vector<std::string> selection;
    bool library;  // list_at of the loaded library selects, a pool a thread
  };
  const std::vector<Row> rows = {
      {{"1"}, false},
      {{"--from-end", "0,2"}, false},
      {{"-s", "0-1"}, false},
      {{"1"}, true},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--lines"};
    args.insert(args.end(), row.selection.begin(), row.selection.end());
    args.insert(args.end(), {",", path});
    if (row.library) args.push_back("--library="s + UDF_LIBRARY_PATH);
    const ToolRun one = RunTool(args);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(LineCount(one.out, '\n'),
              row.selection[0] == "-s" ? delimited : 1001u);
    for (const char* threads : {"2", "3", "8"}) {
      // 1 byte: a range a line; 40 bytes: a few lines a range.
      for (const char* range : {"1", "40"}) {
        std::vector<std::string> threaded = args;
        threaded.insert(threaded.begin() + 1, {"-j", threads});
        SCOPED_TRACE(testing::PrintToString(threaded) + " with ranges of " +
                     range + " bytes");
        // A slot handed out twice tends to leave the writer waiting for a
        // range that never comes: a hang, cut short here.
        const ToolRun run =
            RunTool(threaded, "", {"LIST_AT_TEST_RANGE_BYTES="s + range}, 30);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out == one.out)
            << "outputs differ (" << run.out.size() << " and " << one.out.size()
            << " bytes)";
      }
    }
  }
  unlink(path.c_str());
}

// A last line of one byte, with and without its terminator: a line like any
// other, in every way a file is read (mapped on one thread, cut into ranges
// of which the last holds that byte alone, a pipe, with list_at selecting).
TEST(ListAtTool, OneByteLastLineIsALine) {
  struct Row {
    std::vector<std::string> selection;
    std::string input;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{"0", ","}, "a,b\nc", "a\nc\n"},
      {{"0", ","}, "a,b\nc\n", "a\nc\n"},
      {{"1", ","}, "a,b\nc", "b\n\n"},  // c has no element 1: an empty line
      {{"1", ","}, "a,b\n,", "b\n\n"},
      {{"0", ","}, "c", "c\n"},
      {{"0", ","}, "c\n", "c\n"},
      {{"--from-end", "0", ","}, "a,b\nc", "b\nc\n"},
      {{"0-", ","}, "a,b\nc", "a,b\nc\n"},
      {{"-s", "0", ","}, "a,b\n,", "a\n\n"},
      {{"--missing=-", "1", ","}, "a,b\nc", "b\n-\n"},
      {{"-z", "0", ","}, "a,b\0c"s, "a\0c\0"s},
      {{"-z", "0", ","}, "a,b\0c\0"s, "a\0c\0"s},
  };
  for (const Row& row : rows) {
    const std::string path = WriteTemp(row.input);
    struct Way {
      std::vector<std::string> options;
      std::vector<std::string> env;
    };
    const std::vector<Way> ways = {
        {{}, {}},
        {{"--library="s + UDF_LIBRARY_PATH}, {}},
        {{"-j", "2"}, {"LIST_AT_TEST_RANGE_BYTES=1"}},
        {{"-j", "3"}, {"LIST_AT_TEST_RANGE_BYTES=2"}},
        {{"-j", "2", "--library="s + UDF_LIBRARY_PATH},
         {"LIST_AT_TEST_RANGE_BYTES=1"}},
    };
    for (const Way& way : ways) {
      std::vector<std::string> args = {"--lines"};
      args.insert(args.end(), way.options.begin(), way.options.end());
      args.insert(args.end(), row.selection.begin(), row.selection.end());
      args.push_back(path);
      SCOPED_TRACE(testing::PrintToString(args) + " on " +
                   testing::PrintToString(row.input));
      const ToolRun run = RunTool(args, "", way.env);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, row.out);
    }
    // Through a pipe: read in blocks, the byte at the end of the last.
    std::string command =
        "cat " + path + " | " + ToolShellCommand() + " --lines";
    for (const std::string& arg : row.selection) command += " '" + arg + "'";
    bool ok = false;
    const std::string piped = ShellOutput(command, &ok);
    EXPECT_TRUE(ok) << command;
    EXPECT_EQ(piped, row.out) << command;
    unlink(path.c_str());
  }
}

// Standard input redirected from a file that a shell has read part way:
// the lines from where its offset stands, on one thread and on several
// (which read the file at their own offsets), then standard input is at
// its end.
TEST(ListAtTool, StandardInputGoesOnFromItsOffset) {
  std::string input = "skip,me\n";
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    input += std::to_string(i) + ",v" + std::to_string(i) + "\n";
    expected += "v" + std::to_string(i) + "\n";
  }
  const std::string path = WriteTemp(input);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const std::string command = "{ read -r skipped; " + ToolShellCommand() +
                                " --lines -j " + threads + " 1 , - -; } < " +
                                path;
    bool ok = false;
    const std::string out = ShellOutput(command, &ok);
    EXPECT_TRUE(ok) << command;
    EXPECT_TRUE(out == expected)
        << command << " wrote " << out.size() << " bytes";
  }
  unlink(path.c_str());
}

// Like cut: a FILE that cannot be read is named on standard error and
// skipped, the others are read, and the status is 1.
TEST(ListAtTool, UnreadableFilesAreReportedAndSkipped) {
  const std::string a = WriteTemp("a,1\n");
  const std::string b = WriteTemp("b,2\n");
  const std::string missing = "/tmp/list-at-no-such-file.csv";
  char dir[] = "/tmp/list-at-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Row {
    std::vector<std::string> files;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{a, missing, b},
       1,
       "1\n2\n",
       "list-at: " + missing + ": No such file or directory\n"},
      {{a, dir, b}, 1, "1\n2\n", "list-at: "s + dir + ": Is a directory\n"},
      {{missing},
       1,
       "",
       "list-at: " + missing + ": No such file or directory\n"},
      {{missing, "-"},
       1,
       "3\n",
       "list-at: " + missing + ": No such file or directory\n"},
      {{a, b}, 0, "1\n2\n", ""},
  };
  for (const Row& row : rows) {
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"--lines", "-j", threads, "1", ","};
      args.insert(args.end(), row.files.begin(), row.files.end());
      SCOPED_TRACE(testing::PrintToString(args));
      const ToolRun run = RunTool(args, "c,3\n");
      EXPECT_EQ(run.status, row.status);
      EXPECT_EQ(run.out, row.out);
      EXPECT_EQ(run.err, row.err);
    }
  }
  rmdir(dir);
  unlink(a.c_str());
  unlink(b.c_str());
}

// A line longer than the read block, and many lines across block boundaries.
TEST(ListAtTool, LinesModeStreamsLongLinesAndManyLines) {
  std::string input = std::string(3 << 20, 'x') + ",tail\n";
  std::string expected = "tail\n";
  for (int i = 0; i < 200000; ++i) {
    input += std::to_string(i) + ",v" + std::to_string(i) + ",w\n";
    expected += "v" + std::to_string(i) + "\n";
  }
  const std::string path = WriteTemp(input);
  const ToolRun run = RunTool({"--lines", "--input", path, "1", ","});
  unlink(path.c_str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == expected)
      << "output differs (" << run.out.size() << " bytes)";
}

// On fields where their rules agree, the output is cut's; with -s, on lines
// without the delimiter too.
TEST(ListAtTool, LinesModeMatchesCut) {
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    input += "r" + std::to_string(i) + "," + std::to_string(i * 7 % 13) +
             ",,field" + std::to_string(i % 3) + (i % 5 == 0 ? "" : ",extra") +
             "\n";
    if (i % 7 == 0) input += "no delimiter " + std::to_string(i) + "\n";
  }
  const std::string path = WriteTemp(input);
  for (int field = 1; field <= 5; ++field) {
    SCOPED_TRACE(field);
    // cut prints the whole line when it has no delimiter at all, list-at
    // element 0 (the whole line) or nothing: -s leaves such lines out in
    // both. A missing field is an empty line in both.
    for (const std::string& only : {"-s"s, ""s}) {
      std::vector<std::string> args = {"--lines", "--input", path,
                                       std::to_string(field - 1), ","};
      if (!only.empty()) args.push_back(only);
      const ToolRun ours = RunTool(args);
      std::vector<std::string> cut_args = {"-d,", "-f" + std::to_string(field),
                                           path};
      if (!only.empty()) cut_args.insert(cut_args.begin(), only);
      const std::string command = "cut " + testing::PrintToString(cut_args);
      const ToolRun cut = RunProgram("cut", cut_args);
      ASSERT_EQ(cut.status, 0) << command << ": " << cut.err;
      std::string theirs = cut.out;
      if (only.empty() && field != 1) {
        // The one difference: cut's whole line is list-at's empty one.
        for (size_t at = 0;
             (at = theirs.find("no delimiter", at)) != std::string::npos;) {
          theirs.erase(at, theirs.find('\n', at) - at);
        }
      }
      EXPECT_TRUE(ours.out == theirs) << "differs from " << command;
    }
  }
  unlink(path.c_str());
}

std::vector<std::string> SplitAt(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(at, start)) != std::string::npos;
       start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Each line's fields in the opposite order: cut on it counts from the end.
std::string ReverseFields(const std::string& text) {
  std::string reversed;
  for (const std::string& line : SplitAt(text, '\n')) {
    std::vector<std::string> fields = SplitAt(line, ',');
    std::reverse(fields.begin(), fields.end());
    for (size_t i = 0; i < fields.size(); ++i) {
      reversed += (i == 0 ? "" : ",") + fields[i];
    }
    reversed += '\n';
  }
  reversed.pop_back();  // the split's last part is what follows the last \n
  return reversed;
}

// Several positions and ranges beside cut, which prints the fields a line
// has, each once, in increasing order, and leaves out those it lacks with
// their separators. With -s, list-at prints the same for every POSITIONS
// list that is increasing and does not overlap; from the end, what cut
// prints of the line with its fields reversed. Without -s, they agree on
// the lines that have the delimiter and every single position asked for
// (list-at keeps a lacking one's column; cut prints a line without the
// delimiter whole).
TEST(ListAtTool, SeveralPositionsMatchCut) {
  // Short lines, empty fields, lines without the delimiter, an empty line,
  // a last line without its newline.
  const std::string input =
      "a,b,c,d,e,f,g\n3,cy\n,\n,,\nx\n\na,,c\n,,,d,\n1,2,3,4,5\nlast,line";
  struct Row {
    std::string fields;     // cut -f, from 1
    std::string positions;  // the same, from 0
    uint64_t needs = 0;     // the elements a line needs to have every single
                            // position: the largest single one + 1
  };
  const std::vector<Row> rows = {
      {"1", "0", 1},
      {"2", "1", 2},
      {"5", "4", 5},
      {"1,3", "0,2", 3},
      {"1,2,4", "0,1,3", 4},
      {"2,7", "1,6", 7},
      {"2-3", "1-2"},
      {"2-", "1-"},
      {"3-9", "2-8"},
      {"6-", "5-"},
      {"1,3-", "0,2-", 1},
      {"1-2,4", "0-1,3", 4},
      {"1,4-5,7", "0,3-4,6", 7},
      {"1-1,3-3", "0-0,2-2"},
  };
  struct Way {
    std::vector<std::string> args;  // list-at's and cut's
    bool from_end;
  };
  const std::vector<Way> ways = {
      {{}, false},
      {{"--output-delimiter= | "}, false},
      {{"--from-end"}, true},
      {{"--from-end", "--output-delimiter=;"}, true},
  };
  const std::string forward_path = WriteTemp(input);
  const std::string reversed_path = WriteTemp(ReverseFields(input));
  const std::vector<std::string> lines = SplitAt(input, '\n');
  size_t compared_lines = 0;  // without -s: the lines expected to agree
  for (const Row& row : rows) {
    for (const Way& way : ways) {
      for (const bool only : {true, false}) {
        std::vector<std::string> cut_args = {"-d,", "-f" + row.fields};
        std::vector<std::string> ours = {"--lines", row.positions, ",",
                                         forward_path};
        for (const std::string& arg : way.args) {
          if (arg != "--from-end") cut_args.push_back(arg);
          ours.insert(ours.begin(), arg);
        }
        if (only) {
          cut_args.push_back("-s");
          ours.insert(ours.begin(), "-s");
        }
        cut_args.push_back(way.from_end ? reversed_path : forward_path);
        const ToolRun cut = RunProgram("cut", cut_args);
        ASSERT_EQ(cut.status, 0)
            << testing::PrintToString(cut_args) << ": " << cut.err;
        std::vector<std::string> library = ours;
        library.insert(library.begin(), "--library="s + UDF_LIBRARY_PATH);
        for (const std::vector<std::string>& args : {ours, library}) {
          SCOPED_TRACE("list-at " + testing::PrintToString(args) +
                       " beside cut " + testing::PrintToString(cut_args));
          const ToolRun run = RunTool(args);
          EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
          if (only) {
            EXPECT_EQ(run.out, cut.out);
            continue;
          }
          const std::vector<std::string> got = SplitAt(run.out, '\n');
          const std::vector<std::string> want = SplitAt(cut.out, '\n');
          ASSERT_EQ(got.size(), lines.size() + 1);  // one per line, and ""
          ASSERT_EQ(want.size(), got.size());
          for (size_t i = 0; i < lines.size(); ++i) {
            const size_t elements =
                std::count(lines[i].begin(), lines[i].end(), ',') + 1;
            if (elements == 1 || elements < row.needs) continue;
            ++compared_lines;
            EXPECT_EQ(got[i], want[i]) << "line " << i << ": " << lines[i];
          }
        }
      }
    }
  }
  EXPECT_GT(compared_lines, rows.size() * ways.size() * 2 * 4);
  unlink(forward_path.c_str());
  unlink(reversed_path.c_str());
}

TEST(ListAtTool, FailedWriteIsReportedNotSilent) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "a,b" + std::to_string(i) + "\n";
  const std::string path = WriteTemp(input);
  const std::vector<std::vector<std::string>> rows = {
      {"x,y", "0", ","},
      {"--lines", "1", ",", path},
      {"--lines", "-j", "3", "1", ",", path},
      {"--lines", "--library="s + UDF_LIBRARY_PATH, "-j", "2", "1", ",", path},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> copies = ToolCommand();
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Standard output is /dev/full: every write fails.
    const pid_t pid = fork();
    if (pid == 0) {
      const int full = open("/dev/full", O_WRONLY);
      const int null = open("/dev/null", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
  unlink(path.c_str());
}

}  // namespace
