// SPDX-License-Identifier: Apache-2.0
// The manifest of a UDF library as the host reads it: the signatures
// CORVANTA_UDF derives, a signature given beside them (agreeing or not), a
// library without a manifest, and manifests the host must refuse.

#include "host/udf_manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "host/udf_call.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {
namespace {

// Opens small UDF libraries from paths fixed by macros and compares what the host reads out of
// their manifests with literal text. Load gives a shared library, or null after recording the
// failure, so a test asserts on it before using it. Declared turns a manifest into a map from
// function name to signature text. The other tests go on to ResolveSignature and BindDeclared,
// which take a symbol and an optional given signature and put the reason for a refusal in an error
// string.
std::shared_ptr<const UdfLibrary> Load(const std::string& path) {
  std::string error;
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
  if (!library) ADD_FAILURE() << error;
  // The opened library is moved into shared ownership because BindDeclared takes it as a shared
  // pointer.
  return library ? std::make_shared<const UdfLibrary>(std::move(*library))
                 : nullptr;
}

// A manifest that cannot be read records a failure and yields an empty map, so the caller's
// comparison still runs. Two entries of one name would collapse into the later one here; the
// "duplicate" row further down covers that case.
std::map<std::string, std::string> Declared(const UdfLibrary& library) {
  std::string error;
  std::map<std::string, std::string> declared;
  auto entries = library.Manifest(&error);
  EXPECT_TRUE(entries) << error;
  if (!entries) return declared;
  for (const UdfManifestEntry& entry : *entries) {
    declared[entry.name] = ToString(entry.signature);
  }
  return declared;
}

TEST(Manifest, HoldsTheSignaturesOfEveryUnitDerivedFromTheCode) {
  auto library = Load(MANIFEST_UDF_PATH);
  ASSERT_TRUE(library);
  EXPECT_TRUE(library->HasManifest());
  // The map is keyed by name, so the order of the entries in the library does not matter to the
  // comparison.
  const std::map<std::string, std::string> expected = {
      {"add_i64", "string(int64, int64)"},
      {"every_kind", "string(string, int32, int64, timestamp, date)"},
      {"pad_date", "string(date, int32)"}};
  EXPECT_EQ(Declared(*library), expected);  // `undeclared` is not in it
}

TEST(Manifest, ResolvesAGivenSignatureAgainstTheDeclaredOne) {
  auto declaring = Load(MANIFEST_UDF_PATH);
  auto plain = Load(TIME_UDF_PATH);  // no manifest
  ASSERT_TRUE(declaring && plain);
  // The expected messages are built from path() and not from the macros, so they match whatever
  // form of the path the library reports.
  const std::string path = declaring->path(), plain_path = plain->path();
  // A row gives a symbol with or without a signature and names the outcome. Signatures are
  // compared by their kinds, not their spelling: " string(int64,int64) " agrees with the declared
  // one and comes back as "string(int64, int64)".
  struct Case {
    const UdfLibrary* library;
    const char* symbol;
    std::optional<std::string> given;
    const char* signature;  // null: refused with `error`
    // Compared only when `signature` is null; the empty text in the accepted rows is not checked.
    std::string error;
  } const cases[] = {
      {declaring.get(), "add_i64", std::nullopt, "string(int64, int64)", ""},
      {declaring.get(), "add_i64", " string(int64,int64) ",
       "string(int64, int64)", ""},
      {declaring.get(), "add_i64", "string(int32, int32)", nullptr,
       "add_i64: the signature given, string(int32, int32), disagrees with "
       "the one " +
           path + " declares, string(int64, int64)"},
      {declaring.get(), "pad_date", "string(string, string)", nullptr,
       "pad_date: the signature given, string(string, string), disagrees "
       "with the one " +
           path + " declares, string(date, int32)"},
      {declaring.get(), "add_i64", "string(int65)", nullptr,
       "bad signature 'string(int65)': unknown kind 'int65' (expected "
       "string(KIND, ...) with KIND string, int32, int64, timestamp or "
       "date)"},
      // A function the manifest leaves out keeps the signature given.
      {declaring.get(), "undeclared", "string(string)", "string(string)", ""},
      {declaring.get(), "undeclared", std::nullopt, nullptr,
       "undeclared: no signature given, and " + path +
           " declares none for it in its manifest"},
      // A misspelt name is no function, as with a signature given.
      {declaring.get(), "add_i46", std::nullopt, nullptr,
       "no function 'add_i46' in " + path + ": " + path +
           ": undefined symbol: add_i46"},
      // A library without a manifest works as before.
      {plain.get(), "describe_date", "string(date)", "string(date)", ""},
      {plain.get(), "describe_date", std::nullopt, nullptr,
       "describe_date: no signature given, and " + plain_path +
           " has no manifest to take it from (declare the function with "
           "CORVANTA_UDF, or give its signature)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.given.value_or("(none)"));
    std::string error;
    std::optional<std::string_view> given;
    // The view points into the row's own string, which outlives the call because `cases` lasts for
    // the whole test.
    if (c.given) given = *c.given;
    const std::optional<Signature> signature =
        ResolveSignature(*c.library, c.symbol, given, &error);
    if (c.signature != nullptr) {
      // Fatal, because the next line dereferences the optional.
      ASSERT_TRUE(signature) << error;
      EXPECT_EQ(ToString(*signature), c.signature);
    } else {
      EXPECT_FALSE(signature);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(Manifest, BindsAndCallsWithTheDeclaredSignature) {
  auto library = Load(MANIFEST_UDF_PATH);
  ASSERT_TRUE(library);
  std::string error;
  std::optional<BoundUdf> add =
      BindDeclared(library, "add_i64", std::nullopt, &error);
  ASSERT_TRUE(add) << error;
  // Called as int32s, (-1, -1) would reach the UDF as two wrong int64s.
  UdfValue args[2];
  // 9223372036854775807 + 1 wraps to -9223372036854775808, the text expected below. The low 32
  // bits alone, -1 and 1, would add up to 0, so a narrowed call could not give this answer.
  args[0].integer = INT64_MAX;
  args[1].integer = 1;
  // Built with 0, the pool holds no chunk until something is requested from it. Both calls below
  // share it.
  base::ByteMemoryPool pool(0);
  UdfResult result;
  add->Invoke(&pool, args, &result);
  ASSERT_EQ(result.status, UdfResult::Status::kValue);
  EXPECT_EQ(std::string(result.data, result.size), "-9223372036854775808");

  std::optional<BoundUdf> every =
      BindDeclared(library, "every_kind", std::nullopt, &error);
  ASSERT_TRUE(every) << error;
  // One argument for each declared kind, in the order string, int32, int64, timestamp, date. A
  // wrong order or count would show in the comma-separated result, which has one field per
  // argument.
  UdfValue five[5];
  // The string comes back as its length, the leading 3 of the expected text.
  five[0] = UdfValue{"abc", 3, false, 0};
  five[1].integer = -7;
  // This value and the 86400000000 below do not fit in 32 bits, so they come back whole only if
  // the int64 and timestamp arguments are passed at full width.
  five[2].integer = INT64_MIN;
  five[3] = UdfValue{nullptr, 0, false, 86400000000};
  five[4] = UdfValue{nullptr, 0, true, 0};  // a null date
  every->Invoke(&pool, five, &result);
  ASSERT_EQ(result.status, UdfResult::Status::kValue);
  EXPECT_EQ(std::string(result.data, result.size),
            "3,-7,-9223372036854775808,86400000000,null");

  // The kinds differ here, not just the spacing, so binding must fail. A fragment of the message
  // is enough, since the resolving test compares the whole text.
  EXPECT_FALSE(BindDeclared(library, "add_i64", "string(int32,int32)", &error));
  EXPECT_NE(error.find("disagrees"), std::string::npos) << error;
}

TEST(Manifest, IsAbsentFromALibraryThatDeclaresNothing) {
  // The last needs a library that has one: that one describes itself.
  for (const char* path :
       {TIME_UDF_PATH, UDF_LIBRARY_PATH, MANIFEST_DEPENDENT_PATH}) {
    SCOPED_TRACE(path);
    auto library = Load(path);
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->HasManifest());
    std::string error;
    // An absent manifest is reported as an error, not as an empty list of entries.
    EXPECT_FALSE(library->Manifest(&error));
    EXPECT_EQ(error, library->path() +
                         ": no manifest (the library declares no function with "
                         "CORVANTA_UDF)");
  }
}

TEST(Manifest, RefusesATableItCannotTrust) {
  // `fault` is also part of a file name: each row has a library of its own with that one
  // peculiarity in its table.
  struct Case {
    const char* fault;
    const char* error;  // after "<path>: "; null: read
  } const cases[] = {
      {"version", "manifest version 2, this host reads version 1"},
      {"duplicate", "the manifest declares echo twice"},
      {"signature",
       "the manifest's echo: bad signature 'string(text)': unknown kind "
       "'text' (expected string(KIND, ...) with KIND string, int32, int64, "
       "timestamp or date)"},
      {"name",
       "manifest entry 1 has no function name: '1echo' is no C "
       "identifier"},
      {"entry_size",
       "manifest entries of 8 bytes, not a whole number of at least 16-byte "
       "records"},
      {"count", "a manifest of 1048576 entries at its table (at most 4096)"},
      {"hidden",
       "the manifest declares not_exported, which the library does not "
       "export"},
      // Records longer than version 1's, as a later version may write.
      {"stride", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    auto library = Load(std::string(BAD_MANIFEST_PREFIX) + c.fault + ".so");
    // Opening succeeds even with a faulty table; the refusal comes only when the manifest is read.
    ASSERT_TRUE(library);
    std::string error;
    auto entries = library->Manifest(&error);
    // The one row that must be read: both entries have to come out intact, and the refusal checks
    // below are skipped.
    if (c.error == nullptr) {
      EXPECT_EQ(Declared(*library), (std::map<std::string, std::string>{
                                        {"echo", "string(string)"},
                                        {"echo_date", "string(date)"}}));
      continue;
    }
    EXPECT_FALSE(entries);
    EXPECT_EQ(error, library->path() + ": " + c.error);
    // Every use of the manifest refuses it, a signature given or not.
    EXPECT_FALSE(ResolveSignature(*library, "echo", "string(string)", &error));
  }
}

}  // namespace
}  // namespace host
}  // namespace corvanta
