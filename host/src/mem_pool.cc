// SPDX-License-Identifier: Apache-2.0
// The engine's side of ByteMemoryPool and MemoryChunk: the members the
// interface header declares and leaves to the engine.

#include "base/mem_pool.h"

#include "host/chunk_fields.h"
#include "host/pool_reset.h"

namespace corvanta {
namespace base {
namespace {

// Releases `chunk` and every chunk after it.
void ReleaseChain(MemoryChunk* chunk) {
  while (chunk != nullptr) {
    MemoryChunk* older = chunk->next();
    delete chunk;
    chunk = older;
  }
}

}  // namespace

MemoryChunk::~MemoryChunk() { delete[] mem_; }

MemoryChunk* MemoryChunk::next() { return next_; }

// A non-zero argument opens a first chunk of at least that many bytes, so a
// pool sized for its expected results takes no heap call on its first Alloc.
// 0 leaves the pool without a chunk until the first Alloc.
ByteMemoryPool::ByteMemoryPool(size_t initial_size) : chucks_(nullptr) {
  if (initial_size != 0) ExpandStorage(initial_size);
}

ByteMemoryPool::~ByteMemoryPool() { ReleaseChain(chucks_); }

// The bridges reset a pool once per row, and most rows need one small chunk:
// keeping the head when it is a minimum chunk saves the row's new[] and
// delete[] of it. A bigger head (a big result) is released, so a pool between
// rows holds at most kMinChunkSize bytes.
void ByteMemoryPool::Reset() {
  MemoryChunk* head = chucks_;
  if (head == nullptr) return;
  const host::ChunkFields fields = host::ReadChunk(*head);
  if (fields.capacity == kMinChunkSize) {
    // The library's inline Alloc serves from the head's fill on, so the
    // rewound head takes requests of up to 4096 bytes, and a bigger one opens
    // a new head in front of it.
    host::WriteChunkLinkAndFill(head, nullptr, 0);
  } else {
    delete head;
    chucks_ = nullptr;
  }
  ReleaseChain(fields.next);
}

}  // namespace base

namespace host {

void ResetPool(base::ByteMemoryPool* pool) noexcept {
  base::MemoryChunk* head = ReadHead(*pool);
  if (head == nullptr) return;
  const ChunkFields fields = ReadChunk(*head);
  if (fields.next != nullptr || fields.capacity != base::kMinChunkSize) {
    pool->Reset();
    return;
  }
  if (fields.fill != 0) WriteChunkLinkAndFill(head, nullptr, 0);
}

}  // namespace host
}  // namespace corvanta
