// Loads the example UDF library built against the installed package, through
// the engine's loader, and checks its result.
// Usage: example_udf_check LIBRARY   (exit 0 on success)

#include <cstdio>
#include <cstring>
#include <string>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

using UpperFn = void (*)(corvanta::base::UDFContext*,
                         corvanta::base::StringRef*,
                         corvanta::base::StringRef*);

// Status 2 means a wrong argument count; a failed load, lookup or check returns 1.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  auto library = corvanta::host::UdfLibrary::Open(argv[1], &error);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  auto upper =
      reinterpret_cast<UpperFn>(library->Symbol("upper_ascii", &error));
  if (upper == nullptr) {
    std::fprintf(stderr, "no upper_ascii: %s\n", error.c_str());
    return 1;
  }
  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  // The explicit length 14 keeps the NUL at index 12 and the '!' after it. Without it the string
  // would stop at 12 bytes, and a function that treats its input as a C string would pass.
  const std::string text("Hello, world\0!", 14);
  corvanta::base::StringRef in(static_cast<uint32_t>(text.size()), text.data());
  corvanta::base::StringRef out;
  upper(&ctx, &in, &out);
  // Equal bytes are not enough: the result must also sit in storage other than the input's.
  if (std::string(out.data_, out.size_) != std::string("HELLO, WORLD\0!", 14) ||
      out.data_ == text.data()) {
    std::fprintf(stderr, "wrong result\n");
    return 1;
  }
  // With a null input the output record must stay as it was; a real address shows up even a reset
  // to null.
  static const char kUntouched = '?';
  corvanta::base::StringRef untouched(0, &kUntouched);
  upper(&ctx, nullptr, &untouched);
  if (untouched.data_ != &kUntouched || untouched.size_ != 0) return 1;
  std::puts("upper_ascii works");
  return 0;
}
