// SPDX-License-Identifier: Apache-2.0
// Searches of one shape, for counting the instructions they take under an
// emulator (bench/kernel_insns.sh): the count of a run of R + 1 searches
// less that of a run of 1 is the cost of R searches, with the process start
// and the list's construction cancelled out.
//
// Usage: kernel_insns SET BYTES REPEATS pair
//        kernel_insns SET BYTES REPEATS find DELIMITER
//        kernel_insns SET BYTES REPEATS skip DELIMITER ELEMENT
//   SET    a kernel set (as CORVANTA_KERNELS_ISA names it), or `memchr` for
//          a walk of the C library's memchr (memmem for multi-byte
//          delimiters) over the same list
//   pair   PairMasks of ',' and '\n' (for memchr: a walk of each)
//   find   element 0 of a list without the delimiter (one whole find)
//   skip   the last element of a list of ELEMENT-byte elements (every
//          occurrence counted, then a find to the end)
// Prints the outcome, so that the search cannot be left out.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/element_search.h"

namespace {

namespace kernels = corvanta::kernels;

// Elements of `element` bytes from a byte pattern that holds no byte of the
// delimiter, joined by it, for `bytes` bytes in all (a partial last element);
// *occurrences: how many delimiters it holds.
std::string MakeList(std::string_view delimiter, size_t element, size_t bytes,
                     size_t* occurrences) {
  *occurrences = 0;
  std::string list;
  list.reserve(bytes);
  size_t in_element = 0;
  unsigned state = 1;
  while (list.size() < bytes) {
    if (in_element == element && list.size() + delimiter.size() <= bytes) {
      list.append(delimiter);
      ++*occurrences;
      in_element = 0;
      continue;
    }
    char c;
    do {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>('a' + (state >> 16) % 26);
    } while (delimiter.find(c) != std::string_view::npos);
    list.push_back(c);
    ++in_element;
  }
  return list;
}

// The number of occurrences, by repeated memchr / memmem from just past each.
size_t LibcWalk(std::string_view list, std::string_view delimiter) {
  size_t count = 0;
  const char* p = list.data();
  const char* const end = list.data() + list.size();
  while (p < end) {
    const void* hit =
        delimiter.size() == 1
            ? std::memchr(p, delimiter[0], static_cast<size_t>(end - p))
            : memmem(p, static_cast<size_t>(end - p), delimiter.data(),
                     delimiter.size());
    if (hit == nullptr) break;
    ++count;
    p = static_cast<const char*>(hit) + delimiter.size();
  }
  return count;
}

bool SetNamed(const char* name, kernels::Isa* isa) {
  for (const kernels::Isa candidate : kernels::kAllIsas) {
    if (std::strcmp(kernels::IsaName(candidate), name) == 0) {
      *isa = candidate;
      return kernels::IsaSupported(candidate);
    }
  }
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kernel_insns SET BYTES REPEATS pair|find DELIMITER|"
               "skip DELIMITER ELEMENT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const bool libc = std::strcmp(argv[1], "memchr") == 0;
  kernels::Isa isa = kernels::Isa::kBest;
  if (!libc && !SetNamed(argv[1], &isa)) {
    std::fprintf(stderr, "kernel_insns: no such set on this CPU: %s\n",
                 argv[1]);
    return 2;
  }
  const size_t bytes = std::strtoull(argv[2], nullptr, 10);
  if (bytes < 64) return Usage();
  const unsigned long repeats = std::strtoul(argv[3], nullptr, 10);
  const std::string kind = argv[4];
  size_t occurrences = 0;
  if (kind == "pair" && argc == 5) {
    const std::string list = MakeList(",\n", 16, bytes, &occurrences);
    std::vector<uint64_t> a(bytes / 64), b(bytes / 64);
    uint64_t bits = 0;
    for (unsigned long r = 0; r < repeats; ++r) {
      if (libc) {
        bits += LibcWalk(list, ",") + LibcWalk(list, "\n");
        continue;
      }
      kernels::PairMasks(list.data(), bytes / 64, ',', '\n', a.data(), b.data(),
                         isa);
      bits += a.back() ^ b.back();
    }
    std::printf("%llu\n", static_cast<unsigned long long>(bits));
    return 0;
  }
  if (!((kind == "find" && argc == 6) || (kind == "skip" && argc == 7))) {
    return Usage();
  }
  const std::string delimiter = argv[5];
  if (delimiter.empty()) return Usage();
  const size_t element =
      kind == "find" ? bytes : std::strtoull(argv[6], nullptr, 10);
  const std::string list = MakeList(delimiter, element, bytes, &occurrences);
  if (libc) {
    size_t found = 0;
    for (unsigned long r = 0; r < repeats; ++r) {
      found = LibcWalk(list, delimiter);
      if (found != occurrences) return 1;
    }
    std::printf("%zu\n", found);
    return 0;
  }
  const uint32_t position = static_cast<uint32_t>(occurrences);
  kernels::Span span{0, 0};
  for (unsigned long r = 0; r < repeats; ++r) {
    if (!kernels::FindElement(list, delimiter, position, &span,
                              kernels::Options{isa}) ||
        span.end != list.size()) {
      std::fprintf(stderr, "kernel_insns: element %u is wrong\n", position);
      return 1;
    }
  }
  std::printf("%zu %zu\n", span.begin, span.end);
  return 0;
}
