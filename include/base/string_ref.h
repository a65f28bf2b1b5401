// SPDX-License-Identifier: Apache-2.0
// StringRef: the record in which byte strings cross between the engine and a
// UDF.
//
//   StringRef s = ...;            // {size_, data_}: a length and an address
//   s.ToString();                 // a std::string copy of the bytes
//   StringRef::compare(a, b);     // <0, 0, >0 as memcmp, then by length
//   StringRef c = a + b;          // c.data_ is a fresh malloc block: free() it
//
// A StringRef owns nothing and says nothing about who owns its bytes or how
// long they live. UDF arguments refer to bytes the engine owns, valid for the
// duration of the call only; a UDF result refers to bytes in the call's
// ByteMemoryPool, valid until the engine resets or destroys that pool.
//
// The bytes may hold any value, NUL included, and need not be NUL-terminated:
// every operation takes the length from `size_` alone. When `size_` is 0,
// `data_` may be null or hold any address, and no operation here reads it.
//
// The engine is compiled from this same header and builds and reads these
// records directly: the two fields, their order and their widths are part of
// the binary interface (see the static_asserts below).

#ifndef CORVANTA_BASE_STRING_REF_H_
#define CORVANTA_BASE_STRING_REF_H_

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Corvanta UDF headers need C++17 or later (-std=c++17)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

// Default visibility for every member, whatever -fvisibility a UDF library
// builds with: both sides' copies must stay bindable.
#pragma GCC visibility push(default)

namespace corvanta {
namespace base {

struct StringRef {
  // The empty reference: size_ 0, data_ null.
  StringRef() : size_(0), data_(nullptr) {}

  // The members below without a body are defined by the engine, not by this
  // header: a UDF library that uses them needs the engine's definitions at
  // load time. None of them releases the bytes that data_ points at.

  // The empty reference.
  StringRef(std::nullptr_t);  // NOLINT(google-explicit-constructor)
  // Refers to the NUL-terminated string at `ptr` (without the NUL); a null
  // `ptr` gives the empty reference. Throws std::length_error when the string
  // is longer than 2^32 - 1 bytes.
  StringRef(const char* ptr);  // NOLINT(google-explicit-constructor)
  // Refers to `size` bytes at `ptr`, taken as they are.
  StringRef(uint32_t size, const char* ptr);
  // Refers to the bytes of `str`, valid while `str` is alive and unchanged:
  // being implicit, it also binds to a temporary std::string, whose bytes die
  // at the end of the full expression. Throws std::length_error when `str` is
  // longer than 2^32 - 1 bytes.
  StringRef(const std::string& str);  // NOLINT(google-explicit-constructor)
  // Releases nothing.
  ~StringRef();

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
#endif
  // True when data_ is null. The const return type is the engine's
  // declaration, kept so that both sides name the same member.
  const bool IsNull() const;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

  // A copy of exactly size_ bytes, NUL bytes included. Does not read data_
  // when size_ is 0. Throws std::bad_alloc when memory is exhausted.
  const std::string ToString() const {
    if (size_ == 0) return std::string();
    return std::string(data_, size_);
  }

  // The length and the bytes, non-printable ones escaped, for diagnostics.
  std::string DebugString() const;

  // Lexicographic order of unsigned bytes, a proper prefix first. A non-zero
  // result from the byte comparison is memcmp's own value (only its sign is
  // meaningful); a result decided by the lengths is exactly -1 or 1.
  // Allocates nothing; reads no byte when either size is 0.
  static int compare(const StringRef& a, const StringRef& b) {
    const size_t min_len = a.size_ < b.size_ ? a.size_ : b.size_;
    const int r = min_len == 0 ? 0 : std::memcmp(a.data_, b.data_, min_len);
    if (r != 0) return r;
    if (a.size_ < b.size_) return -1;
    if (a.size_ > b.size_) return 1;
    return 0;
  }

  uint32_t size_;
  const char* data_;
};

static_assert(std::is_standard_layout<StringRef>::value,
              "the engine reads StringRef as a plain record");
static_assert(sizeof(StringRef) == 16, "StringRef is {uint32_t, pointer}");
static_assert(offsetof(StringRef, size_) == 0, "size_ comes first");
static_assert(offsetof(StringRef, data_) == 8, "data_ follows at offset 8");

// The free operators have internal linkage: every unit that includes this
// header compiles its own copy, and no library exports them.

// The bytes of `a` followed by those of `b`, in a new block from malloc of
// size_ + 1 bytes whose last byte is NUL (outside size_). The block belongs to
// the receiver, who releases it with free(); every result, also an empty one,
// has a block of its own. An operand of size 0 is never read.
// Throws std::length_error when the combined length exceeds 2^32 - 2 bytes and
// std::bad_alloc when malloc yields no block; nothing is allocated then.
// Built without exceptions, either failure prints a line to standard error
// and ends the process.
static inline const StringRef operator+(const StringRef& a,
                                        const StringRef& b) {
  const uint64_t total = uint64_t{a.size_} + uint64_t{b.size_};
  if (total > uint64_t{UINT32_MAX} - 1) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    throw std::length_error("StringRef concatenation exceeds 2^32 - 2 bytes");
#else
    std::fputs("StringRef concatenation exceeds 2^32 - 2 bytes\n", stderr);
    std::abort();
#endif
  }
  char* buffer =
      static_cast<char*>(std::malloc(static_cast<size_t>(total) + 1));
  if (buffer == nullptr) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    throw std::bad_alloc();
#else
    std::fputs("StringRef concatenation: out of memory\n", stderr);
    std::abort();
#endif
  }
  StringRef str;
  str.size_ = static_cast<uint32_t>(total);
  str.data_ = buffer;
  if (a.size_ != 0) std::memcpy(buffer, a.data_, a.size_);
  if (b.size_ != 0) std::memcpy(buffer + a.size_, b.data_, b.size_);
  buffer[str.size_] = '\0';
  return str;
}

// Inserts all the bytes of `a`, NUL included, as a std::string is inserted:
// the stream's width and fill apply.
static inline std::ostream& operator<<(std::ostream& os, const StringRef& a) {
  return os << a.ToString();
}

static inline bool operator==(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) == 0;
}
static inline bool operator!=(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) != 0;
}
static inline bool operator>=(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) >= 0;
}
static inline bool operator>(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) > 0;
}
static inline bool operator<=(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) <= 0;
}
static inline bool operator<(const StringRef& a, const StringRef& b) {
  return StringRef::compare(a, b) < 0;
}

}  // namespace base
}  // namespace corvanta

#pragma GCC visibility pop

#endif  // CORVANTA_BASE_STRING_REF_H_
