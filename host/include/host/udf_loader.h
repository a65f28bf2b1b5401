// Opens a UDF library the way the engine does and resolves its functions.
//
//   std::string error;
//   auto library = UdfLibrary::Open("libcorvanta_list_at.so", &error);
//   if (!library) { /* error holds dlerror()'s text */ }
//   ListAtFn list_at = library->ListAt(&error);
//
// The library stays loaded while its UdfLibrary lives; function pointers and
// any code they run must not be used after it is destroyed.

#ifndef CORVANTA_HOST_UDF_LOADER_H_
#define CORVANTA_HOST_UDF_LOADER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

using ListAtFn = void (*)(base::UDFContext* ctx, base::StringRef* list,
                          int32_t idx, base::StringRef* del,
                          base::StringRef* out);

class UdfLibrary {
 public:
  // dlopen(path, RTLD_NOW | RTLD_LOCAL): every symbol the library needs is
  // bound now, and none of its symbols serves later loads. On failure returns
  // nothing and stores dlerror()'s text in *error.
  static std::optional<UdfLibrary> Open(const std::string& path,
                                        std::string* error);

  UdfLibrary(UdfLibrary&& other) noexcept;
  UdfLibrary& operator=(UdfLibrary&& other) noexcept;
  UdfLibrary(const UdfLibrary&) = delete;
  UdfLibrary& operator=(const UdfLibrary&) = delete;
  ~UdfLibrary();

  // The address of `name`, or null with dlerror()'s text in *error.
  void* Symbol(const char* name, std::string* error) const;

  // The library's list_at, or null with the reason in *error.
  ListAtFn ListAt(std::string* error) const;

  const std::string& path() const { return path_; }

 private:
  UdfLibrary(void* handle, std::string path)
      : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_LOADER_H_
