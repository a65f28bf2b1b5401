// SPDX-License-Identifier: Apache-2.0
#include "host/udf_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {
namespace host {

namespace {

// The ELF objects this build can load: its own class, byte order and
// machine, from the compiler's target macros.
#if defined(__LP64__)
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
constexpr const char* kClassName = "64-bit";
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
constexpr const char* kClassName = "32-bit";
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr uint16_t kMachine = EM_PPC;
#elif defined(__s390__)
constexpr uint16_t kMachine = EM_S390;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#elif defined(__loongarch__)
constexpr uint16_t kMachine = EM_LOONGARCH;
#elif defined(__mips__)
constexpr uint16_t kMachine = EM_MIPS;
#else
#error "udf_loader.cc: add this target's EM_ machine value"
#endif

std::string MachineName(unsigned machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86-64";
    case EM_386:
      return "i386";
    case EM_AARCH64:
      return "AArch64";
    case EM_ARM:
      return "ARM";
    case EM_PPC64:
      return "PowerPC64";
    case EM_PPC:
      return "PowerPC";
    case EM_S390:
      return "s390";
    case EM_RISCV:
      return "RISC-V";
    case EM_LOONGARCH:
      return "LoongArch";
    case EM_MIPS:
      return "MIPS";
    default:
      return "an unknown machine";
  }
}

std::string SegmentName(const Phdr& segment, size_t index) {
  std::string name = "segment " + std::to_string(index);
  switch (segment.p_type) {
    case PT_LOAD:
      return name + " (PT_LOAD)";
    case PT_DYNAMIC:
      return name + " (PT_DYNAMIC)";
    case PT_INTERP:
      return name + " (PT_INTERP)";
    case PT_NOTE:
      return name + " (PT_NOTE)";
    case PT_TLS:
      return name + " (PT_TLS)";
    default:
      return name;
  }
}

std::string LastDlError(const char* fallback) {
  const char* message = dlerror();
  return message != nullptr ? message : fallback;
}

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Closes the descriptor on every return.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`; false on an error (errno says
// which) or when the file ends first (errno 0).
bool ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  while (size != 0) {
    const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Whether `offset + size` bytes lie inside a file of `file_size` bytes,
// without overflowing.
bool Inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

// Why segment `index` does not fit a file of `file_size` bytes, or nothing.
// Every PT_LOAD is mapped from the file, and any other segment with file
// bytes is read from it.
std::string CheckSegment(const Phdr& segment, size_t index,
                         uint64_t file_size) {
  if (segment.p_type != PT_LOAD && segment.p_filesz == 0) return "";
  if (!Inside(segment.p_offset, segment.p_filesz, file_size)) {
    if (segment.p_offset > UINT64_MAX - segment.p_filesz) {
      return "corrupt: " + SegmentName(segment, index) + " at offset " +
             std::to_string(segment.p_offset) + " with " +
             std::to_string(segment.p_filesz) + " bytes is past any file";
    }
    return "truncated: " + SegmentName(segment, index) + " ends at byte " +
           std::to_string(uint64_t{segment.p_offset} + segment.p_filesz) +
           ", the file has " + std::to_string(file_size);
  }
  if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz) {
    return "corrupt: " + SegmentName(segment, index) + " has " +
           std::to_string(segment.p_filesz) + " bytes in the file but " +
           std::to_string(segment.p_memsz) + " in memory";
  }
  return "";
}

// The part of dlopen's work that can fault instead of failing: the loader
// maps each segment straight from the file, and a page past the end of a
// truncated file raises SIGBUS when the loader or the library touches it.
// This check reads the ELF header and the program headers and refuses a file
// that is not a regular file, not a shared object of this build's class,
// byte order and machine, or shorter than its segments. It does not
// validate what the segments hold: it is for accidents (a partial copy, the
// wrong file), and a library's code runs on load anyway. Returns an empty
// string when the file passes, else the reason naming `path`.
std::string CheckSharedObject(const std::string& path) {
  const std::string prefix = path + ": ";
  auto cannot_open = [&] {
    return prefix + "cannot open shared object file: " + std::strerror(errno);
  };
  auto cannot_read = [&] {
    return prefix + "cannot read the ELF headers: " +
           (errno == 0 ? "the file got shorter while it was read"
                       : std::strerror(errno));
  };
  // stat before open: opening a FIFO could block and opening a device can
  // act on it.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return cannot_open();
  if (!S_ISREG(st.st_mode)) {
    return prefix + "not a regular file (" + FileKind(st.st_mode) + ")";
  }
  // O_NONBLOCK in case the path became a FIFO since the stat.
  const FileDescriptor fd(
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return cannot_open();
  if (fstat(fd.get(), &st) != 0) return cannot_open();
  if (!S_ISREG(st.st_mode)) {
    return prefix + "not a regular file (" + FileKind(st.st_mode) + ")";
  }
  const auto file_size = static_cast<uint64_t>(st.st_size);
  const std::string has = ", the file has " + std::to_string(file_size);

  if (file_size == 0) return prefix + "not an ELF file (the file is empty)";
  Ehdr header{};
  const size_t header_bytes = file_size < sizeof header
                                  ? static_cast<size_t>(file_size)
                                  : sizeof header;
  if (!ReadAt(fd.get(), &header, header_bytes, 0)) return cannot_read();
  if (header_bytes < SELFMAG ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return prefix + "not an ELF file";
  }
  if (header_bytes < sizeof header) {
    return prefix + "truncated: the ELF header ends at byte " +
           std::to_string(sizeof header) + has;
  }
  if (header.e_ident[EI_CLASS] != kClass) {
    return prefix +
           (header.e_ident[EI_CLASS] == ELFCLASS32   ? "a 32-bit"
            : header.e_ident[EI_CLASS] == ELFCLASS64 ? "a 64-bit"
                                                     : "an unknown-class") +
           " ELF file; this build loads " + kClassName + " ones";
  }
  if (header.e_ident[EI_DATA] != kData) {
    return prefix +
           (header.e_ident[EI_DATA] == ELFDATA2MSB ? "a big-endian"
            : header.e_ident[EI_DATA] == ELFDATA2LSB
                ? "a little-endian"
                : "an unknown-byte-order") +
           " ELF file; this build loads " +
           (kData == ELFDATA2LSB ? "little" : "big") + "-endian ones";
  }
  if (header.e_ident[EI_VERSION] != EV_CURRENT ||
      header.e_version != EV_CURRENT) {
    return prefix + "unknown ELF version " +
           std::to_string(header.e_ident[EI_VERSION] != EV_CURRENT
                              ? header.e_ident[EI_VERSION]
                              : header.e_version);
  }
  if (header.e_machine != kMachine) {
    return prefix + "built for " + MachineName(header.e_machine) +
           " (e_machine " + std::to_string(header.e_machine) +
           "); this build loads " + MachineName(kMachine);
  }
  if (header.e_type != ET_DYN) {
    const std::string kind =
        header.e_type == ET_EXEC  ? "an executable (ET_EXEC)"
        : header.e_type == ET_REL ? "an object file (ET_REL)"
        : header.e_type == ET_CORE
            ? "a core dump (ET_CORE)"
            : "ELF type " + std::to_string(header.e_type);
    return prefix + kind + ", not a shared library";
  }
  if (header.e_phentsize != sizeof(Phdr)) {
    return prefix + "program header entries of " +
           std::to_string(header.e_phentsize) + " bytes, expected " +
           std::to_string(sizeof(Phdr));
  }
  if (header.e_phnum == 0) return prefix + "no program headers";
  const uint64_t table_bytes = uint64_t{header.e_phnum} * sizeof(Phdr);
  if (!Inside(header.e_phoff, table_bytes, file_size)) {
    if (header.e_phoff > UINT64_MAX - table_bytes) {
      return prefix + "corrupt: the program headers' offset " +
             std::to_string(header.e_phoff) + " is past any file";
    }
    return prefix + "truncated: the program headers end at byte " +
           std::to_string(header.e_phoff + table_bytes) + has;
  }
  std::vector<Phdr> segments(header.e_phnum);
  if (!ReadAt(fd.get(), segments.data(), table_bytes, header.e_phoff)) {
    return cannot_read();
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    std::string problem = CheckSegment(segments[i], i, file_size);
    if (!problem.empty()) return prefix + problem;
  }
  return "";
}

// A UDF leaves the engine's members (the interface members the headers
// declare without a body) undefined, and the dynamic loader binds them from
// the global scope only. An executable that links this runtime exports them
// itself; a shared object that embeds it (an engine bridge) may have been
// opened by its engine with RTLD_LOCAL, which hides them. dlopen with
// RTLD_NOLOAD | RTLD_GLOBAL moves the already-loaded object that holds this
// code, and with it the members, into the global scope without loading
// anything; for the executable it changes nothing.
void MakeEngineMembersGlobal() {
  static const bool done = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MakeEngineMembersGlobal), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
      return false;
    }
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    // Drops only the reference just taken: the object stays loaded, and
    // global, for as long as its engine keeps it.
    if (self != nullptr) dlclose(self);
    return true;
  }();
  static_cast<void>(done);
}

}  // namespace

std::optional<UdfLibrary> UdfLibrary::Open(const std::string& path,
                                           std::string* error) {
  // A name without '/' is dlopen's to find (the already-loaded objects, then
  // its search path): which file that is only the dynamic loader knows, so
  // only a path is checked.
  if (path.find('/') != std::string::npos) {
    std::string problem = CheckSharedObject(path);
    if (!problem.empty()) {
      *error = std::move(problem);
      return std::nullopt;
    }
  }
  MakeEngineMembersGlobal();
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = LastDlError("dlopen failed");
    return std::nullopt;
  }
  return UdfLibrary(handle, path);
}

UdfLibrary::UdfLibrary(UdfLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)) {}

UdfLibrary& UdfLibrary::operator=(UdfLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

UdfLibrary::~UdfLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* UdfLibrary::Symbol(const char* name, std::string* error) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    *error = LastDlError("symbol resolves to null");
  }
  return address;
}

std::string ResolvedPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

std::string LoadedFolder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ".";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace host
}  // namespace corvanta
