// SPDX-License-Identifier: Apache-2.0
#include "support/pool_layout.h"

#include <gtest/gtest.h>

#include "support/pool_chain.h"

namespace corvanta {
namespace test {

// Turns a pool's raw chunk records into values that tests can compare and print, checking each
// record on the way.
std::ostream& operator<<(std::ostream& os, const ChunkState& state) {
  // Without the cast, a const char* would be streamed as text up to a NUL the chunk need not hold.
  return os << "{capacity " << state.capacity << ", fill " << state.fill
            << ", mem " << static_cast<const void*>(state.mem) << "}";
}

std::vector<ChunkState> Chain(const base::ByteMemoryPool& pool) {
  std::vector<ChunkState> chain;
  for (const host::ChunkRecord& record : host::ReadChain(pool)) {
    const host::ChunkFields& fields = record.fields;
    // EXPECT, as ASSERT needs a void function: a mismatch fails the test but the walk goes on.
    EXPECT_EQ(record.chunk->available_size(), fields.capacity - fields.fill);
    EXPECT_EQ(record.chunk->next(), fields.next);
    // Equality passes: a full chunk has fill equal to capacity.
    EXPECT_LE(fields.fill, fields.capacity);
    EXPECT_GE(fields.capacity, base::kMinChunkSize);
    chain.push_back(
        ChunkState{record.chunk, fields.capacity, fields.fill, fields.mem});
  }
  return chain;
}

}  // namespace test
}  // namespace corvanta
