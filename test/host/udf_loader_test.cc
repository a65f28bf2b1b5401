// SPDX-License-Identifier: Apache-2.0
// UdfLibrary::Open on files that are not whole shared objects of this build,
// made from the built library's own bytes: each is refused with a message
// naming the path and what is wrong, before dlopen maps it. Then what the
// loader keeps of a file it loaded: its descriptor, for as long as the
// object is loaded, and its identity, against which a deploy shows.

#include "host/udf_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

// Reads a whole file into a string, which the tests treat as an image of a library: HeaderOf and
// SegmentsOf read structures out of it, WithHeader and WithSegment return a changed copy, and
// Scratch::File writes the result where UdfLibrary::Open can be pointed at it. An unreadable file
// gives an empty string, which the size check in the refusal test would catch.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Copies the bytes out instead of casting the pointer, because a string's buffer need not be
// aligned for an Ehdr. The image must hold at least sizeof(Ehdr) bytes.
Ehdr HeaderOf(const std::string& image) {
  Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  return header;
}

// Takes e_phoff and e_phnum at their word, so it is for intact images, not for the damaged copies.
// An index into the result is the segment number that the loader's messages print.
std::vector<Phdr> SegmentsOf(const std::string& image) {
  const Ehdr header = HeaderOf(image);
  std::vector<Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), image.data() + header.e_phoff,
              segments.size() * sizeof(Phdr));
  return segments;
}

// The image is taken by value, so the caller's bytes stay intact and the next row can start from
// them again.
std::string WithHeader(std::string image,
                       const std::function<void(Ehdr*)>& change) {
  Ehdr header = HeaderOf(image);
  change(&header);
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

// The index counts entries of the program header table. In a 64-bit file whose e_phoff is 64,
// entry 2 starts at 64 + 2 * 56 = 176.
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
    char dir[] = "/tmp/udf-loader-test-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so it needs a writable array, and dir_
    // can be set only afterwards.
    EXPECT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  ~Scratch() {
    // Newest first, so that something made inside a folder goes before the folder. remove takes
    // files and empty directories alike, and a path that was renamed away or deleted by a test
    // merely makes it fail.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      remove(it->c_str());
    }
    // Succeeds only on an empty folder, so a test that creates a file without Made must unlink it
    // itself.
    rmdir(dir_.c_str());
  }
  // A copy would delete the same folder a second time.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = Made(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller gets the path and opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Directory(const std::string& name) {
    const std::string path = Made(name);
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    return path;
  }
  std::string Symlink(const std::string& name, const std::string& target) {
    const std::string path = Made(name);
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
    return path;
  }
  // Nothing here opens the FIFO for writing, so a plain blocking open for reading would wait until
  // the child's alarm goes off.
  std::string Fifo(const std::string& name) {
    const std::string path = Made(name);
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
  }

 private:
  std::string Made(const std::string& name) {
    // Recorded before the file exists, so cleanup also covers a creation that fails halfway.
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }

  std::string dir_;
  std::vector<std::string> made_;
};

// What one Open in a child came to. If the child died before it reported, opened stays false and
// error stays empty, and signal says why.
struct Outcome {
  int signal = 0;  // the signal that ended the child, or 0
  bool opened = false;
  std::string error;
};

// `run` in a child process, so that a fault or a hang (a FIFO opened for
// reading waits for a writer) fails one case and not the whole binary: the
// child's signal, or the text it returned.
struct ChildResult {
  int signal = 0;  // the signal that ended the child, or 0
  std::string text;
};

// The child runs the function and sends its text through a pipe; the parent collects the text
// until end of file and then reaps the child. Changes the child makes to its own process, such as
// loaded libraries or a new mount namespace, end with it.
ChildResult RunInChild(const std::function<std::string()>& run) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // SIGALRM ends a process by default, so a hang turns into a signal in the result after 30
    // seconds.
    alarm(30);
    const std::string report = run();
    // write may take fewer bytes than it is offered, so the loop goes on from where the last one
    // stopped.
    for (size_t at = 0; at < report.size();) {
      const ssize_t n = write(fds[1], report.data() + at, report.size() - at);
      if (n <= 0) _exit(3);
      at += static_cast<size_t>(n);
    }
    // _exit leaves without unwinding or running exit handlers. The child has a copy of the
    // parent's Scratch, and destroying that copy would delete files the parent still needs.
    _exit(0);
  }
  // The parent has to close its own copy of the write end, or the read loop below would never see
  // end of file.
  close(fds[1]);
  ChildResult result;
  char chunk[512];
  // Reading comes before waitpid: a child whose report fills the pipe blocks until someone reads,
  // and would never exit if the parent waited first.
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
    result.text.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The report is one character, "1" or "0", followed by the error. "0/dev/null: not a regular file"
