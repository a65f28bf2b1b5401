// SPDX-License-Identifier: Apache-2.0
#include "line_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // CheckLineLength compares with UINT32_MAX directly, so this ties its bound to kListLimit:
  // changing one without the other stops the build.
  static_assert(kListLimit == UINT32_MAX, "CheckLineLength's limit");
  throw Failure{"a line is longer than 2^32 - 1 bytes"};
}

// The only allocation an fd output makes: when full it flushes, and a piece larger than the empty
// buffer bypasses it, so memory stays at kFlushSize + kSlack.
Output::Output(int fd) : fd_(fd) { Grow(kFlushSize); }

Output::Output() : fd_(-1) { Grow(size_t{64} << 10); }

// A write that fails in this flush can no longer be seen through failed(); a caller that must know
// calls Flush and checks before destruction.
Output::~Output() {
  Flush();
  std::free(begin_);
}

// Capacity at least doubles, so many small appends cost few copies: a 64 KiB buffer asked for a
// little more gets 128 KiB plus the slack. The block may move, which invalidates pointers taken
// earlier from cur() or limit().
void Output::Grow(size_t needed) {
  const size_t used = size();
  const size_t capacity =
      std::max(needed, begin_ == nullptr
                           ? size_t{0}
                           : 2 * static_cast<size_t>(end_ - begin_)) +
      kSlack;
  char* grown = static_cast<char*>(std::realloc(begin_, capacity));
  if (grown == nullptr) throw std::bad_alloc();
  // Assigned only after the null check: when realloc fails the old block is still allocated, and
  // begin_ must keep pointing to it.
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
  // Append sends size 0 here because its size - 1 test wraps; returning now keeps a null `data`
  // away from memcpy.
  if (size == 0) return;
  if (size > static_cast<size_t>(end_ - cur_)) {
    if (fd_ < 0) {
      Grow(this->size() + size);
    } else {
      // Gathered bytes go out first, so a piece too large for the buffer can be written directly
      // and still follow them.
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
    // Where char is signed, a byte such as 0xff would be negative and index before kDigits; as
    // unsigned it gives 15 and 15, "ff".
    const auto byte = static_cast<unsigned char>(data[i]);
    Append(kDigits[byte >> 4]);
    Append(kDigits[byte & 15]);
  }
}

void Output::Flush() {
  if (fd_ < 0) return;
  Write(begin_, size());
  // Reset even after a failed write: the bytes are dropped and the buffer stays usable, while
  // failed() keeps the error.
  cur_ = begin_;
}

void Output::AppendAll(Output* other) {
  if (fd_ >= 0 && other->size() >= kFlushSize) {
    Flush();
    Write(other->begin_, other->size());
  } else {
    Append(other->begin_, other->size());
  }
  // Emptied but not freed, so `other` can gather its next range in the same buffer.
  other->cur_ = other->begin_;
}

// Loops because write may take only part of the bytes. After the first real error failed_ stays
// set, and later calls write nothing.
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
  // Standard input and a failed open leave owned_ false, so neither is closed here.
  if (owned_) ::close(fd_);
}

bool Input::Regular() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode)) {
    // A bigger pipe: fewer switches between the writer and this reader.
    // Where the system refuses, the pipe stays as it is.
    fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kIoBlock));
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const off_t offset = lseek(fd_, 0, SEEK_CUR);
  // A 100-byte file already read up to 40 gives [40, 100); one at or past its end is left to Read,
  // which reports the end.
  if (offset < 0 || offset >= st.st_size) return false;
  begin_ = offset;
  end_ = st.st_size;
  // Standard input named twice reads nothing the second time.
  lseek(fd_, end_, SEEK_SET);
  return true;
}

bool Input::Truncated() const {
  if (short_.load()) return true;
  struct stat st;
  // Catches a file that is shorter now even if no read came up short; short_ catches one that
  // shrank during the reads and has since grown back.
  return fstat(fd_, &st) == 0 && st.st_size < end_;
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

bool Input::ReadAt(char* data, size_t size, off_t at, size_t* got,
                   std::string* error) const {
  // `at` must not be past end_: the difference would turn negative and become a huge size.
  size = static_cast<size_t>(std::min<off_t>(end_ - at, size));
  for (;;) {
    const ssize_t n = ::pread(fd_, data, size, at);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      // Zero bytes for a nonzero request means the file ended before end_. A request of 0 is just
      // the end of the range and is not noted.
      if (n == 0 && size != 0) short_.store(true);
      return true;
    }
    if (errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
}

namespace {

// The lines of what read(data, size, &got, error) delivers, in reads of
// `block` bytes, with the same contract as Input::Read.
template <typename Reader>
bool ReadLines(const Reader& read, size_t block, const LineConsumer& consume,
               Output* out, std::string* error) {
  std::vector<char> buffer(2 * block);
  size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  for (bool at_end = false; !at_end;) {
    if (buffer.size() - held < block) {
      // Only an unfinished line this long gets here: refuse it before the
      // buffer grows past the longest list.
      CheckLineLength(held);
      // The cap still leaves room for a full block: with 2^32 - 1 bytes held, 2^32 + block leaves
      // block + 1 free, enough to see whether the line goes on.
      buffer.resize(std::min(buffer.size() * 2, kListLimit + 1 + block));
    }
    // Fill the buffer, so that one pass covers many lines even where a
    // pipe delivers a few kilobytes a read.
    size_t filled = held;
    while (filled < buffer.size()) {
      size_t n = 0;
      if (!read(buffer.data() + filled, buffer.size() - filled, &n, error)) {
        return false;
      }
      if (n == 0) {
        at_end = true;
        break;
      }
      filled += n;
      // One block of new bytes is enough for a pass: a pipe giving 64 KiB a read is read 16 times
      // for a 1 MiB block.
      if (filled - held >= block) break;
    }
    // A file's last line ends with the file, terminator or not, as with
    // cut and awk.
    size_t used = consume(buffer.data(), filled, at_end);
    if (at_end) used = filled;
    held = filled - used;
    // The unfinished line moves to the front for the next read to extend; memmove, since the two
    // ranges can overlap.
    std::memmove(buffer.data(), buffer.data() + used, held);
    // Not a read error, so the result is true; the caller learns of the lost output from
    // out->failed().
    if (out->failed()) return true;
  }
  return true;
}

}  // namespace

bool StreamLines(Input* input, const LineConsumer& consume, Output* out,
                 std::string* error) {
  return ReadLines(
      [input](char* data, size_t size, size_t* got, std::string* why) {
        return input->Read(data, size, got, why);
      },
      kIoBlock, consume, out, error);
}

bool FileLines(const Input& input, off_t from, off_t to,
               const LineConsumer& consume, Output* out, std::string* error) {
  off_t at = from;
  return ReadLines(
      [&](char* data, size_t size, size_t* got, std::string* why) {
        // Reads of kFileBlock bytes, whatever room the buffer has.
        size = std::min(size, kFileBlock);
        // Once `at` reaches `to` the size is 0, ReadAt delivers 0 bytes, and ReadLines takes that
        // as the end of the input.
        size = static_cast<size_t>(std::min<off_t>(to - at, size));
        if (!input.ReadAt(data, size, at, got, why)) return false;
        at += static_cast<off_t>(*got);
        return true;
      },
      kFileBlock, consume, out, error);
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
    // Checked before appending, so `data` never exceeds what a StringRef's 32-bit size can hold.
    if (data.size() + n > kListLimit) {
      throw Failure{
          "the input is longer than 2^32 - 1 bytes, the largest list"};
    }
    data.append(block.data(), n);
  }
  return data;
}

}  // namespace list_at_tool
