// SPDX-License-Identifier: Apache-2.0
// The guard every bridge holds over a pool while a row's (or a chunk's)
// results are read out of it: the pool is reset when the guard goes, however
// the scope ends.

#ifndef CORVANTA_HOST_POOL_RESET_H_
#define CORVANTA_HOST_POOL_RESET_H_

#include "base/mem_pool.h"

namespace corvanta {
namespace host {

// pool->Reset(), with the state a row leaves most often (one kept 4096-byte
// chunk, or none) rewound here: a direct call of the bridge's own, where
// Reset is an exported member reached through the dynamic linker.
void ResetPool(base::ByteMemoryPool* pool) noexcept;

class PoolReset {
 public:
  explicit PoolReset(base::ByteMemoryPool* pool) : pool_(pool) {}
  ~PoolReset() { ResetPool(pool_); }
  PoolReset(const PoolReset&) = delete;
  PoolReset& operator=(const PoolReset&) = delete;

 private:
  base::ByteMemoryPool* pool_;
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_POOL_RESET_H_
