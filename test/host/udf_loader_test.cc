// SPDX-License-Identifier: Apache-2.0
// UdfLibrary::Open on files that are not whole shared objects of this build,
// made from the built library's own bytes: each is refused with a message
// naming the path and what is wrong, before dlopen maps it.

#include "host/udf_loader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvanta {
namespace host {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);

// Opened in binary mode and copied through the stream buffer, so the result holds the file's bytes
// unchanged, NULs included. A path that can't be opened gives an empty string, not an error; the
// refusal test catches that with its size assertion.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Copies the header out instead of casting the pointer, which avoids alignment and aliasing
// trouble with a char buffer. The image must hold at least sizeof(Ehdr) bytes, since nothing here
// checks it.
Ehdr HeaderOf(const std::string& image) {
  Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  return header;
}

// Takes e_phoff and e_phnum at their word, so call it only on the intact image, never on one with
// an altered header or a cut table.
std::vector<Phdr> SegmentsOf(const std::string& image) {
  const Ehdr header = HeaderOf(image);
  std::vector<Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), image.data() + header.e_phoff,
              segments.size() * sizeof(Phdr));
  return segments;
}

// The image comes in by value, so each caller gets its own altered copy and the original can serve
// the next row. The length never changes: a refusal of the result comes from the edited field, not
// from missing bytes.
std::string WithHeader(std::string image,
                       const std::function<void(Ehdr*)>& change) {
  Ehdr header = HeaderOf(image);
  change(&header);
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

// Like WithHeader, but for one program header. The entry is found from the image's own table
// offset: with e_phoff 64 and 56-byte entries, index 2 starts at byte 64 + 2 * 56 = 176. The index
// must be below e_phnum.
std::string WithSegment(std::string image, size_t index,
                        const std::function<void(Phdr*)>& change) {
  const size_t at = HeaderOf(image).e_phoff + index * sizeof(Phdr);
  Phdr segment;
  std::memcpy(&segment, image.data() + at, sizeof segment);
  change(&segment);
  std::memcpy(image.data() + at, &segment, sizeof segment);
  return image;
}

// A folder of test files, removed with them.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the unique suffix over the X's in place, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/udf-loader-test-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  ~Scratch() {
    // Newest first, so that something made inside a directory would go before the directory.
    // remove() handles files, FIFOs and empty directories alike, and its result is ignored because
    // a path may have been recorded without being created.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      remove(it->c_str());
    }
    // rmdir takes only an empty folder, so whatever a test puts here must have its path recorded
    // by Made.
    rmdir(dir_.c_str());
  }
  // A copy's destructor would delete the files while the other object still hands out their paths.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = Made(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone gets the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Directory(const std::string& name) {
    const std::string path = Made(name);
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    return path;
  }
  std::string Fifo(const std::string& name) {
    const std::string path = Made(name);
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
  }

 private:
  // Records the path before the caller creates anything, so cleanup also covers a creation that
  // fails halfway.
  std::string Made(const std::string& name) {
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }

  std::string dir_;
  std::vector<std::string> made_;
};

// The defaults describe a child that reported nothing: not opened, with no message. The refusal
// test then fails on the missing path prefix instead of passing by accident.
struct Outcome {
  int signal = 0;  // the signal that ended the child, or 0
  bool opened = false;
  std::string error;
};

// Open in a child process, so that a fault or a hang (a FIFO opened for
// reading waits for a writer) fails one case and not the whole binary.
Outcome OpenInChild(const std::string& path) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // SIGALRM's default action ends the process, so an Open that blocks for 30 seconds comes back
    // to the parent as a signal, the same way a crash does.
    alarm(30);
    std::string error;
    const std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    // The report is one status character followed by the error text, so it is never empty once
    // Open has returned. The parent splits it again at index 1.
    const std::string report = (library ? "1" : "0") + error;
    // write may accept fewer bytes than offered, so the loop resumes from the first unsent one.
    for (size_t at = 0; at < report.size();) {
      const ssize_t n = write(fds[1], report.data() + at, report.size() - at);
      if (n <= 0) _exit(3);
      at += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent; a plain exit
    // could print the parent's buffered test output a second time.
    _exit(0);
  }
  // The parent must drop its own copy of the write end, or the read loop below would never see end
  // of file.
  close(fds[1]);
  std::string report;
  char chunk[512];
  // Drains the pipe before waitpid. Waiting first could deadlock on a report larger than the
  // pipe's buffer, with the child blocked in write and the parent blocked on the child.
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
    report.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // A child killed before writing leaves the report empty, and substr(1) on an empty string would
  // throw.
  if (!report.empty()) {
    outcome.opened = report[0] == '1';
    outcome.error = report.substr(1);
  }
  return outcome;
}

