// SPDX-License-Identifier: Apache-2.0
// The AVX-512 shim (F, BW and VL, with BMI1/2 and POPCNT): the vector
// operations the kernels are written in (kernels.inc lists them), 64 bytes a
// vector. Included by isa_avx512.cc after isa_begin.h, inside namespace
// corvanta::kernels::avx512 and a region compiled for that target.
//
// Compare results stay in mask registers: a compare into a mask, a masked
// compare for an AND with the previous result, a masked add for counting.

using V = __m512i;
constexpr size_t kW = 64;  // bytes per vector
inline V Splat(char c) { return _mm512_set1_epi8(c); }
inline V LoadU(const char* p) { return _mm512_loadu_si512(p); }
inline V Zero() { return _mm512_setzero_si512(); }
// Compare results are masks: a popcount of each is cheaper than a masked
// add per vector and a sum of lanes (measured: 98 against 79 GB/s on a
// dense 4-byte count).
constexpr bool kCountInLanes = false;
// Bordered delimiters always from end masks (StartCompares is never 0):
// start masks measured faster on a dense '::' in cache here (AMD family
// 1Ah, 71.3 against 60.8 GB/s) but slower from DRAM (19.5 against 30.5) and
// on '###' in both.
constexpr size_t kBorderedStartCompares = 0;
using Lanes = __mmask64;
inline Lanes Eq(V a, V b) { return _mm512_cmpeq_epi8_mask(a, b); }
inline Lanes EqAnd(Lanes prev, V a, V b) {
  return _mm512_mask_cmpeq_epi8_mask(prev, a, b);
}
inline Lanes Or(Lanes a, Lanes b) { return a | b; }
inline V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
// One ternary-logic operation: acc | (a ^ b).
inline V XorOr(V acc, V a, V b) {
  return _mm512_ternarylogic_epi64(acc, a, b, 0xF6);
}
inline Lanes ZeroLanes(V v) { return _mm512_testn_epi8_mask(v, v); }
// The kW bytes at p - S, given prev and cur, the vectors at p - kW and p
// (p - kW inside the argument read): the 128-bit quarters below each of
// cur's (prev's top one, then cur's first three) brought beside them, then
// a shift within quarters.
template <int S>
inline V ShiftIn(const char* /*p*/, V prev, V cur) {
  const V below = _mm512_alignr_epi32(cur, prev, 12);
  return _mm512_alignr_epi8(cur, below, 16 - S);
}
inline Lanes NoLanes() { return 0; }
inline uint64_t Bits(Lanes l) { return static_cast<uint64_t>(l); }
inline bool Any(Lanes l) { return l != 0; }
inline V AddLanes(V acc, Lanes l) {
  return _mm512_mask_sub_epi8(acc, l, acc, _mm512_set1_epi8(-1));
}
// Folded by hand: g++ 12 warns falsely inside _mm512_reduce_add_epi64.
inline uint64_t SumBytes(V v) {
  const V sums = _mm512_sad_epu8(v, Zero());
  const __m256i halves = _mm256_add_epi64(
      _mm512_castsi512_si256(sums),
      _mm512_castsi512_si256(_mm512_shuffle_i64x2(sums, sums, 0xEE)));
  const __m128i quarters = _mm_add_epi64(_mm256_castsi256_si128(halves),
                                         _mm256_extracti128_si256(halves, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(quarters)) +
         static_cast<uint64_t>(_mm_extract_epi64(quarters, 1));
}
inline uint64_t Popcount64(uint64_t x) {
  return static_cast<uint64_t>(_mm_popcnt_u64(x));
}
inline uint64_t Ctz64(uint64_t x) { return _tzcnt_u64(x); }
inline uint64_t Clz64(uint64_t x) { return _lzcnt_u64(x); }
#include "shim_xmm.inc"
