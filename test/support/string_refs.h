// SPDX-License-Identifier: Apache-2.0
// StringRef records over bytes the test owns, without the engine's
// constructors.

#ifndef CORVANTA_TEST_SUPPORT_STRING_REFS_H_
#define CORVANTA_TEST_SUPPORT_STRING_REFS_H_

#include <cstdint>
#include <string_view>

#include "base/string_ref.h"

namespace corvanta {
namespace test {

// Refers to `bytes`, which must outlive the record and hold at most
// 2^32 - 1 bytes.
inline base::StringRef RefOf(std::string_view bytes) {
  base::StringRef ref;
  ref.size_ = static_cast<uint32_t>(bytes.size());
  ref.data_ = bytes.data();
  return ref;
}

inline base::StringRef RefOf(const char* data, size_t size) {
  return RefOf(std::string_view(data, size));
}

inline std::string_view ViewOf(const base::StringRef& ref) {
  return ref.size_ == 0 ? std::string_view()
                        : std::string_view(ref.data_, ref.size_);
}

}  // namespace test
}  // namespace corvanta

#endif  // CORVANTA_TEST_SUPPORT_STRING_REFS_H_
