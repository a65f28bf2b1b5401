// SPDX-License-Identifier: Apache-2.0
// What corvanta_load (SQLite, DuckDB) and create_function (PostgreSQL) are
// asked, checked the same way in every bridge:
//
//   corvanta_load(library_path, symbol[, signature[, sql_name[, innocuous]]])
//   corvanta_load(library_path)
//
// Every argument must be non-NULL text without a NUL byte (the loader, dlsym
// and the engines' catalogs read C strings: text after a NUL would be
// checked here and ignored there), except the signature: left out or NULL,
// it is the one the library declares in its manifest (host/udf_manifest.h);
// given, it must parse and agree with the manifest's. The SQL name, the
// symbol unless given, must not be empty; the path obeys
// host::LibraryPathProblem. Asked again for a name it registered, a bridge
// returns the name when it is the same UDF and refuses anything else. With
// the path alone, every function of the manifest is registered under its
// symbol.

#ifndef CORVANTA_HOST_LOAD_REQUEST_H_
#define CORVANTA_HOST_LOAD_REQUEST_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bound_udf.h"
#include "host/bridge_scope.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {

// corvanta_load's arguments in order: an engine takes the first two and as
// many of the others as it offers.
inline constexpr const char* kLoadArguments[] = {
    "library_path", "symbol", "signature", "sql_name", "innocuous"};
inline constexpr size_t kMaxLoadArguments =
    sizeof kLoadArguments / sizeof kLoadArguments[0];

// Why the text arguments values[0, argc) (NULL where nulls[i]) cannot be
// used: "argument 2 (symbol) is NULL", "... contains a NUL byte"; nothing
// when they can. A NULL signature (argument 3) is none given.
std::optional<std::string> LoadArgumentProblem(const std::string* values,
                                               const bool* nulls, size_t argc);

struct LoadRequest {
  std::string path;       // as given
  std::string real_path;  // ResolvedPath(path): two paths to one file agree
  std::string symbol;
  // The signature as given, or none: then the library's manifest says it.
  std::optional<std::string> given;
  // `given`, parsed; with none given, empty until ResolveRequest.
  Signature signature;
  std::string sql_name;  // the symbol unless given
};

// The request of values[0, argc) (library_path, symbol, and maybe signature,
// NULL where nulls[2], and sql_name, which LoadArgumentProblem accepted; argc
// at least 2), or nothing with why in *error: an empty SQL name, a path the
// path rule refuses, a signature that does not parse, in that order.
std::optional<LoadRequest> ReadLoadRequest(const std::string* values,
                                           const bool* nulls, size_t argc,
                                           std::string* error);

// Sets request->signature from `library` (the one at request->path): the
// signature given, checked against the manifest's, or the manifest's when
// none was given (host::ResolveSignature, whose words *error gets on
// failure). A bridge calls it once the library is open; with none given,
// before it can know the arity.
bool ResolveRequest(const UdfLibrary& library, LoadRequest* request,
                    std::string* error);

// corvanta_load(library_path): a resolved request per function that the
// manifest of `library` (the one at `path`) declares, by symbol in byte
// order (the manifest's own order is the linker's), each under its symbol
// as SQL name; nothing with why in *error when the library
// has no manifest or an unreadable one.
std::optional<std::vector<LoadRequest>> DeclaredRequests(
    const std::string& path, const UdfLibrary& library, std::string* error);

// What corvanta_load(library_path) returns: the SQL names, one a line, in
// the order given ("" for none).
std::string NameLines(const std::vector<std::string>& names);

// Whether `udf`, bound from the file at `real_path`, is what `request` asks
// for: the same file, symbol and argument kinds.
bool IsRequested(const BoundUdf& udf, const std::string& real_path,
                 const LoadRequest& request);

// corvanta_load's answer when the name it is asked for is registered already
// (shown as `shown`, with `note` after its signature: ", innocuous"), for
// `earlier`: nothing when `same` is the request and its library's file is
// still the one loaded (the call returns the name again); otherwise why not,
// "<file> was replaced on disk ...; <holder> keeps the library it loaded:
// <reopen>" or "<shown> is already registered <where>: <symbol> from <path>,
// <signature><note>; choose another sql_name".
std::optional<std::string> LoadAgainProblem(const BoundUdf& earlier,
                                            std::string_view shown, bool same,
                                            std::string_view note,
                                            const BridgeScope& scope);

// The library at `path`, loaded for every binding that shares it; null with
// "cannot load <path>: <why>" in *error.
std::shared_ptr<const UdfLibrary> OpenShared(const std::string& path,
                                             std::string* error);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_LOAD_REQUEST_H_
