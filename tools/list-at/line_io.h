// list-at's input and output: files or standard input read in blocks,
// buffered standard output, and the two input forms (one list per line, or
// the whole input as one list).

#ifndef CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
#define CORVANTA_TOOLS_LIST_AT_LINE_IO_H_

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace list_at_tool {

class Selector;
struct Settings;

// The unit of every read and of the output buffer.
constexpr size_t kIoBlock = size_t{1} << 20;

// Buffered standard output; a failed write is an error, never silent.
class Output {
 public:
  Output() : data_(new char[kCapacity]) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Append(const char* data, size_t size) {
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

class Input {
 public:
  // Standard input for an empty path; throws Failure when the file does not
  // open.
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

// Each line of the input is a list. Reads in blocks; a line longer than a
// block grows the buffer to hold it. Returns whether any line had the element.
bool RunLines(Selector* selector, Input* input, const Settings& settings,
              Output* out);

// The whole input as one list; throws Failure past 2^32 - 1 bytes.
std::string ReadWhole(Input* input);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_LINE_IO_H_
