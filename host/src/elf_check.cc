// SPDX-License-Identifier: Apache-2.0
#include "elf_check.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {
namespace host {
namespace elf {

namespace {

using Ehdr = ElfW(Ehdr);
using Dyn = ElfW(Dyn);
using Nhdr = ElfW(Nhdr);

// The ELF objects this build can load: its own class, byte order and
// machine, from the compiler's target macros.
#if defined(__LP64__)

constexpr unsigned char kClass = ELFCLASS64;
constexpr const char* kClassName = "64-bit";
#else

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
#error "elf_check.cc: add this target's EM_ machine value"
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

std::string CannotRead() {
  return std::string("cannot read the ELF headers: ") +
         (errno == 0 ? "the file got shorter while it was read"
                     : std::strerror(errno));
}

// Why the ELF header does not describe a shared object of this build, or "".
// `header_bytes` of it could be read from a file of `file_size` bytes.
std::string CheckHeader(const Ehdr& header, size_t header_bytes,
                        uint64_t file_size) {
  if (header_bytes < SELFMAG ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return "not an ELF file";
  }
  if (header_bytes < sizeof header) {
    return "truncated: the ELF header ends at byte " +
           std::to_string(sizeof header) + ", the file has " +
           std::to_string(file_size);
  }
  if (header.e_ident[EI_CLASS] != kClass) {
    return std::string(header.e_ident[EI_CLASS] == ELFCLASS32 ? "a 32-bit"
                       : header.e_ident[EI_CLASS] == ELFCLASS64
                           ? "a 64-bit"
                           : "an unknown-class") +
           " ELF file; this build loads " + kClassName + " ones";
  }
  if (header.e_ident[EI_DATA] != kData) {
    return std::string(header.e_ident[EI_DATA] == ELFDATA2MSB ? "a big-endian"
                       : header.e_ident[EI_DATA] == ELFDATA2LSB
                           ? "a little-endian"
                           : "an unknown-byte-order") +
           " ELF file; this build loads " +
           (kData == ELFDATA2LSB ? "little" : "big") + "-endian ones";
  }
  if (header.e_ident[EI_VERSION] != EV_CURRENT ||
      header.e_version != EV_CURRENT) {
    return "unknown ELF version " +
           std::to_string(header.e_ident[EI_VERSION] != EV_CURRENT
                              ? header.e_ident[EI_VERSION]
                              : header.e_version);
  }
  return "";
}

// Why the file is no shared object for this machine, or "".
std::string CheckKind(const Ehdr& header) {
  if (header.e_machine != kMachine) {
    return "built for " + MachineName(header.e_machine) + " (e_machine " +
           std::to_string(header.e_machine) + "); this build loads " +
           MachineName(kMachine);
  }
  if (header.e_type != ET_DYN) {
    const std::string kind =
        header.e_type == ET_EXEC  ? "an executable (ET_EXEC)"
        : header.e_type == ET_REL ? "an object file (ET_REL)"
        : header.e_type == ET_CORE
            ? "a core dump (ET_CORE)"
            : "ELF type " + std::to_string(header.e_type);
    return kind + ", not a shared library";
  }
  return "";
}

// Reads the ELF header and the program headers into *segments; the reason
// when they are not those of an ELF file of this build's class and byte
// order, or do not fit the file.
std::string ReadSegments(int fd, uint64_t file_size, Ehdr* header,
                         std::vector<Phdr>* segments) {
  if (file_size == 0) return "not an ELF file (the file is empty)";
  const size_t header_bytes = file_size < sizeof *header
                                  ? static_cast<size_t>(file_size)
                                  : sizeof *header;
  if (!ReadAt(fd, header, header_bytes, 0)) return CannotRead();
  std::string problem = CheckHeader(*header, header_bytes, file_size);
  if (!problem.empty()) return problem;
  if (header->e_phentsize != sizeof(Phdr)) {
    return "program header entries of " + std::to_string(header->e_phentsize) +
           " bytes, expected " + std::to_string(sizeof(Phdr));
  }
  if (header->e_phnum == 0) return "no program headers";
  const uint64_t table_bytes = uint64_t{header->e_phnum} * sizeof(Phdr);
  if (!Inside(header->e_phoff, table_bytes, file_size)) {
    if (header->e_phoff > UINT64_MAX - table_bytes) {
      return "corrupt: the program headers' offset " +
             std::to_string(header->e_phoff) + " is past any file";
    }
    return "truncated: the program headers end at byte " +
           std::to_string(header->e_phoff + table_bytes) + ", the file has " +
           std::to_string(file_size);
  }
  segments->resize(header->e_phnum);
  if (!ReadAt(fd, segments->data(), table_bytes, header->e_phoff)) {
    return CannotRead();
  }
  return "";
}

// The bytes of a segment's part of the file, when it lies inside the file
// and is not absurdly large for what it holds.
bool ReadSegment(int fd, uint64_t file_size, const Phdr& segment,
                 std::vector<unsigned char>* bytes) {
  constexpr uint64_t kMaxBytes = uint64_t{16} << 20;
  if (!Inside(segment.p_offset, segment.p_filesz, file_size) ||
      segment.p_filesz > kMaxBytes) {
    return false;
  }
  bytes->resize(static_cast<size_t>(segment.p_filesz));
  return ReadAt(fd, bytes->data(), bytes->size(), segment.p_offset);
}

// The file offset of the address `vaddr` in a PT_LOAD's file bytes.
bool FileOffsetOf(const std::vector<Phdr>& segments, uint64_t vaddr,
                  uint64_t* offset) {
  for (const Phdr& s : segments) {
    if (s.p_type == PT_LOAD && vaddr >= s.p_vaddr &&
        vaddr - s.p_vaddr < s.p_filesz) {
      *offset = s.p_offset + (vaddr - s.p_vaddr);
      return true;
    }
  }
  return false;
}

// The dynamic strings that say where the dynamic loader finds the
// dependencies (DT_NEEDED, DT_RPATH, DT_RUNPATH), with their tags' names.
std::vector<std::pair<const char*, std::string>> SearchStrings(
    int fd, uint64_t file_size, const std::vector<Phdr>& segments) {
  std::vector<std::pair<const char*, std::string>> found;
  for (const Phdr& segment : segments) {
    std::vector<unsigned char> bytes;
    if (segment.p_type != PT_DYNAMIC ||
        !ReadSegment(fd, file_size, segment, &bytes)) {
      continue;
    }
    std::vector<Dyn> entries(bytes.size() / sizeof(Dyn));
    std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(Dyn));
    uint64_t strtab = 0, strsz = 0;
    std::vector<std::pair<const char*, uint64_t>> wanted;
    for (const Dyn& entry : entries) {
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
      if (entry.d_tag == DT_STRSZ) strsz = entry.d_un.d_val;
      if (entry.d_tag == DT_NEEDED)
        wanted.emplace_back("DT_NEEDED", entry.d_un.d_val);
      if (entry.d_tag == DT_RPATH)
        wanted.emplace_back("RPATH", entry.d_un.d_val);
      if (entry.d_tag == DT_RUNPATH)
        wanted.emplace_back("RUNPATH", entry.d_un.d_val);
    }
    Phdr table{};
    table.p_filesz = strsz;
    if (wanted.empty() || !FileOffsetOf(segments, strtab, &table.p_offset) ||
        !ReadSegment(fd, file_size, table, &bytes)) {
      continue;
    }
    for (const auto& [tag, at] : wanted) {
      if (at >= bytes.size()) continue;
      const auto* start = reinterpret_cast<const char*>(bytes.data()) + at;
      found.emplace_back(tag,
                         std::string(start, strnlen(start, bytes.size() - at)));
    }
  }
  return found;
}

// The dynamic loader reads $ORIGIN as the folder of the name it was given,
// and UdfLibrary::Open gives it /proc/self/fd/N: a dependency found through
// $ORIGIN would be looked for in /proc/self/fd, and a library of that name
// on the search path, whatever it is, taken instead.
std::string OriginProblem(int fd, uint64_t file_size,
                          const std::vector<Phdr>& segments) {
  for (const auto& [tag, text] : SearchStrings(fd, file_size, segments)) {
    if (text.find("$ORIGIN") == std::string::npos &&
        text.find("${ORIGIN}") == std::string::npos) {
      continue;
    }
    return std::string("its ") + tag + " \"" + text +
           "\" uses $ORIGIN, which this loader cannot follow (it loads the "
           "file through /proc/self/fd, so $ORIGIN would be /proc/self/fd): "
           "link the library's dependencies by absolute path, or install "
           "them where the dynamic loader searches";
  }
  return "";
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

// The build-id in one PT_NOTE segment's notes, or "". Each note is a header,
// then its name and its descriptor, each padded to the segment's alignment
// (4, or 8 for the notes of an 8-aligned segment).
std::string BuildIdIn(const std::vector<unsigned char>& notes, uint64_t align) {
  const uint64_t a = align == 8 ? 8 : 4;
  const auto padded = [a](uint64_t n) { return (n + a - 1) / a * a; };
  uint64_t at = 0;
  while (notes.size() - at >= sizeof(Nhdr)) {
    Nhdr note{};
    std::memcpy(&note, notes.data() + at, sizeof note);
    const uint64_t name_at = at + sizeof note;
    const uint64_t desc_at = name_at + padded(note.n_namesz);
    if (desc_at > notes.size() || note.n_descsz > notes.size() - desc_at) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
      return Hex(notes.data() + desc_at, note.n_descsz);
    }
    at = desc_at + padded(note.n_descsz);
    if (at > notes.size()) break;
  }
  return "";
}

}  // namespace

std::string CheckSharedObject(int fd, uint64_t file_size,
                              std::vector<Phdr>* segments) {
  Ehdr header{};
  std::string problem = ReadSegments(fd, file_size, &header, segments);
  if (problem.empty()) problem = CheckKind(header);
  if (!problem.empty()) return problem;
  for (size_t i = 0; i < segments->size(); ++i) {
    problem = CheckSegment((*segments)[i], i, file_size);
    if (!problem.empty()) return problem;
  }
  return OriginProblem(fd, file_size, *segments);
}

std::string BuildId(int fd, uint64_t file_size,
                    const std::vector<Phdr>& segments) {
  for (const Phdr& segment : segments) {
    std::vector<unsigned char> notes;
    if (segment.p_type != PT_NOTE ||
        !ReadSegment(fd, file_size, segment, &notes)) {
      continue;
    }
    std::string id = BuildIdIn(notes, segment.p_align);
    if (!id.empty()) return id;
  }
  return "";
}

std::string BuildIdOf(int fd, uint64_t file_size) {
  Ehdr header{};
  std::vector<Phdr> segments;
  if (!ReadSegments(fd, file_size, &header, &segments).empty()) return "";
  return BuildId(fd, file_size, segments);
}

}  // namespace elf
}  // namespace host
}  // namespace corvanta
