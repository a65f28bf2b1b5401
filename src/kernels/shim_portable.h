// SPDX-License-Identifier: Apache-2.0
// The portable shim: the vector operations the kernels are written in
// (kernels.inc lists them) in plain C++, a "vector" of 16 bytes held as two
// 64-bit words. Included by isa_portable.cc after isa_begin.h, inside
// namespace corvanta::kernels::portable; compiled with the baseline flags of
// any architecture.
//
// Byte q of a vector is byte q % 8 of word q / 8, counted from the low end
// (short_list::swar::Word assembles words from bytes), so that lane
// order and every mask bit mean the same on any byte order. A compare result
// holds 0x01 in each set lane and 0x00 in the others.

namespace swar = short_list::swar;

struct V {
  uint64_t lo;  // lanes 0 to 7
  uint64_t hi;  // lanes 8 to 15
};
constexpr size_t kW = 16;  // bytes per vector
inline V Splat(char c) {
  const uint64_t w = swar::Splat(c);
  return {w, w};
}
inline V LoadU(const char* p) { return {swar::Word(p), swar::Word(p + 8)}; }
inline V Zero() { return {0, 0}; }
// Dense counts add compare results in byte lanes: a word add of 0x01 flags
// (the kernels keep every lane below 256, so no add carries into the next).
constexpr bool kCountInLanes = true;
// Bordered delimiters always from end masks (StartCompares is never 0):
// unmeasured. Start masks take M loads of each vector, each two words
// assembled from bytes where the end masks shift words already loaded, and
// no set measured so far gained from them beyond 3 to 6 compares.
constexpr size_t kBorderedStartCompares = 0;
using Lanes = V;
inline Lanes Eq(V a, V b) {
  return {swar::ZeroBytes(a.lo ^ b.lo), swar::ZeroBytes(a.hi ^ b.hi)};
}
inline Lanes EqAnd(Lanes prev, V a, V b) {
  const Lanes e = Eq(a, b);
  return {prev.lo & e.lo, prev.hi & e.hi};
}
inline Lanes Or(Lanes a, Lanes b) { return {a.lo | b.lo, a.hi | b.hi}; }
inline V Xor(V a, V b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }
// acc | (a ^ b): zero in a lane only where acc is and a equals b.
inline V XorOr(V acc, V a, V b) {
  return {acc.lo | (a.lo ^ b.lo), acc.hi | (a.hi ^ b.hi)};
}
inline Lanes ZeroLanes(V v) {
  return {swar::ZeroBytes(v.lo), swar::ZeroBytes(v.hi)};
}
// The kW bytes at p - S, given prev and cur, the vectors at p - kW and p:
// cur moved up by S lanes (towards the high end of the words), prev's last S
// lanes below it. The exact kernels shift by 1 to 7 lanes.
template <int S>
inline V ShiftIn(const char* /*p*/, V prev, V cur) {
  static_assert(S > 0 && S < 8, "a shift within one word");
  constexpr int kUp = 8 * S;
  return {cur.lo << kUp | prev.hi >> (64 - kUp),
          cur.hi << kUp | cur.lo >> (64 - kUp)};
}
inline Lanes NoLanes() { return {0, 0}; }
// One bit per byte lane, kW bits.
inline uint64_t Bits(Lanes l) {
  return swar::Gather(l.lo) | swar::Gather(l.hi) << 8;
}
inline bool Any(Lanes l) { return (l.lo | l.hi) != 0; }
// acc plus one in every set lane.
inline V AddLanes(V acc, Lanes l) { return {acc.lo + l.lo, acc.hi + l.hi}; }
// The sum of all byte lanes: byte pairs into 16-bit lanes, then the four
// 16-bit lanes of both words by one multiply (their sum, at most 4080, fits
// the top lane, and the lanes below it never carry).
inline uint64_t SumBytes(V v) {
  constexpr uint64_t kEven = 0x00FF00FF00FF00FFULL;
  const uint64_t pairs = (v.lo & kEven) + (v.lo >> 8 & kEven) + (v.hi & kEven) +
                         (v.hi >> 8 & kEven);
  return (pairs * 0x0001000100010001ULL) >> 48;
}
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

// The tail of a list under 64 bytes, in words like the rest of this set.
inline uint64_t ShortMask(const char* p, size_t n, char c) {
  return short_list::PortableMask(p, n, c);
}

// The filter's verification compares only for equality, so its words are
// copied as they lie in memory, whatever the byte order.
struct V16 {
  uint64_t a;
  uint64_t b;
};
inline uint64_t Raw8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline V16 Load16(const char* p) { return {Raw8(p), Raw8(p + 8)}; }
// Whether a == b and c == e, one test.
inline bool Same16(V16 a, V16 b, V16 c, V16 e) {
  return ((a.a ^ b.a) | (a.b ^ b.b) | (c.a ^ e.a) | (c.b ^ e.b)) == 0;
}
// Whether the m (>= 16) bytes at a and b are equal: 8 at a time (the last 8
// overlapping the ones before), one test at the end.
inline bool EqualLong(const char* a, const char* b, size_t m) {
  uint64_t diff = Raw8(a + m - 8) ^ Raw8(b + m - 8);
  for (size_t j = 0; j + 8 < m; j += 8) diff |= Raw8(a + j) ^ Raw8(b + j);
  return diff == 0;
}
