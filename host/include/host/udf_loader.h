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
#include <type_traits>
#include <utility>

#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

class UdfLibrary {
 public:
  // dlopen(path, RTLD_NOW | RTLD_LOCAL): every symbol the library needs is
  // bound now, and none of its symbols serves later loads. On failure returns
  // nothing and stores the reason, naming `path`, in *error.
  //
  // A path (a name holding '/') is checked before dlopen maps it: it must be
  // a regular file (a directory, FIFO or device is refused without being
  // opened for reading), an ELF shared object (ET_DYN) of this build's class,
  // byte order and machine, with its program headers and every segment's
  // file bytes inside the file. A truncated copy would otherwise pass dlopen
  // and fault (SIGBUS) on its first touch of a page past the end. The
  // reasons read "<path>: not an ELF file", "<path>: truncated: segment 1
  // (PT_LOAD) ends at byte N, the file has M", and so on; a missing file
  // gives dlopen's own "<path>: cannot open shared object file: ...".
  // The check is not a defence against a hostile file: one replaced between
  // the check and dlopen is loaded unchecked, and whoever can replace it can
  // supply code to run anyway. A name without '/' is passed to dlopen
  // unchecked: dlopen alone knows which file its search finds.
  static std::optional<UdfLibrary> Open(const std::string& path,
                                        std::string* error);

  UdfLibrary(UdfLibrary&& other) noexcept;
  UdfLibrary& operator=(UdfLibrary&& other) noexcept;
  UdfLibrary(const UdfLibrary&) = delete;
  UdfLibrary& operator=(const UdfLibrary&) = delete;
  ~UdfLibrary();

  // The address of `name`, or null with dlerror()'s text in *error.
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

  const std::string& path() const { return path_; }

 private:
  UdfLibrary(void* handle, std::string path)
      : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};

// `path` with every symbolic link resolved, or `path` itself when that fails
// (opening the library then says why): two paths to one file give one name.
std::string ResolvedPath(const std::string& path);

// The folder of the loaded object (the program or a shared object) that
// holds `address`, such as a bridge's own function: where a bridge finds the
// list_at library installed beside it. "." when the dynamic loader cannot
// tell.
std::string LoadedFolder(const void* address);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_LOADER_H_