// therefore gives opened = false and the error from the slash on.
Outcome OpenInChild(const std::string& path) {
  const ChildResult child = RunInChild([&] {
    std::string error;
    const std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    return (library ? "1" : "0") + error;
  });
  Outcome outcome;
  outcome.signal = child.signal;
  // No text means the child never got to its report; substr and the first character are left alone
  // then.
  if (!child.text.empty()) {
    outcome.opened = child.text[0] == '1';
    outcome.error = child.text.substr(1);
  }
  return outcome;
}

// The message for a file cut to `size` bytes inside its loadable segments:
// the first PT_LOAD that ends past the cut.
std::string CutSegmentMessage(const std::vector<Phdr>& segments, size_t size) {
  for (size_t i = 0; i < segments.size(); ++i) {
    const Phdr& s = segments[i];
    // The comparison is strict, since a segment that ends exactly at the cut is whole. With a cut
    // at 3000, a segment at offset 4096 with 500 bytes gives "ends at byte 4596, the file has
    // 3000". The scan runs in table order, so the loader has to report the lowest-numbered cut
    // segment for the texts to agree.
    if (s.p_type == PT_LOAD && s.p_offset + s.p_filesz > size) {
      return "truncated: segment " + std::to_string(i) +
             " (PT_LOAD) ends at byte " +
             std::to_string(s.p_offset + s.p_filesz) + ", the file has " +
             std::to_string(size);
    }
  }
  ADD_FAILURE() << "no PT_LOAD ends past byte " << size;
  return "";
}

size_t IndexOf(const std::vector<Phdr>& segments, uint32_t type, bool last) {
  std::optional<size_t> found;
  for (size_t i = 0; i < segments.size(); ++i) {
    // With last set, later matches overwrite the earlier ones; without it the first match stays.
    if (segments[i].p_type == type && (last || !found)) found = i;
  }
  EXPECT_TRUE(found) << "the library has no segment of type " << type;
  // A missing type has already failed the test; 0 merely gives the caller an index to go on with.
  return found.value_or(0);
}

TEST(LibraryPathProblem, RefusesBareNamesAndNulBytes) {
  // The two NUL rows give their length, 9, because a string built from the bare literal would stop
  // at the NUL. Both also contain a slash, so they show that a slash does not excuse the NUL.
  struct Case {
    std::string path;
    const char* problem;  // null: allowed
  } const cases[] = {
      {"./libx.so", nullptr},
      {"/usr/lib/libx.so", nullptr},
      {"dir/libx.so", nullptr},
      {"libx.so", "'libx.so' is not a path (give ./libx.so for a file here)"},
      {"", "'' is not a path (give ./ for a file here)"},
      {std::string("libx.so\0/", 9), "the library path contains a NUL byte"},
      {std::string("/lib\0x.so", 9), "the library path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> problem = LibraryPathProblem(c.path);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, c.problem);
    }
  }
}

