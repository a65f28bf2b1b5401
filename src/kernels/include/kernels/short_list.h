// SPDX-License-Identifier: Apache-2.0
// The short-list search, the leaf path for the commonest SQL call: a list of
// fewer than kShortList bytes split at one byte. Inline and in the
// architecture's baseline vector set (SSE2 on x86-64, NEON on aarch64,
// 64-bit words elsewhere), so that a UDF answers it without a call into the
// dispatched kernels, a large frame or a library call for the copy.
// FindElement takes it for those lists, list_at calls it itself, and the
// one-byte kernels take Mask for the tail of a list under 64 bytes (the
// portable set PortableMask, which every architecture has).

#ifndef CORVANTA_KERNELS_SHORT_LIST_H_
#define CORVANTA_KERNELS_SHORT_LIST_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__) && defined(__AARCH64EL__)
#include <arm_neon.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvanta {
namespace kernels {

// Lists shorter than this are answered from one 64-bit byte mask.
constexpr size_t kShortList = 64;

namespace short_list {

// Whether a list of `list_size` bytes split at a delimiter of
// `delimiter_size` bytes is one Find answers: the one test of the short path,
// for FindElement and list_at alike.
constexpr bool Takes(size_t list_size, size_t delimiter_size) {
  return delimiter_size == 1 && list_size < kShortList;
}

// Byte-wise operations on 64-bit words, for the portable paths. Byte j of
// a word is bits [8j, 8j + 8) whatever the machine's byte order: words are
// assembled from bytes, so that a mask's bit q is always byte q.
namespace swar {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// The 8 bytes at p.
inline uint64_t Word(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 |
         uint64_t{b[3]} << 24 | uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 |
         uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56;
}
inline uint64_t Splat(char c) { return kOnes * static_cast<unsigned char>(c); }
// 0x01 in each byte of x that is zero, 0x00 in every other: exact, as the
// add sees only each byte's low 7 bits and never carries into the next.
inline uint64_t ZeroBytes(uint64_t x) {
  return ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
}
// Bit j set when byte j of `flags` (0x01 / 0x00 bytes) is: the multiply
// moves flag j to bit 56 + j, and no two of its partial products share a
// bit, so nothing carries.
inline uint64_t Gather(uint64_t flags) {
  return (flags * 0x0102040810204080ULL) >> 56;
}
// Bit j set when p[j] == c, for the 8 bytes at p.
inline uint64_t EqMask8(const char* p, char c) {
  return Gather(ZeroBytes(Word(p) ^ Splat(c)));
}

}  // namespace swar

// Bit q set when p[q] == c, for the n (< 64) bytes at p, in words: those at
// 0, 8, ... and one ending at n, all inside the n bytes.
inline uint64_t PortableMask(const char* p, size_t n, char c) {
  uint64_t mask = 0;
  if (n >= 8) {
    for (size_t j = 0; j + 8 < n; j += 8) mask |= swar::EqMask8(p + j, c) << j;
    return mask | swar::EqMask8(p + n - 8, c) << (n - 8);
  }
  for (size_t j = 0; j < n; ++j) mask |= uint64_t{p[j] == c} << j;
  return mask;
}

#if defined(__SSE2__)
// Bit q set when p[q] == c, for the n (< 64) bytes at p: overlapping loads
// that start and end inside those bytes.
inline uint64_t Mask(const char* p, size_t n, char c) {
  const __m128i needle = _mm_set1_epi8(c);
  auto mask16 = [&](const char* q) {
    return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), needle)))};
  };
  auto mask8 = [&](const char* q) {
    return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)),
               needle)))} &
           0xFF;
  };
  if (n >= 16) {
    // Loads at 0, 16 and 32, each pulled back to end by n when it would pass
    // it, and one ending at n: no branch on the length (rows' lengths vary).
    const size_t b = n - 16 < 16 ? n - 16 : 16;
    const size_t e = n - 16 < 32 ? n - 16 : 32;
    return mask16(p) | mask16(p + b) << b | mask16(p + e) << e |
           mask16(p + n - 16) << (n - 16);
  }
  if (n >= 8) return mask8(p) | mask8(p + n - 8) << (n - 8);
  uint64_t mask = 0;
  for (size_t j = 0; j < n; ++j) mask |= uint64_t{p[j] == c} << j;
  return mask;
}
#elif defined(__ARM_NEON) && defined(__aarch64__) && defined(__AARCH64EL__)
// Bit j set when lane j of a compare result (0xFF / 0x00 lanes) is: each
// lane ANDed with its bit's weight, each half summed across.
inline uint64_t NeonBits8(uint8x8_t lanes) {
  return vaddv_u8(vand_u8(lanes, vcreate_u8(0x8040201008040201ULL)));
}
inline uint64_t NeonBits16(uint8x16_t lanes) {
  return NeonBits8(vget_low_u8(lanes)) | NeonBits8(vget_high_u8(lanes)) << 8;
}

// Bit q set when p[q] == c, for the n (< 64) bytes at p: overlapping loads
// that start and end inside those bytes, as on SSE2.
inline uint64_t Mask(const char* p, size_t n, char c) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  const uint8x16_t needle = vdupq_n_u8(static_cast<uint8_t>(c));
  auto mask16 = [&](size_t at) {
    return NeonBits16(vceqq_u8(vld1q_u8(b + at), needle));
  };
  auto mask8 = [&](size_t at) {
    return NeonBits8(vceq_u8(vld1_u8(b + at), vget_low_u8(needle)));
  };
  if (n >= 16) {
    const size_t m = n - 16 < 16 ? n - 16 : 16;
    const size_t e = n - 16 < 32 ? n - 16 : 32;
    return mask16(0) | mask16(m) << m | mask16(e) << e |
           mask16(n - 16) << (n - 16);
  }
  if (n >= 8) return mask8(0) | mask8(n - 8) << (n - 8);
  uint64_t mask = 0;
  for (size_t j = 0; j < n; ++j) mask |= uint64_t{p[j] == c} << j;
  return mask;
}
#else
// Bit q set when p[q] == c, for the n (< 64) bytes at p.
inline uint64_t Mask(const char* p, size_t n, char c) {
  return PortableMask(p, n, c);
}
#endif

// Bounds of element `position` of s[0, n), n < 64, split at c; false when
// the list has fewer elements. Steps over the occurrences one by one: the
// positions SQL asks for are small, and the steps are cheaper than a count.
inline bool Find(const char* s, size_t n, char c, uint32_t position,
                 size_t* begin, size_t* end) {
  if (position > n) return false;
  uint64_t mask = Mask(s, n, c);
  size_t start = 0;
  if (position != 0) {
    for (uint32_t k = 1; k < position; ++k) {
      if (mask == 0) return false;
      mask &= mask - 1;
    }
    if (mask == 0) return false;
    start = static_cast<size_t>(__builtin_ctzll(mask)) + 1;
    mask &= mask - 1;
  }
  *begin = start;
  *end = mask == 0 ? n : static_cast<size_t>(__builtin_ctzll(mask));
  return true;
}

// Copies n (< 64) bytes with fixed-size moves, no library call.
inline void Copy(char* to, const char* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace short_list
}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_SHORT_LIST_H_
