// SPDX-License-Identifier: Apache-2.0
// A unit test of upper_ascii as the engine calls it: the built library is
// opened with the host runtime's loader (CorvantaUdf::host), which also
// supplies the engine's side of the pool and StringRef.
// Usage: upper_ascii_test LIBRARY   (exit 0 when every check holds)

#include <cstdio>
#include <string>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

using corvanta::base::ByteMemoryPool;
using corvanta::base::StringRef;
using corvanta::base::UDFContext;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  auto library = corvanta::host::UdfLibrary::Open(argv[1], &error);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  auto* upper = library->Function<void(UDFContext*, StringRef*, StringRef*)>(
      "upper_ascii", &error);
  if (upper == nullptr) {
    std::fprintf(stderr, "no upper_ascii: %s\n", error.c_str());
    return 1;
  }
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};

  const std::string text("Hello, world\0!", 14);
  StringRef in(static_cast<uint32_t>(text.size()), text.data());
  StringRef out;
  upper(&ctx, &in, &out);
  Check(out.ToString() == std::string("HELLO, WORLD\0!", 14),
        "letters upper-cased, every other byte kept");
  Check(out.data_ != text.data(), "the result is a copy");

  static const char kUntouched = '?';
  StringRef missing(0, &kUntouched);
  upper(&ctx, nullptr, &missing);
  Check(missing.data_ == &kUntouched && missing.size_ == 0,
        "an absent argument leaves the output untouched");

  StringRef shared(5, "ab,cd");
  upper(&ctx, &shared, &shared);
  Check(shared.ToString() == "AB,CD", "out may be the argument's record");

  pool.Reset();
  if (failures == 0) std::puts("upper_ascii: all checks passed");
  return failures == 0 ? 0 : 1;
}
