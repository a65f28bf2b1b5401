// SPDX-License-Identifier: Apache-2.0
// Lists past 2^31 elements: the 32-bit counter and the wrap of idx + 1,
// through the loaded library. Each list takes up to 4 GiB.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "support/loaded_udf.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace {

struct Selection {
  bool selected;
  std::string bytes;
};

Selection Select(const char* data, uint64_t size, int32_t idx) {
  base::ByteMemoryPool pool(0);
  base::UDFContext ctx{&pool, nullptr};
  base::StringRef list;
  list.size_ = static_cast<uint32_t>(size);
  list.data_ = data;
  base::StringRef del;
  del.size_ = 1;
  del.data_ = ",";
  static const char kUntouched = '?';
  base::StringRef out;
  out.data_ = &kUntouched;
  test::LoadedListAt()(&ctx, &list, idx, &del, &out);
  if (out.data_ == &kUntouched) return {false, ""};
  return {true, std::string(out.data_, out.size_)};
}

// 2^31 delimiters and a tail: element 2^31 (idx -2^31) is the tail, and there
// is no element 2^31 + 1.
TEST(LargeLists, TwoToThe31DelimitersAndATail) {
  const uint64_t delimiters = uint64_t{1} << 31;
  const std::string tail = "tail";
  std::unique_ptr<char[]> list(new char[delimiters + tail.size()]);
  std::memset(list.get(), ',', delimiters);
  std::memcpy(list.get() + delimiters, tail.data(), tail.size());
  const uint64_t size = delimiters + tail.size();

  const Selection last = Select(list.get(), size, INT32_MIN);
  EXPECT_TRUE(last.selected);
  EXPECT_EQ(last.bytes, "tail");
  EXPECT_FALSE(Select(list.get(), size, INT32_MIN + 1).selected);
  const Selection before =
      Select(list.get(), size, INT32_MAX);  // element 2^31 - 1
  EXPECT_TRUE(before.selected);
  EXPECT_EQ(before.bytes, "");
}

// 2^32 - 1 delimiters make 2^32 elements, all empty: idx -1 selects the last.
TEST(LargeLists, TwoToThe32MinusOneDelimiters) {
  const uint64_t size = (uint64_t{1} << 32) - 1;
  std::unique_ptr<char[]> list(new char[size]);
  std::memset(list.get(), ',', size);
  for (const int32_t idx : {-1, -2, INT32_MIN, 0}) {
    SCOPED_TRACE(idx);
    const Selection s = Select(list.get(), size, idx);
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(s.bytes, "");
  }
  list[size - 1] = 'z';  // now 2^32 - 2 delimiters: element 2^32 - 1 is gone
  EXPECT_FALSE(Select(list.get(), size, -1).selected);
  const Selection z = Select(list.get(), size, -2);
  EXPECT_TRUE(z.selected);
  EXPECT_EQ(z.bytes, "z");
}

}  // namespace
}  // namespace corvanta
