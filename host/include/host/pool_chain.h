// SPDX-License-Identifier: Apache-2.0
// The engine's view of a pool's chain of chunks, newest first, for checks in
// tests and fuzzers. The interface header offers no accessor for the private
// fields; their layout is part of the binary interface shared by the engine
// and every UDF library, so the engine reads them the way both sides lay
// them out.

#ifndef CORVANTA_HOST_POOL_CHAIN_H_
#define CORVANTA_HOST_POOL_CHAIN_H_

#include <cstddef>
#include <cstring>
#include <vector>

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
static_assert(sizeof(base::ByteMemoryPool) == sizeof(base::MemoryChunk*),
              "a pool is its head pointer");

struct ChunkRecord {
  base::MemoryChunk* chunk;
  ChunkFields fields;
};

inline std::vector<ChunkRecord> ReadChain(const base::ByteMemoryPool& pool) {
  base::MemoryChunk* chunk;
  std::memcpy(&chunk, static_cast<const void*>(&pool), sizeof chunk);
  std::vector<ChunkRecord> chain;
  while (chunk != nullptr) {
    ChunkRecord record{chunk, {}};
    std::memcpy(&record.fields, static_cast<const void*>(chunk),
                sizeof record.fields);
    chain.push_back(record);
    chunk = record.fields.next;
  }
  return chain;
}

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_POOL_CHAIN_H_
