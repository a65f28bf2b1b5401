// SPDX-License-Identifier: Apache-2.0
// A host program for valgrind: loads the UDF library with dlopen as the
// engine does and checks a table of rows and generated lists against the
// reference walk, with no test framework in the way.
// Usage: valgrind_host LIBRARY   (exit 0 when every row matches)

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "support/loaded_udf.h"
#include "support/reference_walk.h"
#include "support/string_refs.h"
#include "udf/corvanta_udf.h"

namespace {

struct Row {
  std::string list, del;
  int32_t idx;
};

// Lists that reach every kernel: short and long, one-byte, short and long
// delimiters, dense and sparse.
void AddGeneratedRows(std::vector<Row>* rows) {
  std::mt19937 rng(5);
  for (const std::string del : {",", "::", "<|>", "<##############>"}) {
    for (const size_t n : {size_t{0}, size_t{7}, size_t{63}, size_t{64},
                           size_t{200}, size_t{5000}}) {
      std::string list;
      while (list.size() < n) {
        list += rng() % 5 == 0 ? del : std::string(1, "ab:<"[rng() % 4]);
      }
      list.resize(n);
      for (const int32_t idx : {0, 1, 3, 40, -1})
        rows->push_back({list, del, idx});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto list_at = reinterpret_cast<corvanta::test::ListAtFn>(
      corvanta::test::LoadedSymbol(argv[1], "list_at"));
  const std::string big(100000, 'q');
  std::vector<Row> rows = {
      {"x,y,z", ",", 1},
      {"x,y,z", ",", 3},
      {"x,y,z", ",", -1},
      {"", ",", 0},
      {"a,,b", ",", 1},
      {"aaaa", "aa", 2},
      {"aaaa", "aa", 3},
      {"x:::y", "::", 1},
      {"abc", "", -1},
      {"ab", "abc", 0},
      {big + ";" + big, ";", 1},
      {big + "<##############>tail", "<##############>", 1},
  };
  AddGeneratedRows(&rows);
  int failures = 0;
  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  for (const Row& row : rows) {
    corvanta::base::StringRef list = corvanta::test::RefOf(row.list);
    corvanta::base::StringRef del = corvanta::test::RefOf(row.del);
    static const char kUntouched = '?';
    corvanta::base::StringRef out = corvanta::test::RefOf(&kUntouched, 0);
    list_at(&ctx, &list, row.idx, &del, &out);
    const auto want = corvanta::test::ReferenceWalk(row.list, row.del, row.idx);
    const bool ok = !want ? out.data_ == &kUntouched && out.size_ == 0
                          : out.data_ != &kUntouched &&
                                corvanta::test::ViewOf(out) ==
                                    std::string_view(row.list).substr(
                                        want->begin, want->end - want->begin);
    if (!ok) {
      std::fprintf(stderr, "mismatch: list of %zu bytes, idx %d\n",
                   row.list.size(), row.idx);
      ++failures;
    }
  }
  std::printf("%zu rows, %d mismatches\n", rows.size(), failures);
  return failures == 0 ? 0 : 1;
}
