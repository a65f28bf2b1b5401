// SPDX-License-Identifier: Apache-2.0
// Opens a UDF library the way the engine does and resolves its functions.
//
//   std::string error;
//   auto library = UdfLibrary::Open("./libupper_udf.so", &error);
//   if (!library) { /* error says why, naming the path */ }
//   auto* upper = library->Function<void(UDFContext*, StringRef*, StringRef*)>(
//       "upper_ascii", &error);
//   if (upper == nullptr) { /* no such symbol: error says why */ }
//
// Part of the host runtime (CorvantaUdf::host): together with the engine's
// definitions of the pool's, StringRef's and the value types' members, it is
// what a UDF author's unit test links to call a UDF as the engine does.
//
// The library stays loaded while its UdfLibrary lives; function pointers and
// any code they run must not be used after it is destroyed.

#ifndef CORVANTA_HOST_UDF_LOADER_H_
#define CORVANTA_HOST_UDF_LOADER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

// The file a library was loaded from, as the file system described it then.
// Two identities of one path differ when the file there was replaced (another
// inode or device) or rewritten in place (another size or mtime).
struct FileIdentity {
  uint64_t device = 0, inode = 0;  // st_dev, st_ino
  int64_t size = 0, mtime_ns = 0;  // st_size, st_mtim in nanoseconds
  std::string build_id;  // lower-case hex of NT_GNU_BUILD_ID; "" when none
};

// The rule every bridge applies to a library path it is given: a path names a
// file; a bare name (no '/') would be looked up on the dynamic loader's search
// path and could load an unrelated library, and a NUL byte would cut the path
// short. Returns why `path` is refused, or nothing.
std::optional<std::string> LibraryPathProblem(std::string_view path);

struct UdfManifestEntry;  // host/udf_manifest.h

class UdfLibrary {
 public:
  // Loads the library with RTLD_NOW | RTLD_LOCAL: every symbol it needs is
  // bound now, and none of its symbols serves later loads. On failure
  // returns nothing and stores the reason, naming `path`, in *error.
  //
  // A path (a name holding '/') is opened once, and that open file is both
  // checked and loaded (dlopen of /proc/self/fd/N), so that a deploy that
  // renames another file into place or re-points a symbolic link while the
  // library loads gives either file whole, never one file checked and
  // another mapped. The check: a regular file (a directory, FIFO or device
  // is refused without being opened for reading), an ELF shared object
  // (ET_DYN) of this build's class, byte order and machine, with its program
  // headers and every segment's file bytes inside the file. A truncated
  // copy would otherwise pass dlopen and fault (SIGBUS) on its first touch
  // of a page past the end. The reasons read "<path>: not an ELF file",
  // "<path>: truncated: segment 1 (PT_LOAD) ends at byte N, the file has
  // M", and so on; a missing file gives "<path>: cannot open shared object
  // file: No such file or directory".
  //
  // Refused as well, with the reason: a library whose RUNPATH, RPATH or
  // DT_NEEDED names $ORIGIN (the dynamic loader would read it as
  // /proc/self/fd), and any path when /proc is not mounted (the file could
  // not be loaded through the open one, and is not loaded unchecked).
  //
  // Nothing here helps against a file rewritten in place (cp over it, or a
  // truncation) while it is loaded: its pages are the process's code. Deploy
  // a new build as a new file renamed into place (docs/installing.md).
  //
  // A name without '/' is passed to dlopen unchecked: dlopen alone knows
  // which file its search finds.
  static std::optional<UdfLibrary> Open(const std::string& path,
                                        std::string* error);

  UdfLibrary(UdfLibrary&& other) noexcept;
  UdfLibrary& operator=(UdfLibrary&& other) noexcept;
  UdfLibrary(const UdfLibrary&) = delete;
  UdfLibrary& operator=(const UdfLibrary&) = delete;
  ~UdfLibrary();

  // The address of `name`, or null with dlerror()'s text, naming path(), in
  // *error.
  void* Symbol(const char* name, std::string* error) const;

  // `name` as a function of type Signature (a function type, such as
  // void(UDFContext*, StringRef*, StringRef*)), or null with the reason in
  // *error. The type is the caller's promise: the library records none.
  template <typename Signature>
  Signature* Function(const char* name, std::string* error) const {
    static_assert(std::is_function<Signature>::value,
                  "Function<void(...)>: give a function type");
    return reinterpret_cast<Signature*>(Symbol(name, error));
  }

  // Whether the library itself (not one it depends on) defines the manifest
  // symbol of udf/corvanta_udf_manifest.h.
  bool HasManifest() const;
  // The functions the library declares with CORVANTA_UDF, each with its
  // signature, in the manifest's order; nothing, with the reason naming
  // path() in *error, when it has no manifest, or one that is unreadable,
  // declares a function twice or one the library does not export. Defined
  // with host/udf_manifest.h, which a caller includes.
  std::optional<std::vector<UdfManifestEntry>> Manifest(
      std::string* error) const;

  // The name Open was given.
  const std::string& path() const { return path_; }

  // The file that was checked and loaded. All zeros and no build-id for a
  // bare name, which dlopen's search found.
  const FileIdentity& identity() const { return identity_; }

  // The identity of the file now at `path` (symbolic links followed), or
  // nothing with the reason, naming `path`, in *error: it cannot be opened,
  // or is not a regular file. A file that is no ELF file has no build-id.
  static std::optional<FileIdentity> IdentityAt(const std::string& path,
                                                std::string* error);

  // Whether the file at path() is no longer the one loaded: another inode
  // or device, another size or mtime (a `touch` counts: the file cannot be
  // told from one rewritten in place), or gone. Then a description such as
  // "<path> was replaced on disk after it was loaded (build-id A, now B)";
  // nothing while it is the same file, and always for a bare name. One
  // stat(); the new file is read only when it differs. The process keeps
  // running the code it loaded: a new load of the same path in the same
  // process may give the new file, beside the old one.
  std::optional<std::string> ReplacedOnDisk() const;

 private:
  UdfLibrary(void* handle, std::string path, std::string load_name,
             FileIdentity identity)
      : handle_(handle),
        path_(std::move(path)),
        load_name_(std::move(load_name)),
        identity_(std::move(identity)) {}
  void Close() noexcept;

  void* handle_;
  std::string path_;
  // The name dlopen was given (/proc/self/fd/N), which dlerror's messages
  // hold; empty for a bare name.
  std::string load_name_;
  FileIdentity identity_;
};

// `path` with every symbolic link resolved, or `path` itself when that fails
// (opening the library then says why): two paths to one file give one name.
std::string ResolvedPath(const std::string& path);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_LOADER_H_
