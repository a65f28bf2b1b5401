// SPDX-License-Identifier: Apache-2.0
#include "host/own_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>

namespace corvanta {
namespace host {
namespace {

// Finds the folder of the object that holds a given address, and builds paths relative to such a
// folder. A file directly under the root gives "/", and a bare file name gives ".".
std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::optional<std::string> LoadedFolder(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0) {
    return std::nullopt;
  }
  // The program itself is the one object whose link map has no name.
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') {
    char self[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::nullopt;
    return FolderOf(std::string(self, static_cast<size_t>(n)));
  }
  if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return std::nullopt;
  }
  return FolderOf(info.dli_fname);
}

std::string PathFrom(const std::string& folder, std::string_view relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) {
    return folder + "/" + std::string(relative);
  }
  // Only the folder part is resolved, so the file itself need not exist and a link in its last
  // part is kept. From /a/b, "../lib/x.so" becomes /a/lib/x.so if /a/lib is a real folder.
  const std::string joined =
      folder + "/" + std::string(relative.substr(0, slash));
  char* resolved = realpath(joined.c_str(), nullptr);
  if (resolved == nullptr) return folder + "/" + std::string(relative);
  std::string path = resolved;
  std::free(resolved);
  return path + std::string(relative.substr(slash));
}

}  // namespace host
}  // namespace corvanta
