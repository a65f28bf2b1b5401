// SPDX-License-Identifier: Apache-2.0
// FindLongElement: the paths per delimiter shape, over the kernels of the
// chosen instruction set (a one-byte delimiter in a list under kShortList
// bytes is short_list.h's, inline in FindElement).
//
// - An empty delimiter, or a position that cannot exist (position * m > n for
//   a delimiter of m bytes in a list of n), is answered without a walk.
// - One-byte delimiter: count the delimiter bytes a superblock at a time,
//   pinpoint the wanted one inside the last block, then find the next one.
// - 2 to kMaxExactDelimiter bytes: exact vector matching (an AND of compares
//   at every offset of the delimiter), counted a block at a time.
// - Longer: a two-byte candidate filter on the delimiter's rarest bytes with
//   verification; when verifications fail too often, Two-Way takes over for
//   the rest of the call, so no delimiter makes the search super-linear.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernel_table.h"
#include "kernels/element_search.h"
#include "multi_byte_search.h"

namespace corvanta {
namespace kernels {
namespace {

// The scalar path: one standard forward search per element.
bool PlainWalk(std::string_view data, std::string_view delimiter,
               uint32_t position, Span* element) {
  size_t start = 0;
  for (uint32_t i = 0; i < position; ++i) {
    const size_t found = data.find(delimiter, start);
    if (found == std::string_view::npos) return false;
    start = found + delimiter.size();
  }
  const size_t found = data.find(delimiter, start);
  *element = Span{start, found == std::string_view::npos ? data.size() : found};
  return true;
}

}  // namespace

bool FindLongElement(std::string_view data, std::string_view delimiter,
                     uint32_t position, Span* element, Options options) {
  const size_t n = data.size();
  const size_t m = delimiter.size();
  // An empty delimiter is found at the search offset itself: every element is
  // the empty one at offset 0 (a literal walk for 2^32 - 1 would never end).
  if (m == 0) {
    *element = Span{0, 0};
    return true;
  }
  // Element `position` needs `position` occurrences of m bytes each. This also
  // rejects every negative idx in a list shorter than 2^31 bytes.
  if (uint64_t{position} * m > n) return false;
  if (options.isa == Isa::kScalar) {
    return PlainWalk(data, delimiter, position, element);
  }

  const KernelTable& table = TableFor(options.isa);
  const char* s = data.data();
  if (m == 1) {
    const char c = delimiter[0];
    size_t start = 0;
    if (position != 0) {
      start = table.skip_byte(s, n, 0, c, position);
      if (start == kNpos) return false;
    }
    const size_t end = table.find_byte(s, n, start, c);
    *element = Span{start, end == kNpos ? n : end};
    return true;
  }

  MultiByteSearch search(delimiter.data(), m, table, options.multi_byte);
  size_t start = 0;
  if (position != 0) {
    start = search.Skip(s, n, 0, position);
    if (start == kNpos) return false;
  }
  const size_t after = search.Skip(s, n, start, 1);
  *element = Span{start, after == kNpos ? n : after - m};
  return true;
}

void PairMasks(const char* s, size_t blocks, char a, char b, uint64_t* mask_a,
               uint64_t* mask_b, Isa isa) {
  if (isa == Isa::kScalar) {
    for (size_t k = 0; k < blocks; ++k) {
      uint64_t x = 0;
      uint64_t y = 0;
      for (size_t q = 0; q < 64; ++q) {
        x |= uint64_t{s[64 * k + q] == a} << q;
        y |= uint64_t{s[64 * k + q] == b} << q;
      }
      mask_a[k] = x;
      mask_b[k] = y;
    }
    return;
  }
  TableFor(isa).pair_masks(s, blocks, a, b, mask_a, mask_b);
}

}  // namespace kernels
}  // namespace corvanta
