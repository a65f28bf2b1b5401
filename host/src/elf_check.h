// SPDX-License-Identifier: Apache-2.0
// The ELF reading behind UdfLibrary::Open and its file identity: what an
// open file holds, read through its descriptor alone, so that the file
// checked is the file loaded. Internal to the host runtime.

#ifndef CORVANTA_HOST_SRC_ELF_CHECK_H_
#define CORVANTA_HOST_SRC_ELF_CHECK_H_

#include <link.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta {
namespace host {
namespace elf {

using Phdr = ElfW(Phdr);

// Why the regular file open as `fd`, of `file_size` bytes, is not a shared
// object this build can load whole, or "" (and its program headers in
// *segments) when it is. The reason does not name the file: "not an ELF
// file", "truncated: segment 1 (PT_LOAD) ends at byte N, the file has M"...
// Refused as well: a library that finds its dependencies through $ORIGIN,
// which would mean /proc/self/fd to the dynamic loader (see udf_loader.h).
std::string CheckSharedObject(int fd, uint64_t file_size,
                              std::vector<Phdr>* segments);

// The lower-case hex of the NT_GNU_BUILD_ID note in the PT_NOTE segments of
// the file open as `fd`, or "" when it has none.
std::string BuildId(int fd, uint64_t file_size,
                    const std::vector<Phdr>& segments);

// The same for any file: "" when it is no ELF file of this build's class
// and byte order, or has no such note.
std::string BuildIdOf(int fd, uint64_t file_size);

}  // namespace elf
}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_SRC_ELF_CHECK_H_
