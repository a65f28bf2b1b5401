// SPDX-License-Identifier: Apache-2.0
// The host's call path, as every bridge uses it: the library-path rule, and a
// bound UDF's outcomes (value, empty value, no value, out of memory, error).

#include "host/udf_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/mem_pool.h"

namespace corvanta {
namespace host {
namespace {

// Follows a UDF from library path to outcome. A table of path strings goes through
// LibraryPathProblem; Load and BindOrDie then open a library, parse a signature and bind one
// symbol, and the tests call Invoke with a memory pool, an argument array and a UdfResult. The
// status of that result decides what a test reads next: data and size after kValue, error after
// kError.
TEST(LibraryPathProblem, RefusesBareNamesAndNulBytes) {
  struct Case {
    std::string path;
    const char* problem;  // null: allowed
  } const cases[] = {
      {"./libx.so", nullptr},
      {"/usr/lib/libx.so", nullptr},
      {"dir/libx.so", nullptr},
      {"libx.so", "'libx.so' is not a path (give ./libx.so for a file here)"},
      {"", "'' is not a path (give ./ for a file here)"},
      {std::string("libx.so\0/", 9), "the library path contains a NUL byte"},
      {std::string("/lib\0x.so", 9), "the library path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> problem = LibraryPathProblem(c.path);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, c.problem);
    }
  }
}

// Moves the library into a shared_ptr because Bind takes one; BindOrDie keeps no reference of its
// own.
std::shared_ptr<const UdfLibrary> Load(const char* path) {
  std::string error;
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
  EXPECT_TRUE(library) << error;
  return std::make_shared<const UdfLibrary>(std::move(*library));
}

BoundUdf BindOrDie(const char* path, const std::string& symbol,
                   const char* signature_text) {
  std::string error;
  const std::optional<Signature> signature =
      ParseSignature(signature_text, &error);
  EXPECT_TRUE(signature) << error;
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(Load(path), symbol, *signature, &error);
  EXPECT_TRUE(udf) << error;
  return std::move(*udf);
}

// Borrows the bytes, so the string must outlive the value; the tests pass named locals. null is
// cleared by hand because a default UdfValue serves as a null argument.
UdfValue Text(const std::string& bytes) {
  UdfValue value;
  value.data = bytes.data();
  value.size = static_cast<uint32_t>(bytes.size());
  value.null = false;
  return value;
}

// Also used for the position of list_at, which goes in as an int64 though the signature says
// int32.
UdfValue Integer(int64_t integer) {
  UdfValue value;
  value.integer = integer;
  value.null = false;
  return value;
}

TEST(BoundUdf, TellsAValueFromAnEmptyOneAndFromNone) {
  const BoundUdf list_at =
      BindOrDie(UDF_LIBRARY_PATH, "list_at", "string(string, int32, string)");
  EXPECT_EQ(list_at.arity(), 3u);
  const std::string list = "x,,z", comma = ",";
  struct Case {
    UdfValue list;
    int64_t position;
    UdfResult::Status status;
    const char* value;
  } const cases[] = {
      {Text(list), 2, UdfResult::Status::kValue, "z"},
      {Text(list), 1, UdfResult::Status::kValue, ""},
      {Text(list), 3, UdfResult::Status::kNoValue, nullptr},
      {UdfValue(), 0, UdfResult::Status::kNoValue, nullptr},  // a null list
  };
  base::ByteMemoryPool pool(0);
  // Positions count from 0. With "x,,z" split at commas, 2 gives "z", 1 gives the empty piece,
  // which is still a value, and 3 is past the end, so there is none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const UdfValue args[] = {c.list, Integer(c.position), Text(comma)};
    UdfResult result;
    list_at.Invoke(&pool, args, &result);
    ASSERT_EQ(result.status, c.status);
    if (c.value != nullptr) {
      ASSERT_NE(result.data, nullptr);  // an empty value too
      EXPECT_EQ(std::string(result.data, result.size), c.value);
    }
    // Reset comes after the bytes are compared, since a result may point into the pool.
    pool.Reset();
  }
}

TEST(BoundUdf, KeepsExceptionsInside) {
  const std::string x = "x";
  const UdfValue args[] = {Text(x)};
  base::ByteMemoryPool pool(0);
  UdfResult result;
  BindOrDie(THROWING_UDF_PATH, "fails_logic", "string(string)")
      .Invoke(&pool, args, &result);
  // The same UdfResult goes into the second call, which must replace this status with
  // kOutOfMemory.
  ASSERT_EQ(result.status, UdfResult::Status::kError);
  EXPECT_STREQ(result.error, "fails_logic was told to fail");
  BindOrDie(THROWING_UDF_PATH, "fails_memory", "string(string)")
      .Invoke(&pool, args, &result);
  EXPECT_EQ(result.status, UdfResult::Status::kOutOfMemory);
}

TEST(BoundUdf, SaysWhichSymbolIsMissing) {
  std::string error;
  const std::optional<Signature> signature =
      ParseSignature("string(string)", &error);
  ASSERT_TRUE(signature) << error;
  EXPECT_FALSE(BoundUdf::Bind(Load(UDF_LIBRARY_PATH), "no_such_udf", *signature,
                              &error));
  // rfind at position 0 is a starts-with test; the text after the last colon is left open.
  EXPECT_EQ(error.rfind(std::string("no function 'no_such_udf' in ") +
                            UDF_LIBRARY_PATH + ": ",
                        0),
            0u)
      << error;
}

}  // namespace
}  // namespace host
}  // namespace corvanta
