#include "line_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "escapes.h"
#include "failure.h"
#include "options.h"
#include "selector.h"

namespace list_at_tool {

Input::Input(const std::string& path) {
  if (path.empty()) {
    file_ = stdin;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      throw Failure{"cannot open " + Quote(path) + ": " + std::strerror(errno)};
    }
    owned_ = true;
  }
  name_ = path.empty() ? "standard input" : Quote(path);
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

bool RunLines(Selector* selector, Input* input, const Settings& settings,
              Output* out) {
  const char terminator = settings.nul_terminated ? '\0' : '\n';
  std::vector<char> buffer(kIoBlock);
  size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  bool any = false;
  bool at_end = false;
  while (!at_end) {
    if (buffer.size() - held < kIoBlock / 2) buffer.resize(buffer.size() * 2);
    const size_t n = input->Read(buffer.data() + held, buffer.size() - held);
    at_end = n == 0;
    const size_t filled = held + n;
    const char* p = buffer.data();
    const char* end = p + filled;
    while (p < end) {
      const auto* eol =
          static_cast<const char*>(std::memchr(p, terminator, end - p));
      if (eol == nullptr) {
        if (!at_end) break;
        eol = end;  // a last line without a terminator
      }
      if (static_cast<size_t>(eol - p) > kListLimit) {
        throw Failure{"a line is longer than 2^32 - 1 bytes"};
      }
      if (selector->Select(std::string_view(p, eol - p), out)) {
        any = true;
      } else {
        out->Append(settings.missing.data(), settings.missing.size());
        out->Append(terminator);
      }
      p = eol == end ? end : eol + 1;
    }
    selector->ResetPool();
    held = static_cast<size_t>(end - p);
    std::memmove(buffer.data(), p, held);
    if (out->failed()) return any;
  }
  return any;
}

std::string ReadWhole(Input* input) {
  std::string data;
  std::vector<char> block(kIoBlock);
  for (size_t n; (n = input->Read(block.data(), block.size())) != 0;) {
    if (data.size() + n > kListLimit) {
      throw Failure{
          "the input is longer than 2^32 - 1 bytes, the largest list"};
    }
    data.append(block.data(), n);
  }
  return data;
}

}  // namespace list_at_tool
