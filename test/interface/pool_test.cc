// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/mem_pool.h"
#include "support/pool_layout.h"

namespace corvanta {
namespace {

using base::ByteMemoryPool;
using base::MemoryChunk;
using test::Chain;

static_assert(!std::is_copy_constructible<ByteMemoryPool>::value &&
                  !std::is_move_constructible<ByteMemoryPool>::value &&
                  !std::is_copy_assignable<ByteMemoryPool>::value,
              "a copied pool would release its chunks twice");
static_assert(!std::is_copy_constructible<MemoryChunk>::value &&
                  !std::is_copy_assignable<MemoryChunk>::value,
              "a copied chunk would release its block twice");
static_assert(!std::is_convertible<size_t, ByteMemoryPool>::value,
              "the pool's constructor is explicit");

TEST(ByteMemoryPool, FirstRequestOpensAChunkOfAtLeast4096Bytes) {
  struct Row {
    size_t request;
    size_t capacity;
    size_t available;
  };
  for (const Row& row : std::vector<Row>{{100, 4096, 3996},
                                         {0, 4096, 4096},
                                         {1, 4096, 4095},
                                         {4095, 4096, 1},
                                         {4096, 4096, 0},
                                         {4097, 4097, 0},
                                         {100000, 100000, 0}}) {
    SCOPED_TRACE(row.request);
    ByteMemoryPool pool(0);
    ASSERT_TRUE(Chain(pool).empty());
    char* p = pool.Alloc(row.request);
    const auto chain = Chain(pool);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(p, chain[0].mem) << "served from the start of the block";
    EXPECT_EQ(chain[0].capacity, row.capacity);
    EXPECT_EQ(chain[0].chunk->available_size(), row.available);
  }
}

TEST(ByteMemoryPool, ZeroByteRequests) {
  ByteMemoryPool pool(0);
  char* zero = pool.Alloc(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(pool.Alloc(4096), zero) << "a 0-byte request consumes nothing";
  // Head full: a 0-byte request yields one past its end and opens nothing.
  EXPECT_EQ(pool.Alloc(0), zero + 4096);
  EXPECT_EQ(Chain(pool).size(), 1u);
}

TEST(ByteMemoryPool, SuccessiveRequestsAreAdjacentUntilTheHeadIsFull) {
  ByteMemoryPool pool(0);
  char* a = pool.Alloc(1000);
  char* b = pool.Alloc(3000);
  EXPECT_EQ(b, a + 1000);
  char* c = pool.Alloc(96);  // exactly the free bytes: still the head
  EXPECT_EQ(c, a + 4000);
  const auto chain = Chain(pool);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].chunk->available_size(), 0u);
}

TEST(ByteMemoryPool, OnlyTheHeadServesAndARetiredTailIsNeverReused) {
  ByteMemoryPool pool(0);
  char* a = pool.Alloc(4000);  // 96 bytes left in the first chunk
  char* b = pool.Alloc(97);    // does not fit: a new 4096-byte head
  auto chain = Chain(pool);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].capacity, 4096u);
  EXPECT_EQ(chain[0].chunk->next(), chain[1].chunk);
  EXPECT_EQ(chain[1].mem, a);
  EXPECT_EQ(chain[1].fill, 4000u);
  EXPECT_EQ(b, chain[0].mem);
  // 10 bytes would fit the old tail, but only the head is consulted.
  EXPECT_EQ(pool.Alloc(10), b + 97);
  EXPECT_EQ(Chain(pool)[1].fill, 4000u);
}

TEST(ByteMemoryPool, LargeRequestOnAnActivePoolGetsAFullChunkOfItsOwn) {
  ByteMemoryPool pool(0);
  pool.Alloc(10);
  char* big = pool.Alloc(5000);
  auto chain = Chain(pool);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(big, chain[0].mem);
  EXPECT_EQ(chain[0].capacity, 5000u);
  EXPECT_EQ(chain[0].fill, 5000u);
  EXPECT_EQ(pool.Alloc(0), big + 5000) << "0 bytes fit a full head";
  pool.Alloc(1);
  chain = Chain(pool);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].capacity, 4096u);
  EXPECT_EQ(chain[1].chunk, chain[0].chunk->next());
}

TEST(ByteMemoryPool, ExpandStorageAlwaysOpensANewHead) {
  ByteMemoryPool pool(0);
  pool.Alloc(1);
  pool.ExpandStorage(10);
  auto chain = Chain(pool);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].fill, 0u);
  EXPECT_EQ(chain[0].capacity, 4096u);
  EXPECT_EQ(chain[1].fill, 1u);
  EXPECT_EQ(pool.Alloc(5), chain[0].mem);
}

TEST(MemoryChunk, AllocRefusesMoreThanTheFreeBytes) {
  MemoryChunk chunk(nullptr, 4096);
  EXPECT_EQ(chunk.next(), nullptr);
  char* first = chunk.Alloc(4000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(chunk.Alloc(97), nullptr);
  EXPECT_EQ(chunk.available_size(), 96u) << "a refusal changes nothing";
  EXPECT_EQ(chunk.Alloc(96), first + 4000);
  EXPECT_EQ(chunk.available_size(), 0u);
  EXPECT_EQ(chunk.Alloc(1), nullptr);
  EXPECT_EQ(chunk.Alloc(0), first + 4096);
}

TEST(ByteMemoryPool, EngineSideConstructorAndReset) {
  ByteMemoryPool sized(10000);  // a non-zero size opens the first chunk
  auto chain = Chain(sized);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].capacity, 10000u);
  EXPECT_EQ(chain[0].fill, 0u);
  EXPECT_EQ(sized.Alloc(9000), chain[0].mem);

  sized.Alloc(5000);
  ASSERT_EQ(Chain(sized).size(), 2u);
  sized.Reset();
  EXPECT_TRUE(Chain(sized).empty());
  sized.Reset();  // idempotent
  EXPECT_NE(sized.Alloc(3), nullptr) << "a reset pool serves again";
  EXPECT_EQ(Chain(sized).size(), 1u);
}

}  // namespace
}  // namespace corvanta