// A row is a path that must be refused, together with part of the expected message. Most files are
// the built library with one defect, so the message shows which check caught it.
TEST(UdfLoader, RefusesWhatIsNotAWholeSharedObjectOfThisBuild) {
  const std::string image = ReadBytes(UDF_LIBRARY_PATH);
  // Two rows cut the library at 3000 bytes, which is a cut only if the library is longer than
  // that.
  ASSERT_GT(image.size(), 3000u);
  const Ehdr header = HeaderOf(image);
  const std::vector<Phdr> segments = SegmentsOf(image);
  // The first byte after the program header table, as the truncation messages print it. With
  // e_phoff 64 and 11 entries of 56 bytes it is 64 + 616 = 680.
  const size_t table_end = header.e_phoff + segments.size() * sizeof(Phdr);
  const size_t last_load = IndexOf(segments, PT_LOAD, true);
  const Phdr& last = segments[last_load];
  // A cut at this byte keeps the headers readable and takes away the second half of the last
  // PT_LOAD.
  const size_t inside_last_load = last.p_offset + last.p_filesz / 2;
  const size_t first_load = IndexOf(segments, PT_LOAD, false);
  const Phdr& first = segments[first_load];
  // A PT_NOTE is not a loadable segment; its row shows that the bounds check is not limited to
  // PT_LOAD.
  const size_t note = IndexOf(segments, PT_NOTE, false);

  // The class and byte order of the test's own build, so that the rows below can claim the
  // opposite and expect the matching words.
  const bool native64 = sizeof(void*) == 8;
  const bool native_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  // The library is of this build's machine, and each of the two machines
  // built for is refused by the other's build.
#if defined(__x86_64__)
  ASSERT_EQ(header.e_machine, EM_X86_64);
  const std::string machine_name = "x86-64";
#elif defined(__aarch64__)
  ASSERT_EQ(header.e_machine, EM_AARCH64);
  const std::string machine_name = "AArch64";
#else
  // With no name known, the expected text stops after "this build loads ", which still matches
  // because the message is searched for as a part of the error.
  const std::string machine_name = "";
#endif
  // An x86-64 library is relabelled AArch64, and a library for another machine is relabelled
  // x86-64, so the value always differs from the real one.
  const uint16_t other_machine =
      header.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  const std::string other_machine_name =
      other_machine == EM_AARCH64 ? "AArch64" : "x86-64";

  // Declared before the rows and destroyed after the loop, because the files must exist while the
  // children open them.
  Scratch scratch;
  struct Row {
    std::string what;
    std::string path;
    std::string message;  // a part of the error, after "<path>: "
  };
  // The files are written while this table is being built. WithHeader and WithSegment start from
  // the same intact image for each row, so defects do not add up.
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
                                             // Just the class byte changes and the rest keeps its
                                             // native layout, so the refusal has to rest on
                                             // e_ident.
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
           std::to_string(other_machine) + "); this build loads " +
           machine_name},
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
                                                    // In 64 bits this is 2^64 - 17, and adding a size of
                                                    // 4096 would wrap round to 4079, which looks like an
                                                    // end inside the file. The expected message is
                                                    // therefore "corrupt". With 32-bit offsets the row
                                                    // expects the ordinary "truncated" message.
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
      {"a library with RUNPATH $ORIGIN", BUILD_ORIGIN_PATH,
       "its RUNPATH \"$ORIGIN/../lib\" uses $ORIGIN, which this loader "
       "cannot follow"},
      // dlopen's own words, which the bridges' expected output holds.
      {"a path through a plain file", scratch.File("plain", "") + "/missing.so",
       "cannot open shared object file: Not a directory"},
      {"a missing file", "/nonexistent/libx.so",
       "cannot open shared object file: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.path);
    const Outcome outcome = OpenInChild(row.path);
    // A crash fails this row alone; continue skips the text checks, which have nothing to look at,
    // and goes on to the next row.
    if (outcome.signal != 0) {
      ADD_FAILURE() << "Open died of " << strsignal(outcome.signal);
      continue;
    }
    EXPECT_FALSE(outcome.opened);
    // The error must begin with the path as given, while the row's message may stand anywhere
    // after it.
    EXPECT_EQ(outcome.error.rfind(row.path + ": ", 0), 0u) << outcome.error;
    EXPECT_NE(outcome.error.find(row.message), std::string::npos)
        << outcome.error << "\n  expected: " << row.message;
  }
}

// The same bytes intact, in the same kind of file, still load; so does a
// bare name, through dlopen's search as before.
TEST(UdfLoader, OpensAWholeLibrary) {
  // Counterpart to the refusals: a copy written through Scratch::File opens, so it is the defects,
  // and not the way the files are made, that get the rows above refused.
  Scratch scratch;
  const std::string copy =
      scratch.File("whole.so", ReadBytes(UDF_LIBRARY_PATH));
  for (const std::string& path : {std::string(UDF_LIBRARY_PATH), copy}) {
    SCOPED_TRACE(path);
    std::string error;
    const std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    ASSERT_TRUE(library) << error;
    // A symbol that resolves shows that the object is really loaded, not merely accepted.
    EXPECT_NE(library->Symbol("list_at", &error), nullptr) << error;
  }
  std::string error;
  EXPECT_TRUE(UdfLibrary::Open("libc.so.6", &error)) << error;
}

// The build-ids of the two fixture libraries, 20 bytes as lower-case hex. The tests compare them
// literally, so the fixtures have to be linked with exactly these.
constexpr char kBuildA[] = "0123456789abcdef0123456789abcdef01234567";
constexpr char kBuildB[] = "fedcba9876543210fedcba9876543210fedcba98";

