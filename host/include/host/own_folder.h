// SPDX-License-Identifier: Apache-2.0
// Where a loaded object finds what was installed beside it: the bridges and
// the list-at tool look for the list_at library there.

#ifndef CORVANTA_HOST_OWN_FOLDER_H_
#define CORVANTA_HOST_OWN_FOLDER_H_

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {
namespace host {

// The folder of the loaded object (the program or a shared object) that
// holds `address`, such as a bridge's own function, as it was loaded
// (symbolic links in it are kept); nothing when the dynamic loader cannot
// tell. The program's own file is read from /proc/self/exe, since the
// loader knows it only by argv[0], which may be a name found on PATH.
std::optional<std::string> LoadedFolder(const void* address);

// `relative` taken from `folder`. When `relative` has a folder part (such as
// "../lib/corvanta-udf/x.so") that exists, that part is resolved, so that the
// path shows no ".." and no symbolic link; otherwise the two are joined as
// they are, and opening the path says where it was looked for.
std::string PathFrom(const std::string& folder, std::string_view relative);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_OWN_FOLDER_H_
