// A host program for valgrind: loads the UDF library with dlopen as the
// engine does and runs the outcome table, with no test framework in the way.
// Usage: valgrind_host LIBRARY   (exit 0 when every row matches)

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace {

struct Row {
  std::string list, del;
  int32_t idx;
  const char* expected;  // the element, or nullptr for nothing
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  auto library = corvanta::host::UdfLibrary::Open(argv[1], &error);
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const corvanta::host::ListAtFn list_at = library->ListAt(&error);
  if (list_at == nullptr) return 2;
  const std::string big(100000, 'q');
  const std::vector<Row> rows = {
      {"x,y,z", ",", 1, "y"},
      {"x,y,z", ",", 3, nullptr},
      {"x,y,z", ",", -1, nullptr},
      {"", ",", 0, ""},
      {"a,,b", ",", 1, ""},
      {"aaaa", "aa", 2, ""},
      {"aaaa", "aa", 3, nullptr},
      {"x:::y", "::", 1, ":y"},
      {"abc", "", -1, ""},
      {"ab", "abc", 0, "ab"},
      {big + ";" + big, ";", 1, big.c_str()},
      {big + "<##############>tail", "<##############>", 1, "tail"},
  };
  int failures = 0;
  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  for (const Row& row : rows) {
    corvanta::base::StringRef list(static_cast<uint32_t>(row.list.size()),
                                   row.list.data());
    corvanta::base::StringRef del(static_cast<uint32_t>(row.del.size()),
                                  row.del.data());
    static const char kUntouched = '?';
    corvanta::base::StringRef out(0, &kUntouched);
    list_at(&ctx, &list, row.idx, &del, &out);
    const bool ok =
        row.expected == nullptr
            ? out.data_ == &kUntouched && out.size_ == 0
            : out.data_ != &kUntouched && out.ToString() == row.expected;
    if (!ok) {
      std::fprintf(stderr, "mismatch: list of %zu bytes, idx %d\n",
                   row.list.size(), row.idx);
      ++failures;
    }
  }
  std::printf("%zu rows, %d mismatches\n", rows.size(), failures);
  return failures == 0 ? 0 : 1;
}
