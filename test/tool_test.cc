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
  // A tool killed by signal 6 gives -6, which cannot be mistaken for an exit status, as those are
  // never negative.
  int status;  // exit status, or -signal
  std::string out;
  std::string err;
};

// Binary mode keeps every byte as written; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Runs the tool in a child process with its two output streams sent to temporary files, waits for
// it, then reads the files back. With files, unlike pipes, the child cannot block on a full buffer
// while the parent is only waiting.
ToolRun RunTool(const std::vector<std::string>& args) {
  // mkstemp replaces the X characters in place, so both paths must be writable arrays.
  char out_path[] = "/tmp/list-at-out-XXXXXX";
  char err_path[] = "/tmp/list-at-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  EXPECT_GE(out_fd, 0);
  EXPECT_GE(err_fd, 0);
  std::vector<char*> argv;
  std::string tool = LIST_AT_TOOL_PATH;
  argv.push_back(tool.data());
  // execv wants non-const pointers, hence the copies. argv points into them and into tool, so
  // neither may change before the fork.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and the flushing of buffers
    // inherited from the test process, and 127 matches no status expected here.
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(out_fd);
  close(err_fd);
  // The files are opened afresh by path, so reading starts at the first byte; this has to happen
  // before the unlink calls.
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
  // Positions count from 0, so 3 is past the end of "x,y,z" and exits with 1. With an empty
  // delimiter even -1 finds an empty element. After "--", an argument such as "-a,b" is taken as
  // the list, not as an option.
  const std::vector<Row> rows = {
      {{"x,y,z", "1", ","}, 0, "y\n"},
      {{"x,y,z", "+2", ","}, 0, "z\n"},
      {{"a,,b", "1", ","}, 0, "\n"},   // an empty element: an empty line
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
  // 2147483648 and -2147483649 lie one step outside the signed 32-bit range, and the long run of
  // nines overflows 64 bits too. In the last row the newline must come out escaped, or the message
  // would span two lines.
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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const ToolRun run = RunTool(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    // rfind with start 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("list-at: ", 0), 0u) << run.err;
    // On an empty string find returns npos and size() - 1 wraps to the same value, so the next
    // check would pass; hence the fatal assertion first.
    ASSERT_FALSE(run.err.empty());
    // The first newline being the last character proves both that there is one and that nothing
    // follows it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "exactly one line";
  }
}

TEST(ListAtTool, HelpExplainsUsageAndExitStatus) {
  for (const char* flag : {"--help", "-h"}) {
    const ToolRun run = RunTool({flag});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: list-at [--library PATH]"), std::string::npos);
    EXPECT_NE(run.out.find("$ list-at x,y,z 1 ,\n  y\n"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListAtTool, FailedWriteIsReportedNotSilent) {
  // Standard output is /dev/full: every write fails.
  const pid_t pid = fork();
  if (pid == 0) {
    // The arguments are valid and would otherwise give status 0, so a 2 comes from the failed
    // write. Standard error is discarded, which leaves the status as the only thing checked.
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(LIST_AT_TOOL_PATH, LIST_AT_TOOL_PATH, "x,y", "0", ",", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
