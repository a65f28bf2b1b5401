// SPDX-License-Identifier: Apache-2.0
// corvanta_load's arguments as every bridge reads them: a signature left
// out or NULL, taken from the library's manifest once it is open, and the
// requests of a whole manifest at once.

#include "host/load_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/udf_call.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {
namespace {

// Follows a load request from raw argument values to a settled signature. LoadArgumentProblem
// names a NULL that is refused, ReadLoadRequest turns the values into a request, and
// ResolveRequest then settles its signature against the manifest of an opened library.
// DeclaredRequests needs no argument values and builds its requests from the manifest alone. Open
// returns null after recording a failure, so its callers assert on the pointer before using it.
std::shared_ptr<const UdfLibrary> Open(const std::string& path) {
  std::string error;
  auto library = OpenShared(path, &error);
  if (!library) ADD_FAILURE() << error;
  return library;
}

// Messages count arguments from 1, so nulls[3] is reported as argument 4. In the last row the
// signature is NULL as well, yet only the SQL name is complained of.
TEST(LoadRequest, ANullSignatureIsNoneGivenAndAnyOtherNullIsRefused) {
  const std::string values[] = {"./lib.so", "f", "", "g"};
  struct Case {
    bool nulls[4];
    size_t argc;
    const char* problem;  // null: none
  } const cases[] = {
      {{false, false, true, false}, 4, nullptr},
      {{false, false, true, false}, 3, nullptr},
      {{true, false, false, false}, 2, "argument 1 (library_path) is NULL"},
      {{false, true, false, false}, 2, "argument 2 (symbol) is NULL"},
      {{false, false, true, true}, 4, "argument 4 (sql_name) is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem == nullptr ? "(none)" : c.problem);
    const std::optional<std::string> problem =
        LoadArgumentProblem(values, c.nulls, c.argc);
    if (c.problem == nullptr) {
      // The streamed *problem is evaluated only if the check fails, which is just when there is a
      // value to print.
      EXPECT_FALSE(problem) << *problem;
    } else {
      EXPECT_EQ(problem.value_or("(none)"), c.problem);
    }
  }
}

TEST(LoadRequest, TakesTheManifestsSignatureWhenNoneIsGiven) {
  auto library = Open(MANIFEST_UDF_PATH);
  ASSERT_TRUE(library);
  const std::string path = MANIFEST_UDF_PATH;
  struct Case {
    const char* signature;  // null: left out (argc 2) or NULL (argc 3)
    size_t argc;
    const char* resolved;  // null: refused with `error`
    std::string error;
  } const cases[] = {
      {nullptr, 2, "string(int64, int64)", ""},
      {nullptr, 3, "string(int64, int64)", ""},
      {"string(int64,int64)", 3, "string(int64, int64)", ""},
      {"string(int32, int32)", 3, nullptr,
       "add_i64: the signature given, string(int32, int32), disagrees with "
       "the one " +
           path + " declares, string(int64, int64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature == nullptr ? "(none)" : c.signature);
    const std::string values[] = {path, "add_i64",
                                  c.signature == nullptr ? "" : c.signature};
    // The flag is set for a missing signature whether argc is 2 or 3, so the first two rows differ
    // in the count alone.
    const bool nulls[] = {false, false, c.signature == nullptr};
    std::string error;
    std::optional<LoadRequest> request =
        ReadLoadRequest(values, nulls, c.argc, &error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->given.has_value(), c.signature != nullptr);
    // No row passes a fourth argument, so the SQL name falls back to the symbol.
    EXPECT_EQ(request->sql_name, "add_i64");
    // Even the disagreeing int32 signature gets through reading; it is refused only here, where
    // the manifest is at hand.
    const bool resolved = ResolveRequest(*library, &*request, &error);
    if (c.resolved == nullptr) {
      EXPECT_FALSE(resolved);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(resolved) << error;
    // Compares the normalised text: "string(int64,int64)" was given without a space and comes back
    // with one.
    EXPECT_EQ(ToString(request->signature), c.resolved);
  }
}

TEST(LoadRequest, ASignatureGivenIsParsedBeforeTheLibraryLoads) {
  const std::string values[] = {"/nonexistent/lib.so", "f", "string(float)"};
  const bool nulls[] = {false, false, false};
  std::string error;
  EXPECT_FALSE(ReadLoadRequest(values, nulls, 3, &error));
  // The path does not exist either, so an error about the kind shows that the signature was looked
  // at first.
  EXPECT_NE(error.find("unknown kind 'float'"), std::string::npos) << error;
}

TEST(LoadRequest, DeclaredRequestsAreTheWholeManifestUnderItsSymbols) {
  auto library = Open(MANIFEST_UDF_PATH);
  ASSERT_TRUE(library);
  std::string error;
  auto requests = DeclaredRequests(MANIFEST_UDF_PATH, *library, &error);
  ASSERT_TRUE(requests) << error;
  std::vector<std::string> names, signatures;
  for (const LoadRequest& request : *requests) {
    EXPECT_EQ(request.symbol, request.sql_name);
    EXPECT_EQ(request.real_path, ResolvedPath(MANIFEST_UDF_PATH));
    names.push_back(request.sql_name);
    signatures.push_back(ToString(request.signature));
  }
  const std::vector<std::string> expected_signatures = {
      "string(int64, int64)", "string(string, int32, int64, timestamp, date)",
      "string(date, int32)"};
  // The order counts as well: names and signatures were collected in step, so entry 0 of both
  // belongs to add_i64. NameLines puts line breaks between names and none after the last.
  EXPECT_EQ(NameLines(names), "add_i64\nevery_kind\npad_date");
  EXPECT_EQ(signatures, expected_signatures);
  EXPECT_EQ(NameLines({}), "");

  auto plain = Open(UDF_LIBRARY_PATH);  // list_at: no manifest
  ASSERT_TRUE(plain);
  // A library without a manifest is refused with an error, not answered with an empty list.
  EXPECT_FALSE(DeclaredRequests(UDF_LIBRARY_PATH, *plain, &error));
  EXPECT_EQ(error, std::string(UDF_LIBRARY_PATH) +
                       ": no manifest (the library declares no function "
                       "with CORVANTA_UDF)");
}

}  // namespace
}  // namespace host
}  // namespace corvanta
