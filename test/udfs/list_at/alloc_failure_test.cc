// SPDX-License-Identifier: Apache-2.0
// Heap exhaustion at every allocation the pool makes, injected through the
// global allocation functions, which this binary replaces. The replacements
// also record how each block was obtained, so a release of the wrong kind
// (delete for new[], or the reverse) and every leak are caught.

// The replacements below hand out malloc blocks from operator new on purpose;
// once inlined into library code, g++ flags the pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "support/loaded_udf.h"
#include "support/pool_layout.h"
#include "udf/corvanta_udf.h"

namespace {

enum class Kind : uint32_t { kSingle = 0x5151, kArray = 0xA7A7 };

struct alignas(16) Header {
  Kind kind;
  bool counted;  // obtained while the injector was armed
};
static_assert(sizeof(Header) == 16, "keeps the 16-byte alignment of malloc");

struct Injector {
  bool armed = false;
  long allocations = 0;    // armed allocations attempted
  long fail_at = 0;        // 1-based; 0 injects nothing
  bool fail_from = false;  // fail fail_at and every later one
  long injected = 0;
  long live = 0;        // armed blocks not yet released
  long mismatches = 0;  // releases of the wrong kind
};
Injector g;

void* Allocate(size_t size, Kind kind) {
  if (g.armed) {
    ++g.allocations;
    if (g.fail_at != 0 && (g.allocations == g.fail_at ||
                           (g.fail_from && g.allocations > g.fail_at))) {
      ++g.injected;
      return nullptr;
    }
  }
  void* block = std::malloc(sizeof(Header) + size);
  if (block == nullptr) return nullptr;
  auto* header = static_cast<Header*>(block);
  header->kind = kind;
  header->counted = g.armed;
  if (g.armed) ++g.live;
  return header + 1;
}

void Release(void* p, Kind kind) {
  if (p == nullptr) return;
  Header* header = static_cast<Header*>(p) - 1;
  if (header->kind != kind) ++g.mismatches;
  if (header->counted) --g.live;
  std::free(header);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size, Kind::kSingle)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size, Kind::kArray)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, Kind::kSingle);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, Kind::kArray);
}
void operator delete(void* p) noexcept { Release(p, Kind::kSingle); }
void operator delete[](void* p) noexcept { Release(p, Kind::kArray); }
void operator delete(void* p, size_t) noexcept { Release(p, Kind::kSingle); }
void operator delete[](void* p, size_t) noexcept { Release(p, Kind::kArray); }
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p, Kind::kSingle);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p, Kind::kArray);
}

namespace corvanta {
namespace {

using base::ByteMemoryPool;
using base::StringRef;
using base::UDFContext;
using test::Chain;
using test::ChunkState;

class AllocFailure : public testing::Test {
 protected:
  void SetUp() override { g = Injector(); }
  void TearDown() override { g.armed = false; }
  static void Arm(long fail_at, bool fail_from) {
    g = Injector();
    g.fail_at = fail_at;
    g.fail_from = fail_from;
    g.armed = true;
  }
};

const char kUntouched = '?';

// Suspends injection and counting while the test itself allocates.
class Disarmed {
 public:
  Disarmed() : armed_(g.armed) { g.armed = false; }
  ~Disarmed() { g.armed = armed_; }
  Disarmed(const Disarmed&) = delete;
  Disarmed& operator=(const Disarmed&) = delete;

 private:
  bool armed_;
};

std::vector<ChunkState> Snapshot(const ByteMemoryPool& pool) {
  const Disarmed disarmed;
  return Chain(pool);
}

// One step of a pool's life: a direct request or a list_at call.
struct Step {
  std::string list;  // empty: a direct request of `request` bytes
  std::string del;
  int32_t idx;
  size_t request;
};

// Growth across the 4096 boundary, requests larger than a chunk, 0-byte
// requests and list_at calls on a populated pool.
const std::vector<Step> kScenario = {
    {"", "", 0, 0},  // opens the first chunk
    {"", "", 0, 4000},
    {"a,bcd,e", ",", 1, 0},                      // fits the head
    {"", "", 0, 93},                             // fills the head exactly
    {"a,,b", ",", 1, 0},                         // empty element on a full head
    {"xy|" + std::string(200, 'q'), "|", 1, 0},  // opens a new head
    {"", "", 0, 9000},                           // a chunk of its own size
    {"p::" + std::string(5000, 'r'), "::", 1, 0},
    {"", "", 0, 1},
    {"k", ",", 0, 0},
};

TEST_F(AllocFailure, EveryAllocationPointFailsCleanly) {
  const test::ListAtFn list_at = test::LoadedListAt();
  long points = 0;
  for (const bool fail_from : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "failing allocation " << n
                                      << (fail_from ? " onwards" : " once"));
      Arm(n, fail_from);
      {
        ByteMemoryPool pool(0);
        UDFContext ctx{&pool, nullptr};
        for (const Step& step : kScenario) {
          const std::vector<ChunkState> before = Snapshot(pool);
          StringRef list(static_cast<uint32_t>(step.list.size()),
                         step.list.data());
          StringRef del(static_cast<uint32_t>(step.del.size()),
                        step.del.data());
          StringRef out(99, &kUntouched);
          try {
            if (step.list.empty()) {
              pool.Alloc(step.request);
            } else {
              list_at(&ctx, &list, step.idx, &del, &out);
            }
          } catch (const std::bad_alloc&) {
            const Disarmed disarmed;
            EXPECT_EQ(Chain(pool), before) << "the pool is as it was";
            // list_at clears out->size_ first and writes nothing else.
            EXPECT_EQ(out.size_, step.list.empty() ? 99u : 0u);
            EXPECT_EQ(out.data_, &kUntouched);
            // The pool still serves what fits its head.
            if (!before.empty()) {
              EXPECT_EQ(pool.Alloc(0), before[0].mem + before[0].fill);
            }
          }
        }
      }
      EXPECT_EQ(g.live, 0) << "leaked blocks";
      EXPECT_EQ(g.mismatches, 0) << "blocks released with the wrong kind";
      const bool done = g.injected == 0;
      g.armed = false;
      if (done) {
        points = std::max(points, n - 1);
        break;
      }
      ASSERT_LT(n, 1000) << "the scenario never completes";
    }
  }
  // Each chunk opening is two allocations; the scenario opens five chunks.
  EXPECT_EQ(points, 10);
}

