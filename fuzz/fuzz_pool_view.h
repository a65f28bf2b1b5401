// SPDX-License-Identifier: Apache-2.0
// The fuzzers' view of a pool's chunks (through test/support/pool_chain.h) and
// their way of reporting a violated invariant.

#ifndef CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_
#define CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem_pool.h"
#include "support/pool_chain.h"

namespace corvanta {
namespace fuzz {

using ChunkView = host::ChunkFields;

inline std::vector<ChunkView> Chain(const base::ByteMemoryPool& pool) {
  std::vector<ChunkView> chain;
  for (const host::ChunkRecord& record : host::ReadChain(pool)) {
    chain.push_back(record.fields);
  }
  return chain;
}

// Aborts with a message: the fuzzer reports the input that got here.
[[noreturn]] inline void Violation(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Violation(what);
}

}  // namespace fuzz
}  // namespace corvanta

#endif  // CORVANTA_FUZZ_FUZZ_POOL_VIEW_H_
