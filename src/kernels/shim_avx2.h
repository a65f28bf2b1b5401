// SPDX-License-Identifier: Apache-2.0
// The AVX2 shim (with BMI1 and POPCNT): the vector operations the kernels are
// written in (kernels.inc lists them). Included by isa_avx2.cc after
// isa_begin.h, inside namespace corvanta::kernels::avx2 and a region compiled
// for that target.

using V = __m256i;
constexpr size_t kW = 32;  // bytes per vector
inline V Splat(char c) { return _mm256_set1_epi8(c); }
inline V LoadU(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline V Zero() { return _mm256_setzero_si256(); }
// Dense counts add compare results in byte lanes (no mask to move out).
constexpr bool kCountInLanes = true;
// A bordered delimiter whose start masks take at most this many compares a
// vector (StartCompares: '::' 3, '###' 6) is searched from them rather than
// from end masks, which cannot count it in byte lanes. Measured here (AMD
// family 1Ah), dense 8-byte elements in cache: '::' 60.2 against 55.0 GB/s,
// but '###' 31.0 against 43.6 (its two periods cost three compares more).
constexpr size_t kBorderedStartCompares = 3;
using Lanes = __m256i;  // 0xFF / 0x00 lanes
inline Lanes Eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline Lanes EqAnd(Lanes prev, V a, V b) {
  return _mm256_and_si256(prev, _mm256_cmpeq_epi8(a, b));
}
inline Lanes Or(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V XorOr(V acc, V a, V b) {
  return _mm256_or_si256(acc, _mm256_xor_si256(a, b));
}
inline Lanes ZeroLanes(V v) {
  return _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
}
// The kW bytes at p - S, given the vectors at p - kW and p (p - kW inside
// the argument read): loaded again, from L1. Moving the two vectors' lanes
// takes two shuffles (alignr works within 128-bit halves), and here, AMD
// family 1Ah, a dense 2-byte count ran 15-20% slower that way (87 against
// 72 GB/s).
template <int S>
inline V ShiftIn(const char* p, V /*prev*/, V /*cur*/) {
  return LoadU(p - S);
}
inline Lanes NoLanes() { return _mm256_setzero_si256(); }
inline uint64_t Bits(Lanes l) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(l))};
}
inline bool Any(Lanes l) { return !_mm256_testz_si256(l, l); }
inline V AddLanes(V acc, Lanes l) { return _mm256_sub_epi8(acc, l); }
inline uint64_t SumBytes(V v) {
  const V sums = _mm256_sad_epu8(v, Zero());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
}
inline uint64_t Popcount64(uint64_t x) {
  return static_cast<uint64_t>(_mm_popcnt_u64(x));
}
inline uint64_t Ctz64(uint64_t x) { return _tzcnt_u64(x); }
inline uint64_t Clz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_clzll(x));
}
#include "shim_xmm.inc"
