// SPDX-License-Identifier: Apache-2.0
#include "host/udf_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elf_check.h"

namespace corvanta {
namespace host {

namespace {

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

// Closes the descriptor on every return, unless released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

std::string FdName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// `text` (a dlerror() message) with each `name` in it, the name dlopen was
// given, replaced by `path`, the user's; led by "<path>: " when it does not
// name `path` then (a missing dependency's message names only that).
std::string InUserTerms(std::string text, const std::string& name,
                        const std::string& path) {
  for (size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
    const size_t end = at + name.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      at = end;  // /proc/self/fd/12 when name is /proc/self/fd/1
      continue;
    }
    text.replace(at, name.size(), path);
    at += path.size();
  }
  if (text.compare(0, path.size() + 1, path + ":") != 0) {
    text = path + ": " + text;
  }
  return text;
}

FileIdentity IdentityOf(const struct stat& st, std::string build_id) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.mtime_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.build_id = std::move(build_id);
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

std::string BuildIdText(const std::string& build_id) {
  return build_id.empty() ? "none" : build_id;
}

// A regular file at `path`, open in *fd and described by *st, or the reason
// naming `path`. stat() first: opening a FIFO could block and opening a
// device can act on it; then the open file's own fstat() decides.
std::string OpenRegular(const std::string& path, FileDescriptor* fd,
                        struct stat* st) {
  const std::string prefix = path + ": ";
  auto cannot_open = [&] {
    return prefix + "cannot open shared object file: " + std::strerror(errno);
  };
  auto not_regular = [&] {
    return prefix + "not a regular file (" + FileKind(st->st_mode) + ")";
  };
  if (stat(path.c_str(), st) != 0) return cannot_open();
  if (!S_ISREG(st->st_mode)) return not_regular();
  // O_NONBLOCK in case the path became a FIFO since the stat.
  fd->reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd->get() < 0 || fstat(fd->get(), st) != 0) return cannot_open();
  if (!S_ISREG(st->st_mode)) return not_regular();
  return "";
}

// The open file, checked: what Open loads.
struct CheckedFile {
  FileDescriptor fd;
  struct stat st {};
  std::string build_id;
};

// Opens `path` and checks the open file (see Open); "" or the reason.
std::string OpenAndCheck(const std::string& path, CheckedFile* file) {
  std::string problem = OpenRegular(path, &file->fd, &file->st);
  if (!problem.empty()) return problem;
  const auto size = static_cast<uint64_t>(file->st.st_size);
  std::vector<elf::Phdr> segments;
  problem = elf::CheckSharedObject(file->fd.get(), size, &segments);
  if (!problem.empty()) return path + ": " + problem;
  file->build_id = elf::BuildId(file->fd.get(), size, segments);
  // Without /proc the name would not lead to the open file (or to another):
  // refused rather than loaded by the path, unchecked.
  struct stat via {};
  const std::string name = FdName(file->fd.get());
  const bool reached = stat(name.c_str(), &via) == 0;
  const std::string why = reached ? "it is another file" : std::strerror(errno);
  if (!reached || via.st_dev != file->st.st_dev ||
      via.st_ino != file->st.st_ino) {
    return path + ": cannot load the file through " + name + " (" + why +
           "): the loader needs /proc mounted";
  }
  return "";
}

// The descriptors the loaded files were opened through, by file (st_dev,
// st_ino). glibc's dlopen finds an object already loaded by its name before
// it opens anything, and it records /proc/self/fd/N as that name. Were N
// closed while the object stays loaded, the next file opened as N would
// load as that object. So each file keeps one descriptor for as long as the
// process may hold it, and a file loaded again is loaded under that
// descriptor's name (another name would be recorded too).
struct LoadedFile {
  int fd;
  size_t users;  // the UdfLibrary objects of the file
};
using FileKey = std::pair<uint64_t, uint64_t>;

// Never destroyed, as a UdfLibrary may be destroyed at exit after any
// static object; and not on the heap, so that a leak checker sees no leak
// when the object that holds this code (an engine bridge) is unloaded.
std::mutex loaded_files_mutex;  // constant-initialized, trivially destroyed
using LoadedFileMap = std::map<FileKey, LoadedFile>;
std::map<FileKey, LoadedFile>& LoadedFiles() {
  alignas(LoadedFileMap) static unsigned char storage[sizeof(LoadedFileMap)];
  static auto* files = new (storage) LoadedFileMap;
  return *files;
}

// dlopen of the checked file; its name for dlopen in *name, or null with
// the reason, naming `path`, in *error.
void* LoadChecked(const std::string& path, CheckedFile* file, std::string* name,
                  std::string* error) {
  const FileKey key(static_cast<uint64_t>(file->st.st_dev),
                    static_cast<uint64_t>(file->st.st_ino));
  std::lock_guard<std::mutex> lock(loaded_files_mutex);
  auto& files = LoadedFiles();
  const auto loaded = files.find(key);
  // The same file through its first descriptor: this one then closes.
  *name = FdName(loaded != files.end() ? loaded->second.fd : file->fd.get());
  MakeEngineMembersGlobal();
  dlerror();
  void* handle = dlopen(name->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = InUserTerms(LastDlError("dlopen failed"), *name, path);
    return nullptr;
  }
  if (loaded != files.end()) {
    ++loaded->second.users;
  } else {
    files.emplace(key, LoadedFile{file->fd.release(), 1});
  }
  return handle;
}

// Drops a UdfLibrary's reference to the file `key`, loaded as `handle`. The
// descriptor closes only once the object is gone from the process: another
// dlopen of the same object (or the object's RTLD_NODELETE, or a unique
// symbol, which g++ gives some inline statics) keeps it loaded.
void Unload(void* handle, const FileKey& key) {
  std::lock_guard<std::mutex> lock(loaded_files_mutex);
  dlclose(handle);
  auto& files = LoadedFiles();
  const auto loaded = files.find(key);
  if (loaded == files.end() || --loaded->second.users != 0) return;
  const std::string name = FdName(loaded->second.fd);
  if (void* still = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(still);
    return;
  }
  close(loaded->second.fd);
  files.erase(loaded);
}

}  // namespace

