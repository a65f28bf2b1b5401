// SPDX-License-Identifier: Apache-2.0
// UDFs of a built library, opened once per process through the engine's
// loader. A library that does not load, or lacks the function, ends the
// process with the loader's message: nothing after it could run.

#ifndef CORVANTA_TEST_SUPPORT_LOADED_UDF_H_
#define CORVANTA_TEST_SUPPORT_LOADED_UDF_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace test {

// The address of `name` in the library at `path`; the library stays loaded
// until the process ends.
inline void* LoadedSymbol(const std::string& path, const char* name) {
  static std::mutex mutex;
  static auto* libraries = new std::map<std::string, host::UdfLibrary>();
  const std::lock_guard<std::mutex> lock(mutex);
  std::string error;
  auto it = libraries->find(path);
  if (it == libraries->end()) {
    std::optional<host::UdfLibrary> library =
        host::UdfLibrary::Open(path, &error);
    if (!library) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
    it = libraries->emplace(path, std::move(*library)).first;
  }
  void* symbol = it->second.Symbol(name, &error);
  if (symbol == nullptr) {
    std::fprintf(stderr, "no %s in %s: %s\n", name, path.c_str(),
                 error.c_str());
    std::abort();
  }
  return symbol;
}

// list_at's C type: the engine knows it from the UDF's documentation, as
// nothing in a library records it.
using ListAtFn = void (*)(base::UDFContext* ctx, base::StringRef* list,
                          int32_t idx, base::StringRef* del,
                          base::StringRef* out);

#ifdef UDF_LIBRARY_PATH
// The list_at of the library under test.
inline ListAtFn LoadedListAt() {
  static const auto list_at =
      reinterpret_cast<ListAtFn>(LoadedSymbol(UDF_LIBRARY_PATH, "list_at"));
  return list_at;
}
#endif

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_SUPPORT_LOADED_UDF_H_
