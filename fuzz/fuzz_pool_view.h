// Reads a pool's chain of chunks for the fuzzers' invariant checks, through
// the layout the engine and UDF libraries share (the header offers no
// accessor for the private fields).

#ifndef CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_
#define CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem_pool.h"

namespace corvanta {
namespace fuzz {

struct ChunkView {
  base::MemoryChunk* next;
  size_t capacity;
  size_t fill;
  char* mem;
};
static_assert(sizeof(ChunkView) == sizeof(base::MemoryChunk), "layout");

inline std::vector<ChunkView> Chain(const base::ByteMemoryPool& pool) {
  base::MemoryChunk* chunk;
  std::memcpy(&chunk, static_cast<const void*>(&pool), sizeof chunk);
  std::vector<ChunkView> chain;
  while (chunk != nullptr) {
    ChunkView view;
    std::memcpy(&view, static_cast<const void*>(chunk), sizeof view);
    chain.push_back(view);
    chunk = view.next;
  }
  return chain;
}

// Aborts with a message: the fuzzer reports the input that got here.
[[noreturn]] inline void Violation(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Violation(what);
}

}  // namespace fuzz
}  // namespace corvanta

#endif  // CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_
