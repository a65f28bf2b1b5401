// SPDX-License-Identifier: Apache-2.0
// The engine's side of ByteMemoryPool and MemoryChunk: the members the
// interface header declares and leaves to the engine.

#include "base/mem_pool.h"

namespace corvanta {
namespace base {

MemoryChunk::~MemoryChunk() { delete[] mem_; }

MemoryChunk* MemoryChunk::next() { return next_; }

// A non-zero argument opens a first chunk of at least that many bytes, so a
// pool sized for its expected results takes no heap call on its first Alloc.
// 0 leaves the pool without a chunk until the first Alloc.
ByteMemoryPool::ByteMemoryPool(size_t initial_size) : chucks_(nullptr) {
  if (initial_size != 0) ExpandStorage(initial_size);
}

ByteMemoryPool::~ByteMemoryPool() { Reset(); }

void ByteMemoryPool::Reset() {
  MemoryChunk* chunk = chucks_;
  chucks_ = nullptr;
  while (chunk != nullptr) {
    MemoryChunk* older = chunk->next();
    delete chunk;
    chunk = older;
  }
}

}  // namespace base
}  // namespace corvanta
