// SPDX-License-Identifier: Apache-2.0
// A pool's chain of chunks, newest first, for assertions (read through
// support/pool_chain.h).

#ifndef CORVANTA_TEST_POOL_LAYOUT_H_
#define CORVANTA_TEST_POOL_LAYOUT_H_

#include <cstddef>
#include <ostream>
#include <vector>

#include "base/mem_pool.h"

namespace corvanta {
namespace test {

struct ChunkState {
  base::MemoryChunk* chunk;
  size_t capacity;  // chuck_size_
  size_t fill;      // allocated_size_
  const char* mem;  // mem_

  bool operator==(const ChunkState& other) const {
    return chunk == other.chunk && capacity == other.capacity &&
           fill == other.fill && mem == other.mem;
  }
};

std::ostream& operator<<(std::ostream& os, const ChunkState& state);

// Every chunk of `pool`, newest first. Cross-checks the layout against the
// public members (available_size, next) and fails the test on a mismatch.
std::vector<ChunkState> Chain(const base::ByteMemoryPool& pool);

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_POOL_LAYOUT_H_
