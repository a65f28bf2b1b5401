// SPDX-License-Identifier: Apache-2.0
// What a UDF library declares of its own functions (CORVANTA_UDF,
// udf/corvanta_udf_export.h), as a bridge reads it:
//
//   std::string error;
//   auto library = std::make_shared<const UdfLibrary>(
//       std::move(*UdfLibrary::Open(path, &error)));
//   // corvanta_load(path, 'f'): the library's own signature of f
//   auto f = BindDeclared(library, "f", std::nullopt, &error);
//   // corvanta_load(path, 'f', 'string(int32)'): checked against it
//   auto g = BindDeclared(library, "f", "string(int32)", &error);
//   // every function at once
//   auto functions = library->Manifest(&error);   // {name, signature}...
//
// A library without a manifest works as before: a signature given is taken
// as it is, and none given is an error that says so.

#ifndef CORVANTA_HOST_UDF_MANIFEST_H_
#define CORVANTA_HOST_UDF_MANIFEST_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/udf_call.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {

// One function of a manifest.
struct UdfManifestEntry {
  std::string name;  // the symbol
  Signature signature;
};

// More entries than this is no manifest this host reads: a table that says
// so is taken for a broken one.
constexpr size_t kMaxManifestEntries = 4096;

// The signature `symbol` of `library` is called with. `given` (a signature
// in the grammar of host/udf_call.h) is checked against the manifest's entry
// for `symbol` when there is one, and taken as it is otherwise; with none
// given, the manifest's entry is the signature. Nothing, with the reason in
// *error, when `given` does not parse, disagrees with the manifest ("f: the
// signature given, string(int32, int32), disagrees with the one ./lib.so
// declares, string(int64, int64)"), or is missing with no entry to take
// instead, or when the manifest is unreadable.
std::optional<Signature> ResolveSignature(const UdfLibrary& library,
                                          const std::string& symbol,
                                          std::optional<std::string_view> given,
                                          std::string* error);

// ResolveSignature, then BoundUdf::Bind: the one call a bridge makes for a
// function given by name, with or without its signature.
std::optional<BoundUdf> BindDeclared(std::shared_ptr<const UdfLibrary> library,
                                     const std::string& symbol,
                                     std::optional<std::string_view> given,
                                     std::string* error);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_UDF_MANIFEST_H_
