// SPDX-License-Identifier: Apache-2.0
// The list-at command line: output, exit status and messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& input = "") {
  char out_path[] = "/tmp/list-at-out-XXXXXX";
  char err_path[] = "/tmp/list-at-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  const std::string in_path = WriteTemp(input);
  const int in_fd = open(in_path.c_str(), O_RDONLY);
  EXPECT_GE(out_fd, 0);
  EXPECT_GE(err_fd, 0);
  std::vector<char*> argv;
  std::string tool = LIST_AT_TOOL_PATH;
  argv.push_back(tool.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(argv[0], argv.data());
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
       "no line has an element at -1"},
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

// The man page and the completion name every option --help shows.
TEST(ListAtTool, ManPageAndCompletionKnowEveryOption) {
  const std::string help = RunTool({"--help"}).out;
  const std::string man = ReadFile(LIST_AT_SOURCE_DIR "/list-at.1");
  const std::string completion = ReadFile(LIST_AT_SOURCE_DIR "/list-at.bash");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  std::set<std::string> options;
  for (size_t at = help.find("--"); at != std::string::npos;
       at = help.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.size() &&
           (std::isalnum(static_cast<unsigned char>(help[end])) ||
            help[end] == '-')) {
      ++end;
    }
    if (end > at + 2) options.insert(help.substr(at, end - at));
  }
  EXPECT_GE(options.size(), 10u);
  for (const std::string& option : options) {
    std::string roff;  // the man page escapes every '-'
    for (const char c : option)
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos)
        << option << " is not in list-at.1";
    EXPECT_NE(completion.find(option), std::string::npos)
        << option << " is not in list-at.bash";
  }
}

// The completion file loads in bash and offers the options.
TEST(ListAtTool, BashCompletionOffersOptions) {
  const std::string command =
      "bash -c 'source " LIST_AT_SOURCE_DIR
      "/list-at.bash && "
      "COMP_WORDS=(list-at --fr) COMP_CWORD=1 && _list_at && "
      "printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
  bool ok = false;
  const std::string out = ShellOutput(command, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "--from-end\n");
}

TEST(ListAtTool, VersionIsTheProjectVersion) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "list-at " CORVANTA_VERSION "\n");
}

// The built-in line search against one list_at call per element of the
// loaded library, on inputs that reach every branch: lines across read
// blocks, empty lines, no final newline, CRLF kept as bytes, NUL-ended lines,
// delimiters that overlap themselves or hold the line end.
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
      {"--missing=?", "4,1"}};
  int compared = 0;
  for (const bool nul : {false, true}) {
    for (const std::string del :
         {",", "::", ":a:", "aa", ",\n", "<##############>"}) {
      const std::string path = WriteTemp(make(200000, nul ? '\0' : '\n', del));
      for (const std::vector<std::string>& selection : selections) {
        std::vector<std::string> args = {"--lines"};
        if (nul) args.push_back("-z");
        args.insert(args.end(), selection.begin(), selection.end());
        args.push_back(del);
        args.push_back(path);
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun built_in = RunTool(args);
        args.push_back("--library="s + UDF_LIBRARY_PATH);
        const ToolRun calls = RunTool(args);
        ASSERT_EQ(built_in.status, calls.status);
        ASSERT_TRUE(built_in.out == calls.out)
            << "outputs differ (" << built_in.out.size() << " and "
            << calls.out.size() << " bytes)";
        ++compared;
      }
      unlink(path.c_str());
    }
  }
  // Lines across the 1 MiB read blocks, one of them longer than a block.
  std::string big = make(3 << 20, '\n', ",") + '\n' +
                    std::string(3 << 20, 'x') + ",y\n" +
                    make(1 << 20, '\n', ",");
  const std::string path = WriteTemp(big);
  for (const std::string position : {"1", "0,2"}) {
    const ToolRun built_in = RunTool({"--lines", position, ",", path});
    const ToolRun calls = RunTool(
        {"--lines", position, ",", path, "--library="s + UDF_LIBRARY_PATH});
    EXPECT_EQ(built_in.status, calls.status);
    EXPECT_TRUE(built_in.out == calls.out) << "outputs differ on " << position;
  }
  unlink(path.c_str());
  EXPECT_EQ(compared, 120);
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

// On fields where their rules agree, the output is cut's.
TEST(ListAtTool, LinesModeMatchesCut) {
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    input += "r" + std::to_string(i) + "," + std::to_string(i * 7 % 13) +
             ",,field" + std::to_string(i % 3) + (i % 5 == 0 ? "" : ",extra") +
             "\n";
  }
  const std::string path = WriteTemp(input);
  for (int field = 1; field <= 5; ++field) {
    SCOPED_TRACE(field);
    const ToolRun ours =
        RunTool({"--lines", "--input", path, std::to_string(field - 1), ","});
    // cut prints the whole line when it has no delimiter at all; every line
    // here has one, and a missing field is an empty line in both.
    const std::string command =
        "cut -d, -f" + std::to_string(field) + " " + path;
    bool ok = false;
    const std::string theirs = ShellOutput(command, &ok);
    ASSERT_TRUE(ok) << command;
    EXPECT_TRUE(ours.out == theirs) << "differs from " << command;
  }
  unlink(path.c_str());
}

TEST(ListAtTool, FailedWriteIsReportedNotSilent) {
  // Standard output is /dev/full: every write fails.
  const pid_t pid = fork();
  if (pid == 0) {
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(LIST_AT_TOOL_PATH, LIST_AT_TOOL_PATH, "x,y", "0", ",", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
