// SPDX-License-Identifier: Apache-2.0
#include "line_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "escapes.h"
#include "failure.h"

namespace list_at_tool {

Input::Input(const std::string& path) {
  if (path == "-") {
    file_ = stdin;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      throw Failure{"cannot open " + Quote(path) + ": " + std::strerror(errno)};
    }
    owned_ = true;
  }
  name_ = path == "-" ? "standard input" : Quote(path);
}

Input::~Input() {
  if (owned_) std::fclose(file_);
}

size_t Input::Read(char* data, size_t size) {
  const size_t n = std::fread(data, 1, size, file_);
  if (n == 0 && std::ferror(file_)) {
    throw Failure{"cannot read " + name_ + ": " + std::strerror(errno)};
  }
  return n;
}

void ReadLines(const std::vector<std::string>& files,
               const std::function<size_t(const char*, size_t, bool)>& consume,
               Output* out) {
  std::vector<char> buffer(2 * kIoBlock);
  size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  for (size_t f = 0; f < files.size(); ++f) {
    Input input(files[f]);
    for (bool at_end = false; !at_end;) {
      if (buffer.size() - held < kIoBlock) {
        // Only an unfinished line this long gets here: refuse it before the
        // buffer grows past the longest list.
        if (held > kListLimit) {
          throw Failure{"a line is longer than 2^32 - 1 bytes"};
        }
        buffer.resize(std::min(buffer.size() * 2, kListLimit + 1 + kIoBlock));
      }
      const size_t n = input.Read(buffer.data() + held, buffer.size() - held);
      at_end = n == 0;
      const size_t filled = held + n;
      // A file's last line ends with the file, terminator or not, as with
      // cut and awk.
      size_t used = consume(buffer.data(), filled, at_end);
      if (at_end) used = filled;
      held = filled - used;
      if (held > kListLimit) {
        throw Failure{"a line is longer than 2^32 - 1 bytes"};
      }
      std::memmove(buffer.data(), buffer.data() + used, held);
      if (out->failed()) return;
    }
  }
}

std::string ReadWhole(const std::string& file) {
  Input input(file);
  std::string data;
  std::vector<char> block(kIoBlock);
  for (size_t n; (n = input.Read(block.data(), block.size())) != 0;) {
    if (data.size() + n > kListLimit) {
      throw Failure{
          "the input is longer than 2^32 - 1 bytes, the largest list"};
    }
    data.append(block.data(), n);
  }
  return data;
}

}  // namespace list_at_tool
