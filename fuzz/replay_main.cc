// SPDX-License-Identifier: Apache-2.0
// Replays fuzz inputs without libFuzzer, so the targets build with any
// compiler and their corpus runs as an ordinary test.
// Usage: <target> FILE_OR_DIRECTORY...

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Replays each command-line argument: a regular file is one input, and a directory's entries go
// straight to Replay, without recursion. Replay reads the whole file into memory and hands it to
// the LLVMFuzzerTestOneInput linked into this program, so one driver serves any target. The first
// input that cannot be read ends the run with status 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int Replay(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                         bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (Replay(argv[i]) != 0) return 1;
      ++inputs;
      continue;
    }
    DIR* dir = opendir(argv[i]);
    if (dir == nullptr) return 1;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (Replay(std::string(argv[i]) + "/" + name) != 0) return 1;
      ++inputs;
    }
    closedir(dir);
  }
  std::printf("replayed %d inputs\n", inputs);
  // Replaying nothing counts as failure, so an empty corpus cannot pass as a test.
  return inputs == 0 ? 1 : 0;
}
