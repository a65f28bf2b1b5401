// The list-at command line: output, exit status and messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
      {{"-a,b", "0", ","}, "unknown option '-a,b'"},
      {{"--library"}, "--library needs a PATH"},
      {{"--library", "/nonexistent/lib.so", "x", "0", ","},
       "cannot load library '/nonexistent/lib.so'"},
      {{"--library", LIST_AT_TOOL_PATH "/../../CMakeCache.txt", "x", "0", ","},
       "cannot load library"},
      {{"--library", NO_LIST_AT_LIBRARY_PATH, "x", "0", ","},
       "has no list_at function"},
      {{"x,y", "1\n2", ","}, "'1\\x0A2' is not an integer"},
      {{"-e", "a\\qb", "0", ","}, "unknown escape"},
      {{"-e", "a\\x4", "0", ","}, "two hex digits"},
      {{"-e", "a\\", "0", ","}, "lone backslash"},
      {{"--lines", "1"}, "missing argument DELIMITER"},
      {{"--lines", "x", ","}, "'x' is not an integer"},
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
  };
  const std::vector<Row> rows = {
      {{"--lines", "1", ","}, "a,b,c\nd,e\nf\n", 0, "b\ne\n\n"},
      {{"--lines", "--missing", "NA", "2", ","},
       "a,b,c\nd,e\n,,\n",
       0,
       "c\nNA\n\n"},
      {{"--lines", "0", "::"},
       "x::y\nlast line without newline",
       0,
       "x\nlast line without newline\n"},
      {{"--lines", "5", ","}, "a\nb\n", 1, "\n\n"},
      {{"--lines", "1", ","}, "", 1, ""},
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
    EXPECT_EQ(run.err, "");
  }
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
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string theirs;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;)
      theirs.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);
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
