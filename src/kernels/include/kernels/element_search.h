// SPDX-License-Identifier: Apache-2.0
// The element search behind the list UDFs: where element `position` of a
// list split at a delimiter begins and ends.
//
// Occurrences are taken left to right, each search resuming just past the
// previous occurrence, so they never overlap: 'aaaa' split at 'aa' has three
// elements, all empty. Bytes compare exactly; NUL is an ordinary byte.
//
// Internal to this project: the library is linked into UDF libraries with
// hidden visibility and is never part of any interface.

#ifndef CORVANTA_KERNELS_ELEMENT_SEARCH_H_
#define CORVANTA_KERNELS_ELEMENT_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanta {
namespace kernels {

struct Span {
  size_t begin;
  size_t end;
};

// kBest is the fastest instruction set this CPU runs, resolved once per
// process (dispatch.cc says which may be chosen); the others force one path
// (tests and benchmarks). kScalar is the plain walk, one standard forward
// search per element.
enum class Isa { kBest, kScalar, kSse2, kAvx2, kAvx512 };

// How a delimiter of 2 bytes or more is searched. kExact applies to
// delimiters of at most kMaxExactDelimiter bytes; longer ones then use
// kFilter.
enum class MultiByte { kAuto, kExact, kFilter, kTwoWay };

struct Options {
  Isa isa = Isa::kBest;
  MultiByte multi_byte = MultiByte::kAuto;
};

// Whether this CPU runs the path (kBest and kScalar always).
bool IsaSupported(Isa isa);
const char* IsaName(Isa isa);
// Every forcible path, kScalar first, supported or not.
constexpr Isa kAllIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};

// Locates element `position` (an unsigned 32-bit number: 2^32 + idx for a
// negative idx) of `data` split at `deli`. Returns false when the list has no
// element there. Reads nothing outside the two views, not even within the
// same page. Forcing an unsupported Isa falls back to kBest.
bool FindElement(std::string_view data, std::string_view deli,
                 uint32_t position, Span* element, Options options = Options());

// For each of the `blocks` whole 64-byte blocks at s: bit q of mask_a[k] is
// set when s[64 k + q] == a, and of mask_b[k] when it is b. One pass reads
// each byte once, for scanners that track two bytes (a delimiter and a line
// end) together. Reads exactly s[0, 64 blocks).
void PairMasks(const char* s, size_t blocks, char a, char b, uint64_t* mask_a,
               uint64_t* mask_b, Isa isa = Isa::kBest);

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_ELEMENT_SEARCH_H_
