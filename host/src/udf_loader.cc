// SPDX-License-Identifier: Apache-2.0
#include "host/udf_loader.h"

#include <dlfcn.h>

#include <utility>

namespace corvanta {
namespace host {

namespace {

std::string LastDlError(const char* fallback) {
  const char* message = dlerror();
  return message != nullptr ? message : fallback;
}

}  // namespace

std::optional<UdfLibrary> UdfLibrary::Open(const std::string& path,
                                           std::string* error) {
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

ListAtFn UdfLibrary::ListAt(std::string* error) const {
  return reinterpret_cast<ListAtFn>(Symbol("list_at", error));
}

}  // namespace host
}  // namespace corvanta
