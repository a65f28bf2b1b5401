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

#include "kernels/isa_list.h"
#include "kernels/short_list.h"

namespace corvanta {
namespace kernels {

struct Span {
  size_t begin;
  size_t end;
};

// kBest takes each operation from the fastest instruction set this CPU runs
// it on, resolved once per process (dispatch.cc says how); the others force
// one set for every operation (tests and benchmarks): one enumerator per
// line of isa_list.h. kScalar is the plain walk, one standard forward search
// per element.
#define CORVANTA_KERNEL_ENUMERATOR(enumerator, name, automatic) enumerator,
enum class Isa {
  kBest,
  kScalar,
  CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_ENUMERATOR)
};
#undef CORVANTA_KERNEL_ENUMERATOR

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
#define CORVANTA_KERNEL_ISA(enumerator, name, automatic) Isa::enumerator,
constexpr Isa kAllIsas[] = {Isa::kScalar,
                            CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_ISA)};
#undef CORVANTA_KERNEL_ISA

// FindElement for every list but a one-byte-delimited one of fewer than
// kShortList bytes, which short_list::Find answers inline (it is correct for
// those too, only slower).
bool FindLongElement(std::string_view data, std::string_view delimiter,
                     uint32_t position, Span* element, Options options);

// Locates element `position` (an unsigned 32-bit number: 2^32 + idx for a
// negative idx) of `data` split at `delimiter`. Returns false when the list has
// no element there. Reads nothing outside the two views, not even within the
// same page. Forcing an unsupported Isa falls back to kBest.
inline bool FindElement(std::string_view data, std::string_view delimiter,
                        uint32_t position, Span* element,
                        Options options = Options()) {
  if (short_list::Takes(data.size(), delimiter.size()) &&
      options.isa != Isa::kScalar) {
    return short_list::Find(data.data(), data.size(), delimiter[0], position,
                            &element->begin, &element->end);
  }
  return FindLongElement(data, delimiter, position, element, options);
}

// For each of the `blocks` whole 64-byte blocks at s: bit q of mask_a[k] is
// set when s[64 k + q] == a, and of mask_b[k] when it is b. One pass reads
// each byte once, for scanners that track two bytes (a delimiter and a line
// end) together. Reads exactly s[0, 64 blocks).
void PairMasks(const char* s, size_t blocks, char a, char b, uint64_t* mask_a,
               uint64_t* mask_b, Isa isa = Isa::kBest);

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_ELEMENT_SEARCH_H_