// Which build a loaded library runs: what its build_name() says.
std::string BuildName(const UdfLibrary& library) {
  std::string error;
  auto* name = library.Function<const char*()>("build_name", &error);
  EXPECT_NE(name, nullptr) << error;
  // The characters belong to the loaded library, so they are copied into a std::string while it is
  // still open. That makes a call on a temporary library work too.
  return name != nullptr ? name() : "";
}

// A library with nothing after its segments' bytes (no section headers,
// as a link for size may leave it) loads: its last segment ends exactly at
// the end of the file, which is inside it.
TEST(UdfLoader, OpensALibraryWhoseLastSegmentEndsTheFile) {
  std::string image = ReadBytes(BUILD_A_PATH);
  // The largest end over all segments, because the table need not list them in file order.
  uint64_t end = 0;
  for (const Phdr& segment : SegmentsOf(image)) {
    end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  // If nothing followed the segments, the resize below would cut nothing and the test would show
  // nothing new.
  ASSERT_LT(end, image.size()) << "the fixture ends with its segments already";
  // The section header table lies in the part about to be cut off, so the header must stop
  // pointing at it.
  image = WithHeader(image, [](Ehdr* h) {
    h->e_shoff = 0;
    h->e_shnum = 0;
    h->e_shstrndx = SHN_UNDEF;
  });
  // The file size now equals the last segment's end, the boundary at which a check with >= in
  // place of > would refuse a whole library.
  image.resize(end);
  Scratch scratch;
  const std::string path = scratch.File("ends_at_eof.so", image);
  // Run in a child because touching a mapped page beyond the end of a file raises SIGBUS. The text
  // is "a" and the build-id, or the reason it was not opened.
  const ChildResult child = RunInChild([&] {
    std::string error;
    const std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    if (!library) return "not opened: " + error;
    return BuildName(*library) + " " + library->identity().build_id;
  });
  ASSERT_EQ(child.signal, 0) << strsignal(child.signal);
  EXPECT_EQ(child.text, std::string("a ") + kBuildA);
}

// Counts this process's descriptors, including the one opendir holds during the count. That one is
// in each count, so differences between two calls are exact. Names starting with a dot are "." and
// "..".
size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  EXPECT_NE(dir, nullptr);
  size_t count = 0;
  while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

UdfLibrary MustOpen(const std::string& path) {
  std::string error;
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
  EXPECT_TRUE(library) << error;
  // There is no library to return, and gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  if (!library) std::abort();
  return std::move(*library);
}

// A library is loaded through /proc/self/fd/N, and glibc finds an object
// already loaded by the name it was given before it opens anything: were N
// closed while the object stays loaded, the next file opened as N would load
// as the old object. So each loaded file keeps its descriptor for as long as
// it is loaded, by a UdfLibrary or by anyone else, and no longer.
TEST(UdfLoader, EachFileLoadsAsItselfWhateverWasLoadedBefore) {
  const size_t before = OpenDescriptors();
  {
    std::optional<UdfLibrary> first = MustOpen(BUILD_A_PATH);
    const UdfLibrary again = MustOpen(BUILD_A_PATH);
    // Two opens of the same file share one descriptor, so the count rises by 1 and not by 2.
    EXPECT_EQ(OpenDescriptors(), before + 1) << "one descriptor per file";
    // Dropping one of the two owners must not close the shared descriptor. If it did, the next
    // file could be opened under the same number and load as build A.
    first.reset();
    const UdfLibrary other = MustOpen(BUILD_B_PATH);
    EXPECT_EQ(BuildName(other), "b");
    EXPECT_EQ(BuildName(again), "a");
  }
  EXPECT_EQ(OpenDescriptors(), before) << "the last one closes them";

  // Held by a plain dlopen of its own, the object outlives the UdfLibrary.
  void* held = dlopen(BUILD_A_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << dlerror();
  // The reset ends the loader's own use of the object, but held keeps it loaded. Its descriptor
  // must therefore stay open, or build B could get the same number and BuildName would say "a".
  std::optional<UdfLibrary> a = MustOpen(BUILD_A_PATH);
  a.reset();
  const UdfLibrary b = MustOpen(BUILD_B_PATH);
  EXPECT_EQ(BuildName(b), "b");
  dlclose(held);

  // Each library is a temporary that is gone before the next round, so descriptor numbers are free
  // to be used again. A stale object would show as the wrong letter.
  for (int round = 0; round < 20; ++round) {
    const char* path = round % 2 == 0 ? BUILD_A_PATH : BUILD_B_PATH;
    EXPECT_EQ(BuildName(MustOpen(path)), round % 2 == 0 ? "a" : "b");
  }
}

// Every message names the path the caller gave, never /proc/self/fd/N.
TEST(UdfLoader, MessagesNameThePathGiven) {
  Scratch scratch;
  // The link leads to the same file, yet the error must name the link and not its target.
  const std::string link = scratch.Symlink("link.so", UNRESOLVED_PATH);
  for (const std::string& path : {std::string(UNRESOLVED_PATH), link}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(UdfLibrary::Open(path, &error));
    EXPECT_EQ(error, path + ": undefined symbol: corvanta_defined_nowhere");
  }
  const UdfLibrary library = MustOpen(BUILD_A_PATH);
  std::string error;
  EXPECT_EQ(library.Symbol("no_such_symbol", &error), nullptr);
  EXPECT_EQ(error,
            std::string(BUILD_A_PATH) + ": undefined symbol: no_such_symbol");
  EXPECT_EQ(library.path(), BUILD_A_PATH);
}

// Without /proc a path cannot be loaded through its open file, and is not
// loaded by its name unchecked either. A bare name loads as before.
TEST(UdfLoader, RefusesAPathWithoutProc) {
  const ChildResult child = RunInChild([] {
    // The order matters: the process first gets its own mount namespace, then its mounts are made
    // private so that nothing spreads back to the host, and only then is /proc covered with an
    // empty tmpfs.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      // These calls need privileges that a test run may not have, so a failure is reported as text
      // and turned into a skip by the parent.
      return std::string("skip: ") + std::strerror(errno);
    }
    std::string error, bare_error;
    const bool opened = UdfLibrary::Open(BUILD_A_PATH, &error).has_value();
    const bool bare = UdfLibrary::Open("libc.so.6", &bare_error).has_value();
    // Two flags, then both errors. The wanted "01" means that the path was refused and the bare
    // name loaded.
    return std::string(opened ? "1" : "0") + (bare ? "1" : "0") + error +
           bare_error;
  });
  ASSERT_EQ(child.signal, 0);
  if (child.text.rfind("skip: ", 0) == 0) {
    GTEST_SKIP() << "no private mount namespace: " << child.text;
  }
  ASSERT_GE(child.text.size(), 2u);
  EXPECT_EQ(child.text.substr(0, 2), "01") << child.text;
  const std::string error = child.text.substr(2);
  // The comparison stops before the descriptor's number, which depends on what else is open.
  EXPECT_EQ(error.rfind(std::string(BUILD_A_PATH) +
                            ": cannot load the file through /proc/self/fd/",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("(No such file or directory): the loader needs /proc "
                       "mounted"),
            std::string::npos)
      << error;
}

// stat follows symbolic links, so a link and its target give the same answer here.
void ExpectSameFile(const FileIdentity& identity, const std::string& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(identity.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(identity.inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(identity.size, st.st_size);
  // Seconds are widened to 64 bits before the multiplication: 5 s and 7 ns make 5000000007.
  EXPECT_EQ(identity.mtime_ns,
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
}

TEST(UdfLoader, IdentityIsThatOfTheFileLoaded) {
  Scratch scratch;
  const std::string file = scratch.File("a.so", ReadBytes(BUILD_A_PATH));
  const std::string link = scratch.Symlink("link.so", file);
  // Opened through the link, but the identity must be that of the file behind it.
  const UdfLibrary library = MustOpen(link);
  ExpectSameFile(library.identity(), file);
  EXPECT_EQ(library.identity().build_id, kBuildA);
  std::string error;
  const std::optional<FileIdentity> at = UdfLibrary::IdentityAt(link, &error);
  ASSERT_TRUE(at) << error;
  ExpectSameFile(*at, file);
  EXPECT_EQ(at->build_id, kBuildA);

  // IdentityAt does not require a library: seven bytes of text give a size and an empty build-id,
  // whereas a directory or a missing file is an error.
  const std::optional<FileIdentity> text =
      UdfLibrary::IdentityAt(scratch.File("text", "not ELF"), &error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ(text->size, 7);
  EXPECT_EQ(text->build_id, "");
  const std::string dir = scratch.Directory("dir");
  EXPECT_FALSE(UdfLibrary::IdentityAt(dir, &error));
  EXPECT_EQ(error, dir + ": not a regular file (a directory)");
  EXPECT_FALSE(UdfLibrary::IdentityAt("/nonexistent/x.so", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos);

  // A bare name: dlopen's search found some file, not this loader.
  const UdfLibrary bare = MustOpen("libc.so.6");
  // Inode 0 and an empty build-id mean that no file is known, so ReplacedOnDisk has nothing to
  // compare and reports nothing.
  EXPECT_EQ(bare.identity().inode, 0u);
  EXPECT_EQ(bare.identity().build_id, "");
  EXPECT_EQ(bare.ReplacedOnDisk(), std::nullopt);
}

// What a deploy did to a loaded library's path, as ReplacedOnDisk tells it.
// A touch counts as a change: it cannot be told from the file rewritten in
// place without reading it all, and a rewrite in place is the dangerous one.
TEST(UdfLoader, ReplacedOnDiskTellsWhatHappenedToThePath) {
  Scratch scratch;
  const std::string build_a = ReadBytes(BUILD_A_PATH);
  const std::string build_b = ReadBytes(BUILD_B_PATH);
  int made = 0;
  // Writes the bytes under a fresh name and renames that over the path. The path then leads to a
  // new inode, while the loaded object keeps the old one.
  auto rename_in = [&](const std::string& bytes, const std::string& path) {
    const std::string next =
        scratch.File("next" + std::to_string(made++), bytes);
    ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
  };
  struct Row {
    std::string what;
    std::function<void(const std::string&)> deploy;
    std::string expected;  // after "<path>", or "" for nothing
  };
  // The functions run later, one per library file. Renaming the same build into place still counts
  // as replaced, although both build-ids in the message are equal, because the file is a different
  // one.
  const std::vector<Row> rows = {
      {"left alone", [](const std::string&) {}, ""},
      {"linked to from another name",
       [&](const std::string& path) {
         // A hard link changes neither inode, size nor modification time, so it must not be
         // reported.
         ASSERT_EQ(link(path.c_str(), (path + ".old").c_str()), 0);
       },
       ""},
      {"a new build renamed into place",
       [&](const std::string& path) { rename_in(build_b, path); },
       std::string(" was replaced on disk after it was loaded (build-id ") +
           kBuildA + ", now " + kBuildB + ")"},
      {"the same build renamed into place",
       [&](const std::string& path) { rename_in(build_a, path); },
       std::string(" was replaced on disk after it was loaded (build-id ") +
           kBuildA + ", now " + kBuildA + ")"},
      {"a file with no build-id renamed into place",
       [&](const std::string& path) { rename_in("#!/bin/sh\n", path); },
       std::string(" was replaced on disk after it was loaded (build-id ") +
           kBuildA + ", now none)"},
      {"touched",
       [](const std::string& path) {
         // Moves the modification time on by one second and keeps the access time. The inode stays
         // the same, which is why the message says "modified in place" and not "replaced".
         struct stat st {};
         ASSERT_EQ(stat(path.c_str(), &st), 0);
         const timespec times[2] = {
             st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       std::string(" was modified in place after it was loaded (build-id ") +
           kBuildA + ", now " + kBuildA + ")"},
      {"removed",
       [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); },
       std::string(" was removed after it was loaded (build-id ") + kBuildA +
           "): No such file or directory"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    // A file of its own for each row, so one deploy cannot show up in the next row.
    const std::string path =
        scratch.File("lib" + std::to_string(i) + ".so", build_a);
    const UdfLibrary library = MustOpen(path);
    // Checked before the deploy too, so that a change reported afterwards is due to the deploy.
    EXPECT_EQ(library.ReplacedOnDisk(), std::nullopt);
    row.deploy(path);
    if (row.expected.empty()) {
      EXPECT_EQ(library.ReplacedOnDisk(), std::nullopt);
    } else {
      // value_or turns a missing report into a readable word in the failure output.
      EXPECT_EQ(library.ReplacedOnDisk().value_or("nothing"),
                path + row.expected);
    }
    EXPECT_EQ(BuildName(library), "a") << "the loaded code stays";
    // The hard link was made without Scratch and would keep its folder from being removed. In the
    // other rows there is no such file and the call just fails.
    unlink((path + ".old").c_str());
  }
}

}  // namespace
}  // namespace host
}  // namespace corvanta