// The message for a file cut to `size` bytes inside its loadable segments:
// the first PT_LOAD that ends past the cut.
std::string CutSegmentMessage(const std::vector<Phdr>& segments, size_t size) {
  // The index counts all program headers, not just the loadable ones, as the expected message
  // does. With a cut at 3000, a PT_LOAD at offset 0 with 2000 file bytes is passed over, and one
  // at 4096 with 1280 is named as ending at byte 5376. A segment that ends exactly at the cut is
  // still whole.
  for (size_t i = 0; i < segments.size(); ++i) {
    const Phdr& s = segments[i];
    if (s.p_type == PT_LOAD && s.p_offset + s.p_filesz > size) {
      return "truncated: segment " + std::to_string(i) +
             " (PT_LOAD) ends at byte " +
             std::to_string(s.p_offset + s.p_filesz) + ", the file has " +
             std::to_string(size);
    }
  }
  // Reaching this means the cut lies beyond the loadable data, so the row wouldn't test
  // truncation. The recorded failure is what fails the test.
  ADD_FAILURE() << "no PT_LOAD ends past byte " << size;
  return "";
}

// With `last` set, each match replaces the one before; otherwise the first one sticks. For the
// types PT_NOTE, PT_LOAD, PT_LOAD, looking for PT_LOAD gives 2 with `last` and 1 without.
size_t IndexOf(const std::vector<Phdr>& segments, uint32_t type, bool last) {
  std::optional<size_t> found;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].p_type == type && (last || !found)) found = i;
  }
  EXPECT_TRUE(found) << "the library has no segment of type " << type;
  // The fallback only keeps the caller's indexing going; the expectation above has already failed
  // the test.
  return found.value_or(0);
}

