// SPDX-License-Identifier: Apache-2.0
// list-at's input and output: regular files read at their offsets into a
// reused buffer, other inputs (pipes, terminals) read in blocks as they
// deliver, and output gathered into large writes.

#ifndef CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
#define CORVANTA_TOOLS_LIST_AT_LINE_IO_H_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace list_at_tool {

// The unit of every read from a stream.
constexpr size_t kIoBlock = size_t{1} << 20;
// The unit of every read from a regular file: small enough that the bytes
// the kernel copies are still in this core's cache when they are scanned.
// (Mapping the file instead costs as much kernel time in page-table work,
// faults and the unmapping, as the copy, and the scan then reads memory.)
constexpr size_t kFileBlock = size_t{256} << 10;

[[noreturn]] void ThrowLineTooLong();

// Throws Failure for a line too long to be a list: the one check of line
// length, wherever lines are cut.
inline void CheckLineLength(size_t length) {
  if (length > UINT32_MAX) ThrowLineTooLong();
}

// Output bytes, gathered: written to a file descriptor in writes of
// kFlushSize bytes (a failed write is an error, never silent), or, for a
// range scanned on a worker thread, kept in memory until the range's turn.
class Output {
 public:
  // Writes to `fd`.
  explicit Output(int fd);
  // Keeps everything in memory (Take hands it over).
  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `data` may be null when `size` is 0 (an empty element is a default
  // string_view), which memcpy must never be given.
  void Append(const char* data, size_t size) {
    // size - 1 wraps for 0, which AppendSlow takes.
    if (size - 1 < kSlack && size <= static_cast<size_t>(end_ - cur_)) {
      std::memcpy(cur_, data, size);
      cur_ += size;
      return;
    }
    AppendSlow(data, size);
  }
  // Like Append, for a `size` of at most 32 whose source may be read for 32
  // bytes: one fixed-size copy, without a call.
  void AppendShort(const char* data, size_t size) {
    if (size > static_cast<size_t>(end_ - cur_)) MakeRoom();
    std::memcpy(cur_, data, kSlack);  // past end_ only into the slack
    cur_ += size;
  }
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  void Append(char c) {
    if (cur_ >= end_) MakeRoom();
    *cur_++ = c;
  }
  void AppendHex(const char* data, size_t size);

  // Writes out what is gathered (nothing, in memory).
  void Flush();
  // Appends another output's gathered bytes (for an fd output: writes them
  // after its own, in one write when they are large).
  void AppendAll(Output* other);
  bool failed() const { return failed_; }
  size_t size() const { return static_cast<size_t>(cur_ - begin_); }

  // For a loop that writes bytes itself, keeping the position where the
  // compiler need not reload it after every byte stored: [cur(), limit())
  // is free, and kSlack bytes past limit() may be written too; SetCur
  // hands the position back, Reserve(n) makes n bytes free (or all the
  // buffer holds, when n is more).
  char* cur() const { return cur_; }
  char* limit() const { return end_; }
  void SetCur(char* cur) { cur_ = cur; }
  void Reserve(size_t n) {
    if (n > static_cast<size_t>(end_ - cur_)) MakeRoom(n);
  }

  // The most bytes AppendShort copies.
  static constexpr size_t kSlack = 32;

 private:
  static constexpr size_t kFlushSize = size_t{1} << 21;

  void AppendSlow(const char* data, size_t size);
  // At least `n` free bytes (kSlack by default): a flush, or a bigger
  // buffer in memory.
  void MakeRoom(size_t n = kSlack);
  void Grow(size_t needed);
  void Write(const char* data, size_t size);

  int fd_;  // -1: in memory
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;  // kSlack bytes before the allocation's end
  bool failed_ = false;
};

// One FILE operand, or standard input for "-".
class Input {
 public:
  // Opens the input; false with the reason in *error (as strerror says it)
  // when it does not open.
  bool Open(const std::string& path, std::string* error);
  ~Input();

  // Whether the input is a regular file with bytes to read: then the
  // file's bytes from where its offset stood (standard input may be a file
  // read part way already) to its size now, [begin(), end()), are the
  // input, read with ReadAt, and the offset is moved past them, as reads
  // would move it. False for anything else (a pipe, a terminal, an empty
  // file), which Read then serves.
  bool Regular();
  off_t begin() const { return begin_; }
  off_t end() const { return end_; }
  // Whether the file held fewer bytes than end() said when they were read:
  // it shrank, and the output is not the whole file's.
  bool Truncated() const;

  // Up to `size` bytes into `data`; 0 at the end of the input. False with
  // the reason in *error when the read fails.
  bool Read(char* data, size_t size, size_t* got, std::string* error) const;
  // Like Read, from the file's bytes at `at`, stopping at end() (a read
  // that ends before it is noted for Truncated). Safe on several threads.
  bool ReadAt(char* data, size_t size, off_t at, size_t* got,
              std::string* error) const;

 private:
  int fd_ = -1;
  bool owned_ = false;
  off_t begin_ = 0;
  off_t end_ = 0;
  mutable std::atomic<bool> short_{false};
};

// consume(data, size, at_end) takes the lines of a buffer of whole lines
// and returns how many bytes it took (the rest, an unfinished line, comes
// again with more bytes after it). With at_end, the buffer ends the input
// and its last line may lack its terminator: everything is taken.
using LineConsumer = std::function<size_t(const char*, size_t, bool)>;

// Hands `consume` the lines of a stream. False with the reason in *error
// when a read fails.
bool StreamLines(Input* input, const LineConsumer& consume, Output* out,
                 std::string* error);

// Hands `consume` the lines of a regular file's bytes [from, to), read
// with ReadAt; `to` is a line's end or the input's. Stops at the first
// failed write of `out` (when it writes to a file descriptor). False with
// the reason in *error when a read fails.
bool FileLines(const Input& input, off_t from, off_t to,
               const LineConsumer& consume, Output* out, std::string* error);

// The whole input as one list; throws Failure past 2^32 - 1 bytes or when
// the file does not open or read.
std::string ReadWhole(const std::string& file);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