std::optional<std::string> LibraryPathProblem(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return "the library path contains a NUL byte";
  }
  if (path.find('/') == std::string_view::npos) {
    return "'" + std::string(path) + "' is not a path (give ./" +
           std::string(path) + " for a file here)";
  }
  return std::nullopt;
}

std::optional<UdfLibrary> UdfLibrary::Open(const std::string& path,
                                           std::string* error) {
  // A name without '/' is dlopen's to find (the already-loaded objects, then
  // its search path): which file that is only the dynamic loader knows, so
  // only a path is checked.
  if (path.find('/') == std::string::npos) {
    MakeEngineMembersGlobal();
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      *error = LastDlError("dlopen failed");
      return std::nullopt;
    }
    return UdfLibrary(handle, path, "", FileIdentity{});
  }
  CheckedFile file;
  std::string problem = OpenAndCheck(path, &file);
  if (!problem.empty()) {
    *error = std::move(problem);
    return std::nullopt;
  }
  std::string name;
  void* handle = LoadChecked(path, &file, &name, error);
  if (handle == nullptr) return std::nullopt;
  return UdfLibrary(handle, path, std::move(name),
                    IdentityOf(file.st, std::move(file.build_id)));
}

UdfLibrary::UdfLibrary(UdfLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      load_name_(std::move(other.load_name_)),
      identity_(std::move(other.identity_)) {}

UdfLibrary& UdfLibrary::operator=(UdfLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    load_name_ = std::move(other.load_name_);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

UdfLibrary::~UdfLibrary() { Close(); }

void UdfLibrary::Close() noexcept {
  if (handle_ == nullptr) return;
  if (load_name_.empty()) {
    dlclose(handle_);
  } else {
    Unload(handle_, FileKey(identity_.device, identity_.inode));
  }
  handle_ = nullptr;
}

void* UdfLibrary::Symbol(const char* name, std::string* error) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    *error = LastDlError("symbol resolves to null");
    if (!load_name_.empty()) *error = InUserTerms(*error, load_name_, path_);
  }
  return address;
}

std::optional<FileIdentity> UdfLibrary::IdentityAt(const std::string& path,
                                                   std::string* error) {
  FileDescriptor fd;
  struct stat st {};
  std::string problem = OpenRegular(path, &fd, &st);
  if (!problem.empty()) {
    *error = std::move(problem);
    return std::nullopt;
  }
  return IdentityOf(
      st, elf::BuildIdOf(fd.get(), static_cast<uint64_t>(st.st_size)));
}

std::optional<std::string> UdfLibrary::ReplacedOnDisk() const {
  if (load_name_.empty()) return std::nullopt;
  const std::string loaded = "build-id " + BuildIdText(identity_.build_id);
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    return path_ + " was removed after it was loaded (" + loaded +
           "): " + std::strerror(errno);
  }
  const FileIdentity now_stat = IdentityOf(st, "");
  if (SameFile(now_stat, identity_) && now_stat.size == identity_.size &&
      now_stat.mtime_ns == identity_.mtime_ns) {
    return std::nullopt;
  }
  std::string error;
  const std::optional<FileIdentity> now = IdentityAt(path_, &error);
  const std::string found =
      now ? "now " + BuildIdText(now->build_id) : "now: " + error;
  return path_ +
         (SameFile(now_stat, identity_)
              ? " was modified in place after it was loaded ("
              : " was replaced on disk after it was loaded (") +
         loaded + ", " + found + ")";
}

std::string ResolvedPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace host
}  // namespace corvanta
