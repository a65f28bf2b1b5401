// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/mem_pool.h"
#include "support/pool_chain.h"
#include "support/pool_layout.h"

namespace corvanta {
namespace {

using base::ByteMemoryPool;
using base::kMinChunkSize;
using base::MemoryChunk;
using test::Chain;
using test::ChunkState;

// The bytes of every chunk `pool` holds.
size_t Held(const ByteMemoryPool& pool) {
  size_t bytes = 0;
  for (const host::ChunkRecord& record : host::ReadChain(pool)) {
    bytes += record.fields.capacity;
  }
  return bytes;
}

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

// What the constructor opens, and what Reset keeps of the chunks a history of
// requests leaves: the head alone, rewound, when its capacity is exactly 4096.
TEST(ByteMemoryPool, ResetKeepsOnlyAMinimumHeadRewound) {
  struct Row {
    size_t initial;  // the constructor's argument
    size_t opened;   // the capacity of the chunk it opens; 0 for none
    std::vector<size_t> requests;  // then, before the Reset
    bool kept;                     // the head survives the Reset
  };
  for (const Row& row : std::vector<Row>{
           {0, 0, {}, false},
           {1, 4096, {}, true},
           {4095, 4096, {}, true},
           {4096, 4096, {}, true},
           {4097, 4097, {}, false},
           {10000, 10000, {}, false},
           {0, 0, {7}, true},
           {0, 0, {4096}, true},             // a full head
           {0, 0, {4000, 200, 4000}, true},  // three minimum chunks
           {0, 0, {5000}, false},            // a big result's chunk
           {0, 0, {5000, 10}, true},         // a minimum head on a big one
           {0, 0, {10, 5000}, false},        // a big head on a minimum one
           {4097, 4097, {4097, 1}, true},
       }) {
    SCOPED_TRACE(testing::Message() << "ByteMemoryPool(" << row.initial << "), "
                                    << row.requests.size() << " requests");
    ByteMemoryPool pool(row.initial);
    const std::vector<ChunkState> opened = Chain(pool);
    ASSERT_EQ(opened.size(), row.opened == 0 ? 0u : 1u);
    if (row.opened != 0) {
      EXPECT_EQ(opened[0].capacity, row.opened);
      EXPECT_EQ(opened[0].fill, 0u);
    }
    for (const size_t request : row.requests) pool.Alloc(request);
    const std::vector<ChunkState> before = Chain(pool);

    pool.Reset();
    const std::vector<ChunkState> after = Chain(pool);
    if (!row.kept) {
      EXPECT_TRUE(after.empty()) << after[0];
      char* fresh = pool.Alloc(1);
      EXPECT_EQ(fresh, Chain(pool).at(0).mem) << "a fresh head";
      continue;
    }
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0],
              (ChunkState{before[0].chunk, kMinChunkSize, 0, before[0].mem}));
    EXPECT_EQ(after[0].chunk->next(), nullptr);
    pool.Reset();  // a rewound head is kept again
    EXPECT_EQ(Chain(pool), after);

    // The kept head serves what fits it, from its first byte on.
    EXPECT_EQ(pool.Alloc(0), before[0].mem);
    EXPECT_EQ(pool.Alloc(7), before[0].mem);
    EXPECT_EQ(pool.Alloc(4089), before[0].mem + 7);
    EXPECT_EQ(Chain(pool).size(), 1u) << "no chunk opened";
    pool.Reset();
    EXPECT_EQ(pool.Alloc(4096), before[0].mem);
    EXPECT_EQ(Chain(pool).size(), 1u);
    // A request bigger than the kept head opens a head of its own in front.
    pool.Reset();
    char* big = pool.Alloc(4097);
    const std::vector<ChunkState> grown = Chain(pool);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_EQ(big, grown[0].mem);
    EXPECT_EQ(grown[0].capacity, 4097u);
    EXPECT_EQ(grown[0].chunk->next(), before[0].chunk);
    EXPECT_EQ(grown[1], after[0]) << "the kept head stays empty";
    pool.Reset();
    EXPECT_TRUE(Chain(pool).empty()) << "the big head goes, and all behind it";
  }
}

// A million rows, each reset once its results are done with, one in 1000
// with a 1 MiB result: a row never holds more than one minimum chunk and its
// largest result, and between rows the pool holds the minimum head the row
// ended on, or nothing. A bridge's pool takes one result a row; the rows with
// several take small ones, a big one last.
TEST(ByteMemoryPool, MemoryHeldAcrossRowsIsBounded) {
  const size_t kBig = size_t{1} << 20;
  const std::vector<std::vector<size_t>> kRows = {
      {7}, {0}, {4096}, {1}, {100, 200, 3000}, {13, 13}, {7, 4000}};
  const std::vector<std::vector<size_t>> kBigRows = {
      {kBig}, {7, kBig}, {kBig + 1}};
  ByteMemoryPool pool(0);
  size_t big_rows = 0;
  for (size_t i = 0; i < 1000000; ++i) {
    const std::vector<size_t>& results =
        i % 1000 == 999 ? kBigRows[big_rows++ % kBigRows.size()]
                        : kRows[i % kRows.size()];
    size_t largest = 0;
    for (const size_t size : results) {
      pool.Alloc(size);
      largest = std::max(largest, size);
    }
    const std::vector<host::ChunkRecord> chain = host::ReadChain(pool);
    ASSERT_LE(Held(pool), kMinChunkSize + largest) << "row " << i;
    const bool minimum_head = chain[0].fields.capacity == kMinChunkSize;
    pool.Reset();
    ASSERT_EQ(Held(pool), minimum_head ? kMinChunkSize : 0) << "row " << i;
  }
  EXPECT_EQ(big_rows, 1000u);
}

}  // namespace
}  // namespace corvanta
