// SPDX-License-Identifier: Apache-2.0
// The SSE2 shim, the x86-64 baseline: the vector operations the kernels are
// written in (kernels.inc lists them). Included by isa_sse2.cc after
// isa_begin.h, inside namespace corvanta::kernels::sse2.

using V = __m128i;
constexpr size_t kW = 16;  // bytes per vector
inline V Splat(char c) { return _mm_set1_epi8(c); }
inline V LoadU(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline V Zero() { return _mm_setzero_si128(); }
// Dense counts add compare results in byte lanes (no mask to move out).
constexpr bool kCountInLanes = true;
// A bordered delimiter whose start masks take at most this many compares a
// vector (StartCompares: '::' 3, '###' 6) is searched from them rather than
// from end masks, which cannot count it in byte lanes. Measured here (AMD
// family 1Ah), dense 8-byte elements in cache: '::' 31.3 against 24.8 GB/s,
// '###' 18.0 against 17.3.
constexpr size_t kBorderedStartCompares = 6;
// Compare results are vectors of 0xFF / 0x00 lanes.
using Lanes = __m128i;
inline Lanes Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline Lanes EqAnd(Lanes prev, V a, V b) {
  return _mm_and_si128(prev, _mm_cmpeq_epi8(a, b));
}
inline Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
// acc | (a ^ b): zero in a lane only where acc is and a equals b.
inline V XorOr(V acc, V a, V b) {
  return _mm_or_si128(acc, _mm_xor_si128(a, b));
}
inline Lanes ZeroLanes(V v) { return _mm_cmpeq_epi8(v, _mm_setzero_si128()); }
// The kW bytes at p - S, given prev and cur, the vectors at p - kW and p
// (p - kW inside the argument read): cur moved up by S lanes, prev's last S
// lanes below it.
template <int S>
inline V ShiftIn(const char* /*p*/, V prev, V cur) {
  return _mm_or_si128(_mm_slli_si128(cur, S), _mm_srli_si128(prev, 16 - S));
}
inline Lanes NoLanes() { return _mm_setzero_si128(); }
// One bit per byte lane, kW bits.
inline uint64_t Bits(Lanes l) {
  return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(l))};
}
// True when any byte lane is set.
inline bool Any(Lanes l) { return _mm_movemask_epi8(l) != 0; }
// acc plus one in every set lane (a set lane is -1).
inline V AddLanes(V acc, Lanes l) { return _mm_sub_epi8(acc, l); }
// The sum of all byte lanes.
inline uint64_t SumBytes(V v) {
  const V sums = _mm_sad_epu8(v, Zero());
  return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<uint64_t>(
             _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
// The baseline has no popcnt instruction.
inline uint64_t Popcount64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
}
// Of a non-zero mask.
inline uint64_t Ctz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_ctzll(x));
}
inline uint64_t Clz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_clzll(x));
}
#include "shim_xmm.inc"
