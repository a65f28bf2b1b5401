// SPDX-License-Identifier: Apache-2.0
// Many threads call list_at at once, each with a pool of its own, on shared
// read-only arguments: the documented concurrency model. Run under
// ThreadSanitizer, any shared state in the library is a reported race.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "support/loaded_udf.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace {

TEST(Concurrency, ThreadsWithTheirOwnPoolsShareReadOnlyArguments) {
  const test::ListAtFn list_at = test::LoadedListAt();
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "element" + std::to_string(i) + "::";
  const base::StringRef list(static_cast<uint32_t>(bytes.size()), bytes.data());
  const base::StringRef comma(1, ":");
  const base::StringRef colons(2, "::");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      base::ByteMemoryPool pool(0);
      base::UDFContext ctx{&pool, nullptr};
      for (int round = 0; round < 300; ++round) {
        const int32_t idx = (t * 131 + round * 17) % 3000;
        base::StringRef l = list, d = colons, out;
        list_at(&ctx, &l, idx, &d, &out);
        if (out.ToString() != "element" + std::to_string(idx)) ++mismatches;
        d = comma;
        list_at(&ctx, &l, 2 * idx, &d, &out);
        if (out.ToString() != "element" + std::to_string(idx)) ++mismatches;
        if (round % 100 == 99) pool.Reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace corvanta
