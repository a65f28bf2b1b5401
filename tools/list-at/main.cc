// list-at: runs a UDF library's list_at on command-line arguments or on input
// lines, loading the library as the engine does.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "escapes.h"
#include "failure.h"
#include "host/udf_loader.h"
#include "line_io.h"
#include "options.h"
#include "selector.h"

namespace list_at_tool {
namespace {

int Fail(const std::string& message) {
  std::string line = "list-at: " + message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The library built beside this program, else the one installed with it.
std::string DefaultLibraryPath() {
  char self[PATH_MAX];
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
  return FileExists(installed) ? installed : beside;
}

int Run(int argc, char** argv) {
  Command command = ParseArguments(argc, argv);
  if (command.help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? kFound
               : Fail("cannot write to standard output");
  }
  Settings& settings = command.settings;
  if (settings.library_path.empty()) {
    settings.library_path = DefaultLibraryPath();
  }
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

  Selector selector(list_at, command.position, command.delimiter, settings);
  Output out;
  bool found;
  if (settings.lines) {
    Input input(settings.input_path);
    found = RunLines(&selector, &input, settings, &out);
  } else {
    if (settings.whole_input) {
      Input input(settings.input_path);
      command.list = ReadWhole(&input);
    }
    found = selector.Select(command.list, &out);
  }
  out.Flush();
  if (out.failed()) return Fail("cannot write to standard output");
  return found ? kFound : kNoElement;
}

}  // namespace
}  // namespace list_at_tool

int main(int argc, char** argv) {
  using list_at_tool::Fail;
  try {
    return list_at_tool::Run(argc, argv);
  } catch (const list_at_tool::Failure& failure) {
    return Fail(failure.message);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
