// SPDX-License-Identifier: Apache-2.0
// Bytes flush against inaccessible pages: a read one byte past the end of
// what Tail() placed, or one byte before what Head() placed, faults.

#ifndef CORVANTA_TEST_SUPPORT_GUARDED_ARENA_H_
#define CORVANTA_TEST_SUPPORT_GUARDED_ARENA_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvanta {
namespace test {

class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + page_ - 1) / page_ * page_;
    void* base = mmap(nullptr, readable_ + 2 * page_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(base);
    if (mprotect(base_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + page_ + readable_, page_, PROT_NONE) != 0) {
      std::abort();
    }
  }
  ~GuardedArena() { munmap(base_, readable_ + 2 * page_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  size_t capacity() const { return readable_; }

  std::string_view Tail(std::string_view bytes) {
    char* start = base_ + page_ + readable_ - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    return std::string_view(start, bytes.size());
  }
  std::string_view Head(std::string_view bytes) {
    char* start = base_ + page_;
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    return std::string_view(start, bytes.size());
  }
  // A pointer to a page that faults on any read.
  const char* Inaccessible() const { return base_; }

 private:
  size_t page_;
  size_t readable_;
  char* base_;
};

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_SUPPORT_GUARDED_ARENA_H_
