// SPDX-License-Identifier: Apache-2.0
// The engine's view of a pool's chain of chunks, newest first, for checks in
// tests and fuzzers, read by layout (host/chunk_fields.h).

#ifndef CORVANTA_TEST_SUPPORT_POOL_CHAIN_H_
#define CORVANTA_TEST_SUPPORT_POOL_CHAIN_H_

#include <vector>

#include "base/mem_pool.h"
#include "host/chunk_fields.h"

namespace corvanta {
namespace host {

struct ChunkRecord {
  base::MemoryChunk* chunk;
  ChunkFields fields;
};

inline std::vector<ChunkRecord> ReadChain(const base::ByteMemoryPool& pool) {
  std::vector<ChunkRecord> chain;
  for (base::MemoryChunk* chunk = ReadHead(pool); chunk != nullptr;
       chunk = chain.back().fields.next) {
    chain.push_back(ChunkRecord{chunk, ReadChunk(*chunk)});
  }
  return chain;
}

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_TEST_SUPPORT_POOL_CHAIN_H_
