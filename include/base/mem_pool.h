// SPDX-License-Identifier: Apache-2.0
// ByteMemoryPool: the append-only byte arena that receives UDF results.
//
//   char* buf = ctx->pool->Alloc(n);   // n writable bytes, never null
//   std::memcpy(buf, bytes, n);
//   out->data_ = buf;                  // valid until the engine resets or
//   out->size_ = n;                    // destroys the pool
//
// The engine creates and owns the pool and hands it to every call in
// UDFContext::pool. Alloc hands out memory by advancing the fill count of the
// newest chunk (the head) and opens a new head of at least 4096 bytes when a
// request does not fit; an earlier allocation is never freed, moved or reused
// before the engine resets or destroys the pool.
// Memory is byte-granular and unaligned: an allocation starts right after the
// previous one in the same chunk.
//
// The members defined here are compiled both into the engine and into every
// UDF library, so a pool the engine created is grown by the library's copy of
// this code and stays the engine's. They keep default visibility: the loader
// may bind a library's call to the engine's copy, and nothing depends on which
// copy runs. The members without a body are the engine's to define.
//
// A pool has no lock: it serves one call at a time. Calls that run at the same
// time use different pools.

#ifndef CORVANTA_BASE_MEM_POOL_H_
#define CORVANTA_BASE_MEM_POOL_H_

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Corvanta UDF headers need C++17 or later (-std=c++17)"
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Default visibility for every member, whatever -fvisibility a UDF library
// builds with: both sides' copies must stay bindable.
#pragma GCC visibility push(default)

namespace corvanta {
namespace base {

// The smallest block a chunk opens: requests below it share blocks of this
// size.
constexpr size_t kMinChunkSize = 4096;

// One block of bytes and its fill count. Chunks form a singly linked list from
// the newest to the oldest.
class MemoryChunk {
 public:
  // A chunk of max(request_size, 4096) bytes, exactly: a request of 4096 bytes
  // or more gets a block of precisely its size. The block comes from the global
  // array allocation (new[]) and is not cleared; std::bad_alloc propagates when
  // it cannot be had.
  MemoryChunk(MemoryChunk* next, size_t request_size)
      : next_(next),
        chuck_size_(request_size >= kMinChunkSize ? request_size
                                                  : kMinChunkSize),
        allocated_size_(0),
        mem_(new char[chuck_size_]) {}
  // Releases the block with delete[] (the engine's definition). Does not touch
  // the chunks after it.
  ~MemoryChunk();

  // The bytes not yet handed out.
  size_t available_size() const { return chuck_size_ - allocated_size_; }

  // The next `request_size` bytes of the block, or null (changing nothing)
  // when fewer are free. A request of exactly the free bytes fills the chunk.
  char* Alloc(size_t request_size) {
    if (request_size > available_size()) return nullptr;
    char* result = mem_ + allocated_size_;
    allocated_size_ += request_size;
    return result;
  }

  // The chunk that was the head when this one was opened; null for a pool's
  // first chunk and for the head a Reset kept (the engine's definition).
  MemoryChunk* next();

  // A chunk owns its block: a copy would release it twice.
  MemoryChunk(const MemoryChunk&) = delete;
  MemoryChunk& operator=(const MemoryChunk&) = delete;
  MemoryChunk(MemoryChunk&&) = delete;
  MemoryChunk& operator=(MemoryChunk&&) = delete;

 private:
  // These names (chuck_ for chunk included) and this order are the engine's
  // layout: both sides read the same fields.
  MemoryChunk* next_;
  const size_t chuck_size_;  // capacity; never below 4096
  size_t allocated_size_;    // bytes handed out, from the start of mem_
  char* const mem_;
};

class ByteMemoryPool {
 public:
  // The engine's definitions. The constructor's argument is the engine's to
  // interpret; the pool records no copy of it. Reset and the destructor end
  // the life of every allocation made from the pool. The destructor releases
  // every chunk (blocks with delete[], records with delete). Reset keeps the
  // head when its capacity is exactly 4096 bytes, rewound to empty (fill 0,
  // next() null), and releases every other chunk, a bigger head included: a
  // reset pool holds at most one 4096-byte chunk, which serves the next
  // requests that fit it.
  explicit ByteMemoryPool(size_t);
  ~ByteMemoryPool();

  // `request_size` writable, uninitialised bytes that belong to the pool; never
  // null, also for 0 bytes (a 0-byte allocation covers no byte and may share
  // its address with the next one). Served from the head when it has room,
  // otherwise from a new head of max(request_size, 4096) bytes; the old head's
  // free tail is never used again. Throws std::bad_alloc when a new chunk
  // cannot be had, and the pool is then exactly as it was.
  char* Alloc(size_t request_size) {
    if (chucks_ == nullptr || request_size > chucks_->available_size()) {
      ExpandStorage(request_size);
    }
    return chucks_->Alloc(request_size);
  }

  void Reset();

  // Opens a new head of max(request_size, 4096) bytes in front of the current
  // one, whatever room the current head has. When the record or the block
  // cannot be had, std::bad_alloc propagates, the record (if any) is released
  // and the head is unchanged.
  void ExpandStorage(size_t request_size) {
    // A new-expression releases the record itself when the constructor throws,
    // and chucks_ is assigned only once the chunk is complete.
    chucks_ = new MemoryChunk(chucks_, request_size);
  }

  // A pool owns its chunks: a copy would release them twice.
  ByteMemoryPool(const ByteMemoryPool&) = delete;
  ByteMemoryPool& operator=(const ByteMemoryPool&) = delete;
  ByteMemoryPool(ByteMemoryPool&&) = delete;
  ByteMemoryPool& operator=(ByteMemoryPool&&) = delete;

 private:
  // The name is the engine's layout, spelling included.
  MemoryChunk* chucks_;  // the head; null while the pool has no chunk
};

static_assert(std::is_standard_layout<MemoryChunk>::value,
              "the engine and UDF libraries share one chunk layout");
static_assert(sizeof(MemoryChunk) == 4 * sizeof(void*),
              "MemoryChunk is {next_, chuck_size_, allocated_size_, mem_}");
static_assert(std::is_standard_layout<ByteMemoryPool>::value,
              "the engine and UDF libraries share one pool layout");
static_assert(sizeof(ByteMemoryPool) == sizeof(void*),
              "ByteMemoryPool holds only its head pointer");

}  // namespace base
}  // namespace corvanta

#pragma GCC visibility pop

#endif  // CORVANTA_BASE_MEM_POOL_H_