// One intact image is the source of nearly every row: it is cut short, or has a single header or
// segment field changed, and the expected message is computed from the same image's numbers. The
// rows therefore follow the library's layout when it is rebuilt, with no offsets written by hand.
TEST(UdfLoader, RefusesWhatIsNotAWholeSharedObjectOfThisBuild) {
  const std::string image = ReadBytes(UDF_LIBRARY_PATH);
  // Makes the 3000-byte cut a real cut, and guarantees HeaderOf enough bytes to copy. It is fatal
  // because everything below reads the image.
  ASSERT_GT(image.size(), 3000u);
  const Ehdr header = HeaderOf(image);
  const std::vector<Phdr> segments = SegmentsOf(image);
  // First byte after the program header table. With e_phoff 64 and nine 56-byte entries it is 64 +
  // 504 = 568.
  const size_t table_end = header.e_phoff + segments.size() * sizeof(Phdr);
  const size_t last_load = IndexOf(segments, PT_LOAD, true);
  const Phdr& last = segments[last_load];
  // Half of the segment's file bytes remain, so the cut falls inside its data and not on a
  // boundary.
  const size_t inside_last_load = last.p_offset + last.p_filesz / 2;
  const size_t first_load = IndexOf(segments, PT_LOAD, false);
  const Phdr& first = segments[first_load];
  const size_t note = IndexOf(segments, PT_NOTE, false);

  // The expected class and byte order come from how this test is compiled, so the wrong-class and
  // wrong-order rows work on any host.
  const bool native64 = sizeof(void*) == 8;
  const bool native_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  // Has to differ from the library's own machine, or the row would describe a loadable file. An
  // x86-64 library is relabelled AArch64, and any other becomes x86-64.
  const uint16_t other_machine =
      header.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  const std::string other_machine_name =
      other_machine == EM_AARCH64 ? "AArch64" : "x86-64";

  // Must outlive the loop at the end: its destructor deletes the files that the rows only name.
  Scratch scratch;
  struct Row {
    std::string what;
    std::string path;
    std::string message;  // a part of the error, after "<path>: "
  };
  const std::vector<Row> rows = {
      {"the CMake fixture", TRUNCATED_LIBRARY_PATH,
       CutSegmentMessage(segments, 3000)},
      {"the first 3000 bytes", scratch.File("3000.so", image.substr(0, 3000)),
       CutSegmentMessage(segments, 3000)},
      {"cut inside the last PT_LOAD",
       scratch.File("last_load.so", image.substr(0, inside_last_load)),
       CutSegmentMessage(segments, inside_last_load)},
      {"just the ELF header",
       scratch.File("header.so", image.substr(0, sizeof(Ehdr))),
       "truncated: the program headers end at byte " +
           std::to_string(table_end) + ", the file has " +
           std::to_string(sizeof(Ehdr))},
      {"cut in the program headers",
       scratch.File("phdrs.so",
                    image.substr(0, header.e_phoff + 2 * sizeof(Phdr) + 10)),
       "truncated: the program headers end at byte " +
           std::to_string(table_end) + ", the file has " +
           std::to_string(header.e_phoff + 2 * sizeof(Phdr) + 10)},
      {"cut in the ELF header", scratch.File("ehdr.so", image.substr(0, 20)),
       "truncated: the ELF header ends at byte " +
           std::to_string(sizeof(Ehdr)) + ", the file has 20"},
      {"an empty file", scratch.File("empty.so", ""),
       "not an ELF file (the file is empty)"},
      {"three bytes of the magic",
       scratch.File("magic3.so", image.substr(0, 3)), "not an ELF file"},
      {"a wrong magic byte",
       scratch.File("magic.so",
                    WithHeader(image, [](Ehdr* h) { h->e_ident[1] = 'X'; })),
       "not an ELF file"},
      {"a shell script", scratch.File("script.so", "#!/bin/sh\nexit 0\n"),
       "not an ELF file"},
      {"the other class",
       scratch.File("class.so", WithHeader(image,
                                           [&](Ehdr* h) {
                                             h->e_ident[EI_CLASS] =
                                                 native64 ? ELFCLASS32
                                                          : ELFCLASS64;
                                           })),
       native64 ? "a 32-bit ELF file; this build loads 64-bit ones"
                : "a 64-bit ELF file; this build loads 32-bit ones"},
      {"the other byte order",
       scratch.File("data.so", WithHeader(image,
                                          [&](Ehdr* h) {
                                            h->e_ident[EI_DATA] =
                                                native_little ? ELFDATA2MSB
                                                              : ELFDATA2LSB;
                                          })),
       native_little ? "a big-endian ELF file; this build loads little-endian"
                     : "a little-endian ELF file; this build loads big-endian"},
      {"an unknown ELF version",
       scratch.File(
           "version.so",
           WithHeader(image, [](Ehdr* h) { h->e_ident[EI_VERSION] = 0; })),
       "unknown ELF version 0"},
      {"another machine",
       scratch.File(
           "machine.so",
           WithHeader(image, [&](Ehdr* h) { h->e_machine = other_machine; })),
       "built for " + other_machine_name + " (e_machine " +
           std::to_string(other_machine) + "); this build loads "},
      {"an executable",
       scratch.File("exec.so",
                    WithHeader(image, [](Ehdr* h) { h->e_type = ET_EXEC; })),
       "an executable (ET_EXEC), not a shared library"},
      {"an object file",
       scratch.File("rel.so",
                    WithHeader(image, [](Ehdr* h) { h->e_type = ET_REL; })),
       "an object file (ET_REL), not a shared library"},
      {"a wrong program header entry size",
       scratch.File("phentsize.so",
                    WithHeader(image, [](Ehdr* h) { h->e_phentsize = 32; })),
       "program header entries of 32 bytes, expected " +
           std::to_string(sizeof(Phdr))},
      {"no program headers",
       scratch.File("phnum.so",
                    WithHeader(image, [](Ehdr* h) { h->e_phnum = 0; })),
       "no program headers"},
      {"program headers at an offset that overflows",
       scratch.File(
           "phoff.so",
           WithHeader(image, [](Ehdr* h) { h->e_phoff = ~ElfW(Off){0} - 8; })),
       sizeof(ElfW(Off)) == 8 ? "corrupt: the program headers' offset"
                              : "truncated: the program headers end at byte"},
      {"a PT_LOAD larger in the file than in memory",
       scratch.File("memsz.so",
                    WithSegment(image, first_load,
                                [](Phdr* s) { s->p_memsz = s->p_filesz - 1; })),
       "corrupt: segment " + std::to_string(first_load) + " (PT_LOAD) has " +
           std::to_string(first.p_filesz) + " bytes in the file but " +
           std::to_string(first.p_filesz - 1) + " in memory"},
      {"a PT_LOAD at an offset that overflows",
       scratch.File("load_offset.so", WithSegment(image, last_load,
                                                  [](Phdr* s) {
                                                    // Leaves the offset 16 below the type's maximum, so
                                                    // adding a file size of 17 or more wraps around; 17
                                                    // would give 0, which a plain comparison with the
                                                    // file size would accept.
                                                    s->p_offset =
                                                        ~ElfW(Off){0} - 16;
                                                  })),
       sizeof(ElfW(Off)) == 8
           ? "corrupt: segment " + std::to_string(last_load) + " (PT_LOAD) at"
           : "truncated: segment " + std::to_string(last_load)},
      {"a PT_NOTE past the end of the file",
       scratch.File("note.so",
                    WithSegment(image, note,
                                [&](Phdr* s) { s->p_offset = image.size(); })),
       "truncated: segment " + std::to_string(note) +
           " (PT_NOTE) ends at byte " +
           std::to_string(image.size() + segments[note].p_filesz) +
           ", the file has " + std::to_string(image.size())},
      {"a directory", scratch.Directory("dir.so"),
       "not a regular file (a directory)"},
      {"a FIFO", scratch.Fifo("fifo.so"), "not a regular file (a FIFO)"},
      {"a character device", "/dev/null",
       "not a regular file (a character device)"},
      // dlopen's own words, which the bridges' expected output holds.
      {"a path through a plain file", scratch.File("plain", "") + "/missing.so",
       "cannot open shared object file: Not a directory"},
      {"a missing file", "/nonexistent/libx.so",
       "cannot open shared object file: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.path);
    const Outcome outcome = OpenInChild(row.path);
    // Reports the signal and goes on, so one crashing or hanging case doesn't hide the results of
    // the rest.
    if (outcome.signal != 0) {
      ADD_FAILURE() << "Open died of " << strsignal(outcome.signal);
      continue;
    }
    EXPECT_FALSE(outcome.opened);
    // rfind with position 0 can match only at the start, which makes this a prefix test: the error
    // must begin with the path exactly as it was passed.
    EXPECT_EQ(outcome.error.rfind(row.path + ": ", 0), 0u) << outcome.error;
    // A substring match lets a row give just the part it can predict; the other-machine row stops
    // at "this build loads ".
    EXPECT_NE(outcome.error.find(row.message), std::string::npos)
        << outcome.error << "\n  expected: " << row.message;
  }
}

// The same bytes intact, in the same kind of file, still load; so does a
// bare name, through dlopen's search as before.
TEST(UdfLoader, OpensAWholeLibrary) {
  Scratch scratch;
  const std::string copy =
      scratch.File("whole.so", ReadBytes(UDF_LIBRARY_PATH));
  // The copy goes through the same ReadBytes and File calls as the damaged files, which shows that
  // the refusals come from the damage and not from the copying.
  for (const std::string& path : {std::string(UDF_LIBRARY_PATH), copy}) {
    SCOPED_TRACE(path);
    std::string error;
    const std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(library) << error;
    EXPECT_NE(library->Symbol("list_at", &error), nullptr) << error;
  }
  std::string error;
  // With no slash in the name, dlopen looks along its library search path, so Open can't insist on
  // finding the name as a file first.
  EXPECT_TRUE(UdfLibrary::Open("libc.so.6", &error)) << error;
}

}  // namespace
}  // namespace host
}  // namespace corvanta
