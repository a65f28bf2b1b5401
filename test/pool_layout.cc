/*
 * Turns a pool's private chunk list into plain ChunkState records that tests can compare and
 * print. Chain copies the head pointer out of the pool object's own bytes, then copies each
 * chunk's header into ChunkFields and follows next until it is null. The size assertions and the
 * comparisons with the chunk's public accessors tie this mirror to the real classes.
 */
#include "pool_layout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvanta {
namespace test {

namespace {

// Mirrors the private fields of MemoryChunk in declaration order.
struct ChunkFields {
  base::MemoryChunk* next;
  size_t chuck_size;
  size_t allocated_size;
  char* mem;
};
static_assert(sizeof(ChunkFields) == sizeof(base::MemoryChunk), "layout");

}  // namespace

// Without the cast to void pointer, mem would be streamed as a C string and its bytes read up to a
// NUL.
std::ostream& operator<<(std::ostream& os, const ChunkState& state) {
  return os << "{capacity " << state.capacity << ", fill " << state.fill
            << ", mem " << static_cast<const void*>(state.mem) << "}";
}

std::vector<ChunkState> Chain(const base::ByteMemoryPool& pool) {
  static_assert(sizeof(pool) == sizeof(base::MemoryChunk*), "layout");
  base::MemoryChunk* chunk;
  std::memcpy(&chunk, static_cast<const void*>(&pool), sizeof chunk);
  std::vector<ChunkState> chain;
  while (chunk != nullptr) {
    ChunkFields fields;
    std::memcpy(&fields, static_cast<const void*>(chunk), sizeof fields);
    EXPECT_EQ(chunk->available_size(),
              fields.chuck_size - fields.allocated_size);
    EXPECT_EQ(chunk->next(), fields.next);
    EXPECT_LE(fields.allocated_size, fields.chuck_size);
    EXPECT_GE(fields.chuck_size, 4096u);
    chain.push_back(ChunkState{chunk, fields.chuck_size, fields.allocated_size,
                               fields.mem});
    chunk = fields.next;
  }
  return chain;
}

}  // namespace test
}  // namespace corvanta
