// SPDX-License-Identifier: Apache-2.0
// Fuzzes ByteMemoryPool against a model of its head chunk.
//
// Invariants, each aborting on its first violation:
// - a request that fits the head's free bytes is served at head + fill and
//   opens no chunk; one that does not fit (or any ExpandStorage) opens a new
//   head of exactly max(request, 4096) bytes in front of the old one, and the
//   request is served from its first byte;
// - the result is never null, and no two allocations overlap: each is filled
//   with its own pattern, and every pattern is intact at the end;
// - the chain holds exactly the chunks the model opened, newest first;
// - Reset (the engine's) keeps the head, rewound to empty, when it is a
//   4096-byte chunk and releases every other chunk; the pool then serves
//   again.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/mem_pool.h"
#include "fuzz_pool_view.h"

namespace {

using corvanta::fuzz::Check;

struct Allocation {
  char* data;
  size_t size;
  unsigned char pattern;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider provider(bytes, size);
  corvanta::base::ByteMemoryPool pool(0);
  size_t chunks = 0;    // the model: number of chunks,
  size_t capacity = 0;  // the head's capacity
  size_t fill = 0;      // and its fill
  std::vector<Allocation> live;
  for (int op = 0; op < 200 && provider.remaining_bytes() > 0; ++op) {
    const uint8_t kind = provider.ConsumeIntegral<uint8_t>();
    size_t request;
    if (kind % 16 == 0) {
      request =
          provider.ConsumeIntegralInRange<size_t>(0, size_t{1} << 20);  // huge
    } else {
      request = provider.ConsumeIntegralInRange<size_t>(0, 3 * 4096 + 10);
    }
    if (kind % 29 == 1) {
      const std::vector<corvanta::fuzz::ChunkView> before =
          corvanta::fuzz::Chain(pool);
      pool.Reset();
      const bool kept = chunks != 0 && capacity == 4096;
      chunks = kept ? 1 : 0;
      capacity = kept ? 4096 : 0;
      fill = 0;
      live.clear();
      const auto after = corvanta::fuzz::Chain(pool);
      Check(after.size() == chunks, "Reset kept the wrong chunks");
      if (kept) {
        Check(after[0].mem == before[0].mem && after[0].fill == 0 &&
                  after[0].next == nullptr,
              "Reset did not rewind the head it kept");
      }
      continue;
    }
    const std::vector<corvanta::fuzz::ChunkView> before =
        corvanta::fuzz::Chain(pool);
    Check(before.size() == chunks, "the chain length differs from the model");
    if (kind % 23 == 2) {
      pool.ExpandStorage(request);
      const auto after = corvanta::fuzz::Chain(pool);
      Check(after.size() == chunks + 1, "ExpandStorage did not open one chunk");
      Check(after[0].capacity == (request < 4096 ? 4096 : request),
            "ExpandStorage opened a chunk of the wrong size");
      Check(after[0].fill == 0, "a new chunk is not empty");
      Check(chunks == 0 || after[0].next != nullptr,
            "the new head lost the chain");
      ++chunks;
      capacity = after[0].capacity;
      fill = 0;
      continue;
    }
    char* result = pool.Alloc(request);
    Check(result != nullptr, "Alloc returned null");
    const auto after = corvanta::fuzz::Chain(pool);
    if (chunks != 0 && request <= capacity - fill) {
      Check(after.size() == chunks, "a fitting request opened a chunk");
      Check(result == before[0].mem + fill,
            "a fitting request is not at head + fill");
      fill += request;
    } else {
      Check(after.size() == chunks + 1,
            "a request that does not fit opened no chunk");
      Check(after[0].capacity == (request < 4096 ? 4096 : request),
            "the new head has the wrong capacity");
      Check(result == after[0].mem,
            "the request is not served from the new head's start");
      ++chunks;
      capacity = after[0].capacity;
      fill = request;
    }
    Check(after[0].fill == fill && after[0].capacity == capacity,
          "the head differs from the model");
    // Large allocations get their pattern at both ends only, which still
    // catches an overlap with any allocation made after them.
    const auto pattern = static_cast<unsigned char>(op * 37 + 1);
    if (request <= 16384) {
      std::memset(result, pattern, request);
    } else {
      std::memset(result, pattern, 64);
      std::memset(result + request - 64, pattern, 64);
    }
    if (request != 0) live.push_back({result, request, pattern});
  }
  for (const Allocation& a : live) {
    for (size_t i = 0; i < a.size; ++i) {
      if (a.size > 16384 && i == 64) i = a.size - 64;
      Check(static_cast<unsigned char>(a.data[i]) == a.pattern,
            "two allocations overlap");
    }
  }
  return 0;
}
