// SPDX-License-Identifier: Apache-2.0
// list-at's input and output: files or standard input read in blocks,
// buffered standard output, and the two input forms (lines, or the whole
// input as one list).

#ifndef CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
#define CORVANTA_TOOLS_LIST_AT_LINE_IO_H_

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace list_at_tool {

// The unit of every read and of the output buffer.
constexpr size_t kIoBlock = size_t{1} << 20;

// Buffered standard output; a failed write is an error, never silent.
class Output {
 public:
  Output() : data_(new char[kCapacity]) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `data` may be null when `size` is 0 (an empty element is a default
  // string_view), which memcpy must never be given.
  void Append(const char* data, size_t size) {
    if (size == 0) return;
    if (size > kCapacity - size_) {
      Flush();
      if (size > kCapacity) {
        Write(data, size);
        return;
      }
    }
    std::memcpy(data_.get() + size_, data, size);
    size_ += size;
  }
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  void Append(char c) {
    if (size_ == kCapacity) Flush();
    data_[size_++] = c;
  }
  void AppendHex(const char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(data[i]);
      Append(kDigits[byte >> 4]);
      Append(kDigits[byte & 15]);
    }
  }
  void Flush() {
    Write(data_.get(), size_);
    size_ = 0;
    if (!failed_ && std::fflush(stdout) != 0) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kCapacity = kIoBlock;

  void Write(const char* data, size_t size) {
    if (size == 0 || failed_) return;
    if (std::fwrite(data, 1, size, stdout) != size) failed_ = true;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  bool failed_ = false;
};

// One input file, or standard input for "-".
class Input {
 public:
  // Throws Failure when the file does not open.
  explicit Input(const std::string& path);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Up to `size` bytes into `data`; 0 at the end of the input.
  size_t Read(char* data, size_t size);

 private:
  std::FILE* file_;
  bool owned_ = false;
  std::string name_;
};

// Reads the files in order, each as lines ending in `terminator`, and hands
// `consume` buffers of whole lines: consume(data, size, at_end) returns how
// many bytes it took (the rest, an unfinished line, comes again with more
// bytes after it). With at_end, the buffer ends a file and its last line
// may lack its terminator: everything is taken. A line longer than 2^32 - 1
// bytes is an error, reported before the buffer grows past that.
void ReadLines(const std::vector<std::string>& files,
               const std::function<size_t(const char*, size_t, bool)>& consume,
               Output* out);

// The whole input as one list; throws Failure past 2^32 - 1 bytes.
std::string ReadWhole(const std::string& file);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