TEST_F(AllocFailure, BlockFailureReleasesTheRecordAndKeepsTheHead) {
  ByteMemoryPool pool(0);
  char* first = pool.Alloc(4000);
  const std::vector<ChunkState> before = Chain(pool);
  for (const long fail_at : {1L, 2L}) {  // the record, then the block
    SCOPED_TRACE(fail_at);
    Arm(fail_at, false);
    EXPECT_THROW(pool.Alloc(200), std::bad_alloc);
    EXPECT_EQ(g.live, 0) << "the record was released";
    g.armed = false;
    EXPECT_EQ(Chain(pool), before);
    EXPECT_EQ(pool.Alloc(0), first + 4000);
  }
  EXPECT_EQ(pool.Alloc(96), first + 4000) << "the head still serves";
  EXPECT_EQ(Chain(pool).size(), 1u);
}

// The engine creates the pool, the library's code grows it, and the engine
// releases every chunk, each block and record the way it was obtained.
TEST_F(AllocFailure, EnginePoolGrownByTheLibraryIsReleasedByTheEngine) {
  const test::ListAtFn list_at = test::LoadedListAt();
  const std::string bytes =
      std::string(3000, 'a') + "," + std::string(6000, 'b');
  Arm(0, false);
  {
    ByteMemoryPool pool(0);
    UDFContext ctx{&pool, nullptr};
    StringRef list(static_cast<uint32_t>(bytes.size()), bytes.data());
    StringRef del(1, ",");
    for (int i = 0; i < 6; ++i) {
      StringRef out;
      list_at(&ctx, &list, i % 2, &del, &out);
      ASSERT_EQ(out.size_, i % 2 == 0 ? 3000u : 6000u);
    }
    EXPECT_EQ(g.allocations, 2 * 6) << "the library opened each chunk itself";
    EXPECT_EQ(Snapshot(pool).size(), 6u);
    EXPECT_GT(g.live, 0);
  }
  EXPECT_EQ(g.live, 0);
  EXPECT_EQ(g.mismatches, 0);
}

// Rows as a bridge runs them: list_at's results from the library's inline
// Alloc, then the engine's Reset. A reset pool keeps a minimum head, which
// serves the next row's results that fit it without a heap call; a bigger
// result opens a head of its own, and the Reset after it releases both.
struct Row {
  std::vector<uint32_t> results;  // list_at's result sizes in the row
  long allocations;               // heap calls the row takes
  long live_after_reset;          // blocks the pool holds after its Reset
};
const std::vector<Row> kRows = {
    {{7}, 2, 2},           // the pool's first chunk
    {{7}, 0, 2},           // the kept head
    {{4096}, 0, 2},        // fills the kept head
    {{3000, 3000}, 2, 2},  // a second minimum chunk; only the head is kept
    {{1}, 0, 2},
    {{4097}, 2, 0},  // a head of its own, in front of the kept one
    {{7}, 2, 2},
    {{5000, 7}, 4, 2},  // a minimum head in front of a big chunk
    {{4096}, 0, 2},
};

TEST_F(AllocFailure, ResetKeepsAMinimumHeadForTheNextRows) {
  const test::ListAtFn list_at = test::LoadedListAt();
  const std::string bytes(5000, 'x');
  Arm(0, false);
  {
    ByteMemoryPool pool(0);
    UDFContext ctx{&pool, nullptr};
    StringRef del(1, ",");
    for (size_t i = 0; i < kRows.size(); ++i) {
      // No SCOPED_TRACE: its record would count as a live block.
      const long before = g.allocations;
      for (const uint32_t size : kRows[i].results) {
        StringRef list(size, bytes.data());
        StringRef out;
        list_at(&ctx, &list, 0, &del, &out);
        ASSERT_EQ(out.size_, size) << "row " << i;
      }
      EXPECT_EQ(g.allocations - before, kRows[i].allocations) << "row " << i;
      pool.Reset();
      EXPECT_EQ(g.live, kRows[i].live_after_reset) << "row " << i;
      const std::vector<ChunkState> kept = Snapshot(pool);
      if (kRows[i].live_after_reset != 0) {
        ASSERT_EQ(kept.size(), 1u) << "row " << i;
        EXPECT_EQ(kept[0].capacity, base::kMinChunkSize) << "row " << i;
        EXPECT_EQ(kept[0].fill, 0u) << "row " << i;
      } else {
        EXPECT_TRUE(kept.empty()) << "row " << i;
      }
    }
  }
  EXPECT_EQ(g.live, 0) << "the destructor releases the kept head";
  EXPECT_EQ(g.mismatches, 0);
}

}  // namespace
}  // namespace corvanta
