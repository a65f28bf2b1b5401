// SPDX-License-Identifier: Apache-2.0
#include "line_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "escapes.h"
#include "failure.h"

namespace list_at_tool {

void ThrowLineTooLong() {
  static_assert(kListLimit == UINT32_MAX, "CheckLineLength's limit");
  throw Failure{"a line is longer than 2^32 - 1 bytes"};
}

Output::Output(int fd) : fd_(fd) { Grow(kFlushSize); }

Output::Output() : fd_(-1) { Grow(size_t{64} << 10); }

Output::~Output() {
  Flush();
  std::free(begin_);
}

void Output::Grow(size_t needed) {
  const size_t used = size();
  const size_t capacity =
      std::max(needed, begin_ == nullptr
                           ? size_t{0}
                           : 2 * static_cast<size_t>(end_ - begin_)) +
      kSlack;
  char* grown = static_cast<char*>(std::realloc(begin_, capacity));
  if (grown == nullptr) throw std::bad_alloc();
  begin_ = grown;
  cur_ = begin_ + used;
  end_ = begin_ + capacity - kSlack;
}

void Output::MakeRoom(size_t n) {
  if (fd_ >= 0) {
    Flush();
  } else {
    Grow(size() + n);
  }
}

void Output::AppendSlow(const char* data, size_t size) {
  if (size == 0) return;
  if (size > static_cast<size_t>(end_ - cur_)) {
    if (fd_ < 0) {
      Grow(this->size() + size);
    } else {
      Flush();
      if (size > static_cast<size_t>(end_ - cur_)) {
        Write(data, size);
        return;
      }
    }
  }
  std::memcpy(cur_, data, size);
  cur_ += size;
}

void Output::AppendHex(const char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    Append(kDigits[byte >> 4]);
    Append(kDigits[byte & 15]);
  }
}

void Output::Flush() {
  if (fd_ < 0) return;
  Write(begin_, size());
  cur_ = begin_;
}

void Output::AppendAll(Output* other) {
  if (fd_ >= 0 && other->size() >= kFlushSize) {
    Flush();
    Write(other->begin_, other->size());
  } else {
    Append(other->begin_, other->size());
  }
  other->cur_ = other->begin_;
}

void Output::Write(const char* data, size_t size) {
  while (size != 0 && !failed_) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

namespace {

// The mapped file's bytes, for the SIGBUS handler: a file that shrinks while
// mapped faults on its pages past the new end. The handler maps zero pages
// there and notes it, so the scan finishes and the file is reported; a
// fault anywhere else is not ours and takes its default course.
std::atomic<char*> mapped_begin{nullptr};
std::atomic<char*> mapped_end{nullptr};
std::atomic<bool> mapped_faulted{false};

void OnSigbus(int signal, siginfo_t* info, void*) {
  char* at = static_cast<char*>(info->si_addr);
  char* begin = mapped_begin.load();
  if (begin != nullptr && at >= begin && at < mapped_end.load()) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* start = begin + (static_cast<size_t>(at - begin) & ~(page - 1));
    if (mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0) != MAP_FAILED) {
      mapped_faulted.store(true);
      return;
    }
  }
  ::signal(signal, SIG_DFL);  // the fault repeats, with the default action
}

void WatchForShrinking() {
  static const bool installed = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

bool Input::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return true;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = std::strerror(errno);
    return false;
  }
  owned_ = true;
  return true;
}

Input::~Input() {
  if (data_ != nullptr) {
    mapped_begin.store(nullptr);
    mapped_end.store(nullptr);
    munmap(const_cast<char*>(data_), mapped_);
  }
  if (owned_) ::close(fd_);
}

bool Input::Map() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode)) {
    // A bigger pipe: fewer switches between the writer and this reader.
    // Where the system refuses, the pipe stays as it is.
    fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kIoBlock));
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  // Standard input may be a file read part way already: map from where its
  // offset stands, as a read would go on.
  const off_t offset = lseek(fd_, 0, SEEK_CUR);
  if (offset < 0 || offset >= st.st_size) return false;
  const auto page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
  const off_t base = offset & ~(page - 1);
  mapped_ = static_cast<size_t>(st.st_size - base);
  // Without MAP_POPULATE: populating is one thread's work before the scan,
  // where the faults taken as the scan goes spread over the threads
  // (measured: the same time with one thread, less with four). Without
  // MADV_SEQUENTIAL: its read-ahead bookkeeping on every fault
  // (page_cache_next_miss) took 16% of a '::' scan of a cached file.
  void* map = mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE, fd_, base);
  if (map == MAP_FAILED) return false;
  WatchForShrinking();
  mapped_faulted.store(false);
  mapped_begin.store(static_cast<char*>(map));
  mapped_end.store(static_cast<char*>(map) + mapped_);
  data_ = static_cast<const char*>(map) + (offset - base);
  file_end_ = st.st_size;
  // The bytes are taken, as reads would take them: standard input named
  // twice reads nothing the second time.
  lseek(fd_, st.st_size, SEEK_SET);
  size_ = static_cast<size_t>(st.st_size - offset);
  return true;
}

bool Input::Truncated() const {
  if (mapped_faulted.load()) return true;
  struct stat st;
  return fstat(fd_, &st) == 0 && st.st_size < file_end_;
}

bool Input::Read(char* data, size_t size, size_t* got,
                 std::string* error) const {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
}

bool StreamLines(
    Input* input,
    const std::function<size_t(const char*, size_t, bool)>& consume,
    Output* out, std::string* error) {
  std::vector<char> buffer(2 * kIoBlock);
  size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  for (bool at_end = false; !at_end;) {
    if (buffer.size() - held < kIoBlock) {
      // Only an unfinished line this long gets here: refuse it before the
      // buffer grows past the longest list.
      CheckLineLength(held);
      buffer.resize(std::min(buffer.size() * 2, kListLimit + 1 + kIoBlock));
    }
    // Fill the buffer, so that one pass covers many lines even where a
    // pipe delivers a few kilobytes a read.
    size_t filled = held;
    while (filled < buffer.size()) {
      size_t n = 0;
      if (!input->Read(buffer.data() + filled, buffer.size() - filled, &n,
                       error)) {
        return false;
      }
      if (n == 0) {
        at_end = true;
        break;
      }
      filled += n;
      if (filled - held >= kIoBlock) break;
    }
    // A file's last line ends with the file, terminator or not, as with
    // cut and awk.
    size_t used = consume(buffer.data(), filled, at_end);
    if (at_end) used = filled;
    held = filled - used;
    std::memmove(buffer.data(), buffer.data() + used, held);
    if (out->failed()) return true;
  }
  return true;
}

std::string ReadWhole(const std::string& file) {
  Input input;
  std::string error;
  const std::string name = file == "-" ? "standard input" : Quote(file);
  if (!input.Open(file, &error)) {
    throw Failure{"cannot open " + name + ": " + error};
  }
  std::string data;
  std::vector<char> block(kIoBlock);
  for (;;) {
    size_t n = 0;
    if (!input.Read(block.data(), block.size(), &n, &error)) {
      std::string message = "cannot read " + name + ": ";
      message += error;
      throw Failure{message};
    }
    if (n == 0) break;
    if (data.size() + n > kListLimit) {
      throw Failure{
          "the input is longer than 2^32 - 1 bytes, the largest list"};
    }
    data.append(block.data(), n);
  }
  return data;
}

}  // namespace list_at_tool
