// SPDX-License-Identifier: Apache-2.0
// The AVX-512 shim (F, BW and VL, with BMI1/2 and POPCNT): the vector
// operations kernels.inc is written in, 64 bytes a vector. Included inside
// namespace corvanta::kernels::avx512 and inside a region compiled for that
// target, after <immintrin.h> and <cstring>.
//
// Compares give masks in AVX-512; EqV turns one back into a vector of 0xFF /
// 0x00 lanes (vpmovm2b) so that the shared kernels can AND and count lanes
// as on the narrower sets.

using V = __m512i;
constexpr size_t kW = 64;  // bytes per vector
inline V Splat(char c) { return _mm512_set1_epi8(c); }
inline V LoadU(const char* p) { return _mm512_loadu_si512(p); }
inline V EqV(V a, V b) {
  return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b));
}
inline V AndV(V a, V b) { return _mm512_and_si512(a, b); }
inline V OrV(V a, V b) { return _mm512_or_si512(a, b); }
inline V Zero() { return _mm512_setzero_si512(); }
inline uint64_t MoveMask(V v) {
  return static_cast<uint64_t>(_mm512_movepi8_mask(v));
}
inline bool AnyV(V v) { return _mm512_test_epi8_mask(v, v) != 0; }
inline V SubBytes(V a, V b) { return _mm512_sub_epi8(a, b); }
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
