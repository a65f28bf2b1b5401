// The list_at of the built UDF library, opened once per test binary through
// the engine's loader.

#ifndef CORVANTA_TEST_LOADED_UDF_H_
#define CORVANTA_TEST_LOADED_UDF_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/udf_loader.h"

namespace corvanta {
namespace test {

inline host::ListAtFn LoadedListAt() {
  static const host::ListAtFn list_at = [] {
    static std::optional<host::UdfLibrary> library;
    std::string error;
    library = host::UdfLibrary::Open(UDF_LIBRARY_PATH, &error);
    if (!library) {
      ADD_FAILURE() << "cannot load " << UDF_LIBRARY_PATH << ": " << error;
      std::abort();
    }
    const host::ListAtFn fn = library->ListAt(&error);
    if (fn == nullptr) {
      ADD_FAILURE() << "no list_at in " << UDF_LIBRARY_PATH << ": " << error;
      std::abort();
    }
    return fn;
  }();
  return list_at;
}

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_LOADED_UDF_H_
