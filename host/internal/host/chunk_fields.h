// SPDX-License-Identifier: Apache-2.0
// The engine's access to the private fields of a pool and its chunks. The
// interface header offers no accessor for them; their layout is part of the
// binary interface shared by the engine and every UDF library, so the engine
// reads and writes them the way both sides lay them out. This header is the
// one place that knows that layout: the pool's Reset and the chain views of
// tests and fuzzers go through it.

#ifndef CORVANTA_HOST_CHUNK_FIELDS_H_
#define CORVANTA_HOST_CHUNK_FIELDS_H_

#include <cstddef>
#include <cstring>

#include "base/mem_pool.h"

namespace corvanta {
namespace host {

// The fields of one chunk, in MemoryChunk's declaration order.
struct ChunkFields {
  base::MemoryChunk* next;  // next_
  size_t capacity;          // chuck_size_
  size_t fill;              // allocated_size_
  char* mem;                // mem_
};
static_assert(sizeof(ChunkFields) == sizeof(base::MemoryChunk),
              "ChunkFields mirrors MemoryChunk");

// The fields of a pool.
struct PoolFields {
  base::MemoryChunk* head;  // chucks_
};
static_assert(sizeof(PoolFields) == sizeof(base::ByteMemoryPool),
              "a pool is its head pointer");

// The pool's head; null while the pool has no chunk.
inline base::MemoryChunk* ReadHead(const base::ByteMemoryPool& pool) {
  PoolFields fields;
  std::memcpy(&fields, static_cast<const void*>(&pool), sizeof fields);
  return fields.head;
}

inline ChunkFields ReadChunk(const base::MemoryChunk& chunk) {
  ChunkFields fields;
  std::memcpy(&fields, static_cast<const void*>(&chunk), sizeof fields);
  return fields;
}

// Writes the two fields a chunk's life changes: next_ and allocated_size_.
// chuck_size_ and mem_ are const members and are never written.
inline void WriteChunkLinkAndFill(base::MemoryChunk* chunk,
                                  base::MemoryChunk* next, size_t fill) {
  auto* bytes = static_cast<unsigned char*>(static_cast<void*>(chunk));
  // The pointer itself is copied, not what it points at.
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  std::memcpy(bytes + offsetof(ChunkFields, next), &next, sizeof next);
  std::memcpy(bytes + offsetof(ChunkFields, fill), &fill, sizeof fill);
}

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_CHUNK_FIELDS_H_
