// SPDX-License-Identifier: Apache-2.0
// list-at: the element at a position of a delimited list, from the command
// line or from every line of files, calling a UDF library's list_at as the
// engine does (or, for lines, the same search built in).

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "escapes.h"
#include "failure.h"
#include "host/list_at_udf.h"
#include "host/own_folder.h"
#include "host/udf_loader.h"
#include "line_io.h"
#include "line_scan.h"
#include "options.h"
#include "range_scan.h"
#include "render.h"
#include "selector.h"

namespace list_at_tool {
namespace {

// Prints the message as one stderr line and hands back kBadInput, so a caller can report and leave
// with a single return Fail(...).
int Fail(const std::string& message) {
  std::string line = "list-at: " + message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

// Any stat failure counts as absent, a folder that may not be searched included; a directory of
// that name counts as present.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The library built beside this program, else the one installed with it.
std::string DefaultLibraryPath() {
  const std::string dir =
      corvanta::host::LoadedFolder(
          reinterpret_cast<const void*>(&DefaultLibraryPath))
          .value_or(".");
  const std::string beside = dir + "/" + CORVANTA_LIST_AT_LIBRARY_FILE;
  if (FileExists(beside)) return beside;
  const std::string installed = dir + "/" CORVANTA_LIST_AT_INSTALLED_DIR "/" +
                                CORVANTA_LIST_AT_LIBRARY_FILE;
  // With neither file there, the path beside the program is returned, so the load error that
  // follows names that one.
  return FileExists(installed) ? installed : beside;
}

// list_at of the library at `path`, bound as an engine binds it.
corvanta::host::BoundUdf LoadListAt(const std::string& path) {
  if (auto problem = corvanta::host::LibraryPathProblem(path)) {
    throw Failure{"cannot load library " + Quote(path) + ": " + *problem};
  }
  std::string error;
  std::optional<corvanta::host::UdfLibrary> library =
      corvanta::host::UdfLibrary::Open(path, &error);
  if (!library) {
    throw Failure{"cannot load library " + Quote(path) + ": " + error};
  }
  // BindListAt takes the library by shared_ptr, so the opened library is moved out of the local
  // optional, which is not used afterwards.
  std::optional<corvanta::host::BoundUdf> list_at = corvanta::host::BindListAt(
      std::make_shared<const corvanta::host::UdfLibrary>(std::move(*library)),
      &error);
  if (!list_at) {
    throw Failure{"library " + Quote(path) +
                  " has no list_at function: " + error};
  }
  return std::move(*list_at);
}

// Says why nothing was printed: positions count from 0.
void ExplainMiss(const Command& command, const ScanTotals& totals) {
  // This return also guards the message at the end: without lines first_count is 0, and
  // first_count - 1 would wrap to 2^64 - 1.
  if (totals.lines == 0) {
    std::fprintf(stderr, "list-at: the input has no lines\n");
    return;
  }
  std::string positions;
  std::string from_end;  // for the first negative position, the awk habit
  for (const PositionItem& item : command.positions) {
    if (!positions.empty()) positions += ',';
    // A single position as given: a negative one is 2^32 + it.
    const auto given = static_cast<int32_t>(item.first);
    // A single item.first of 4294967295 prints as -1, while the bounds of a range stay unsigned.
    // An open range from 3 prints as "3-".
    positions +=
        item.range ? std::to_string(item.first) : std::to_string(given);
    if (item.range) {
      positions += '-';
      if (!item.open) positions += std::to_string(item.last);
    }
    if (!item.range && given < 0 && from_end.empty() &&
        !command.settings.from_end) {
      // For -1 this reads "the last element is --from-end 0, not -1"; for -3, "element 3 from the
      // end is --from-end 2, not -3". Widening to int64_t before negating keeps -2^31 from
      // overflowing.
      from_end = "; " +
                 (given == -1 ? std::string("the last element")
                              : "element " + std::to_string(-int64_t{given}) +
                                    " from the end") +
                 " is --from-end " + std::to_string(-int64_t{given} - 1) +
                 ", not " + std::to_string(given);
    }
  }
  const uint64_t first_count = totals.first_count;
  std::fprintf(
      stderr,
      "list-at: no line has an element at %s%s (positions count from "
      "0; the first line has %llu element%s, 0 to %llu%s)\n",
      positions.c_str(), command.settings.from_end ? " from the end" : "",
      static_cast<unsigned long long>(first_count), first_count == 1 ? "" : "s",
      static_cast<unsigned long long>(first_count - 1), from_end.c_str());
}

// The CPUs this process may run on (taskset and cpuset limits included).
unsigned CpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    // CPU_COUNT gives an int, hence the plain 1 here and 1u below. The call can fail where the
    // kernel's CPU mask is larger than cpu_set_t; hardware_concurrency may then answer 0 for
    // unknown, which becomes 1.
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// A FILE operand as messages name it: as given, unless it holds bytes that
// would garble the line.
std::string FileName(const std::string& path) {
  if (path == "-") return "standard input";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, DEL and everything past ASCII lead to quoting, so a UTF-8 name is quoted too,
    // while one with plain spaces is printed as given.
    if (byte < 0x20 || byte >= 0x7F) return Quote(path);
  }
  return path;
}

// A FILE that cannot be read is reported and skipped, as cut does.
void ReportFile(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "list-at: %s: %s\n", FileName(path).c_str(),
               problem.c_str());
}

// Scans the files in order into one Output and sums their totals. A file that fails is reported
// and the rest still run, but the exit status remembers it.
int RunLines(const Command& command, Output* out) {
  const Plan plan(command);
  if (command.delimiter.empty() && plan.needs_count) {
    throw Failure{
        "an empty DELIMITER makes lists without a last element: "
        "--from-end and open ranges need a DELIMITER"};
  }
  std::optional<corvanta::host::BoundUdf> list_at;
  std::optional<Selector> selector;
  // Without a library path both optionals stay empty and the scanners get a null selector, which
  // means the built-in search. list_at is declared first, so it outlives the selector made from
  // it.
  if (command.library_path) {
    list_at.emplace(LoadListAt(*command.library_path));
    selector.emplace(*list_at, command.delimiter);
  }
  unsigned threads = command.settings.threads;
  if (threads == 0) threads = CpuCount();
  Selector* calls = selector ? &*selector : nullptr;

  ScanTotals totals;
  bool unreadable = false;
  for (const std::string& file : command.files) {
    Input input;
    std::string error;
    if (!input.Open(file, &error)) {
      ReportFile(file, error);
      unreadable = true;
      continue;
    }
    bool read = true;
    if (input.Regular()) {
      if (threads > 1) {
        // Files must be added in input order, since Add keeps first_count from the earliest part
        // that had lines. ScanRanges reports failure through error alone, which is fresh for each
        // file, so empty means success.
        totals.Add(ScanRanges(input, plan, command.delimiter, list_at, threads,
                              out, &error));
        read = error.empty();
      } else {
        // A new scanner for each file starts its totals at zero, so adding them once counts
        // nothing twice. They are added even when the read fails, as lines before the failure may
        // have been printed.
        LineScanner scanner(plan, command.delimiter, out, calls);
        read = FileLines(
            input, input.begin(), input.end(),
            [&](const char* data, size_t size, bool at_end) {
              return scanner.Consume(data, size, at_end);
            },
            out, &error);
        totals.Add(scanner.totals());
      }
      // Checked only after a successful read, so that a file gets one report, not two.
      if (read && input.Truncated()) {
        ReportFile(file, "the file shrank while it was read");
        unreadable = true;
      }
    } else {
      // Pipes, terminals and the like: one thread, reading as they deliver.
      LineScanner scanner(plan, command.delimiter, out, calls);
      read = StreamLines(
          &input,
          [&](const char* data, size_t size, bool at_end) {
            return scanner.Consume(data, size, at_end);
          },
          out, &error);
      totals.Add(scanner.totals());
    }
    if (!read) {
      ReportFile(file, error);
      unreadable = true;
    }
    if (out->failed()) break;
  }
  out->Flush();
  if (out->failed()) return Fail("cannot write to standard output");
  // When no line was read and some file was unreadable, that report already explains the empty
  // output, and "the input has no lines" would mislead.
  if (!totals.any && (totals.lines != 0 || !unreadable)) {
    ExplainMiss(command, totals);
  }
  // One unreadable file gives kNoElement even if elements from other files were printed.
  return totals.any && !unreadable ? kFound : kNoElement;
}

int Run(int argc, char** argv) {
  const Command command = ParseArguments(argc, argv);
  if (command.help || command.version) {
    if (command.help) {
      std::fputs(kUsage, stdout);
    } else {
      std::fputs("list-at " CORVANTA_VERSION "\n", stdout);
    }
    // stdio buffers the text, so a full disk or closed output may show only at the flush; without
    // this check it would pass as success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? kFound
               : Fail("cannot write to standard output");
  }
  Output out(STDOUT_FILENO);
  if (command.mode == Mode::kLines) return RunLines(command, &out);

  // Unlike RunLines, this path has no built-in search and needs a library, so the default one
  // stands in when none is named.
  Selector selector(
      LoadListAt(command.library_path.value_or(DefaultLibraryPath())),
      command.delimiter);
  const std::string list =
      command.mode == Mode::kWhole ? ReadWhole(command.files[0]) : command.list;
  // The view owns no bytes, so list and selector stay alive as locals until the element has been
  // appended.
  std::string_view element;
  const bool found = selector.Select(list, command.position, &element);
  // An element that exists but is empty still prints its terminator and returns kFound; a missing
  // one prints nothing.
  if (found) {
    if (command.settings.hex) {
      out.AppendHex(element.data(), element.size());
    } else {
      out.Append(element);
    }
    out.Append(command.settings.nul_terminated ? '\0' : '\n');
  }
  out.Flush();
  if (out.failed()) return Fail("cannot write to standard output");
  return found ? kFound : kNoElement;
}

}  // namespace
}  // namespace list_at_tool

// Turns every failure thrown as one of these types into a message and kBadInput. bad_alloc derives
// from std::exception, so its handler has to come before the general one.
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
