// SPDX-License-Identifier: Apache-2.0
// The NEON shim (Advanced SIMD, part of baseline ARMv8-A, so no target
// region and no CPU check): the vector operations the kernels are written in
// (kernels.inc lists them). Included by isa_neon.cc after isa_begin.h,
// inside namespace corvanta::kernels::neon.
//
// NEON has no movemask: Bits weighs each lane with its bit and sums each
// half across, and four compare results make one 64-bit mask more cheaply
// by pairwise adds (Bits64, which the one-byte kernels take).

using V = uint8x16_t;
constexpr size_t kW = 16;  // bytes per vector
inline V Splat(char c) { return vdupq_n_u8(static_cast<uint8_t>(c)); }
inline V LoadU(const char* p) {
  return vld1q_u8(reinterpret_cast<const uint8_t*>(p));
}
inline V Zero() { return vdupq_n_u8(0); }
// Dense counts add compare results in byte lanes (no mask to move out).
constexpr bool kCountInLanes = true;
// Unmeasured: 6 as on SSE2, the other 16-byte set, whose start masks were
// measured faster up to '###' (6 compares). Here the end masks cost more
// than there (each vector's mask is built, not moved out by one
// instruction), and the start masks are counted in lanes, so they should
// gain at least as much.
constexpr size_t kBorderedStartCompares = 6;
// Compare results are vectors of 0xFF / 0x00 lanes.
using Lanes = uint8x16_t;
inline Lanes Eq(V a, V b) { return vceqq_u8(a, b); }
inline Lanes EqAnd(Lanes prev, V a, V b) {
  return vandq_u8(prev, vceqq_u8(a, b));
}
inline Lanes Or(Lanes a, Lanes b) { return vorrq_u8(a, b); }
inline V Xor(V a, V b) { return veorq_u8(a, b); }
// acc | (a ^ b): zero in a lane only where acc is and a equals b.
inline V XorOr(V acc, V a, V b) { return vorrq_u8(acc, veorq_u8(a, b)); }
inline Lanes ZeroLanes(V v) { return vceqzq_u8(v); }
// The kW bytes at p - S, given prev and cur, the vectors at p - kW and p:
// prev's last S lanes, then cur's first 16 - S, one extract.
template <int S>
inline V ShiftIn(const char* /*p*/, V prev, V cur) {
  return vextq_u8(prev, cur, 16 - S);
}
inline Lanes NoLanes() { return vdupq_n_u8(0); }
// One bit per byte lane, kW bits.
inline uint64_t Bits(Lanes l) { return short_list::NeonBits16(l); }
// The 64-bit mask of four compare results, a's lanes the low 16 bits: each
// lane weighed with its bit, then pairwise sums, 16 lanes to 8 bytes of
// mask in three steps.
#define CORVANTA_SHIM_HAS_BITS64 1
inline uint64_t Bits64(Lanes a, Lanes b, Lanes c, Lanes d) {
  const uint8x8_t w8 = vcreate_u8(0x8040201008040201ULL);
  const uint8x16_t w = vcombine_u8(w8, w8);
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, w), vandq_u8(b, w));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, w), vandq_u8(d, w));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}
// True when any byte lane is set.
inline bool Any(Lanes l) { return vmaxvq_u8(l) != 0; }
// acc plus one in every set lane (a set lane is 0xFF, minus one).
inline V AddLanes(V acc, Lanes l) { return vsubq_u8(acc, l); }
// The sum of all byte lanes (at most 4080: it fits the 16-bit sum).
inline uint64_t SumBytes(V v) { return vaddlvq_u8(v); }
inline uint64_t Popcount64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_popcountll(x));
}
// Of a non-zero mask.
inline uint64_t Ctz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_ctzll(x));
}
inline uint64_t Clz64(uint64_t x) {
  return static_cast<uint64_t>(__builtin_clzll(x));
}

// The tail of a list under 64 bytes: short_list.h's NEON mask.
inline uint64_t ShortMask(const char* p, size_t n, char c) {
  return short_list::Mask(p, n, c);
}

// 16-byte helpers for the filter's verification.
using V16 = uint8x16_t;
inline V16 Load16(const char* p) { return LoadU(p); }
// Whether a == b and c == e, one test.
inline bool Same16(V16 a, V16 b, V16 c, V16 e) {
  return vminvq_u8(vandq_u8(vceqq_u8(a, b), vceqq_u8(c, e))) == 0xFF;
}
// Whether the m (>= 16) bytes at a and b are equal: 16 at a time (the last
// 16 overlapping the ones before), one test at the end.
inline bool EqualLong(const char* a, const char* b, size_t m) {
  uint8x16_t same = vceqq_u8(Load16(a + m - 16), Load16(b + m - 16));
  for (size_t j = 0; j + 16 < m; j += 16) {
    same = vandq_u8(same, vceqq_u8(Load16(a + j), Load16(b + j)));
  }
  return vminvq_u8(same) == 0xFF;
}
