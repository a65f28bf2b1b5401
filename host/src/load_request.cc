// SPDX-License-Identifier: Apache-2.0
#include "host/load_request.h"

#include <algorithm>
#include <utility>

#include "host/udf_manifest.h"

namespace corvanta {
namespace host {

// Turns the arguments of a load call into LoadRequest records and words the reasons to refuse one.
// LoadArgumentProblem has to pass first, because ReadLoadRequest takes the path, symbol and SQL
// name without looking at their null flags. A signature may be left out, and ResolveRequest then
// settles it against the opened library; DeclaredRequests instead builds one request per manifest
// entry. IsRequested tells whether an earlier function is the one asked for, and LoadAgainProblem
// words the answer to a repeated load.
std::optional<std::string> LoadArgumentProblem(const std::string* values,
                                               const bool* nulls, size_t argc) {
  for (size_t i = 0; i < argc && i < kMaxLoadArguments; ++i) {
    const std::string argument =
        "argument " + std::to_string(i + 1) + " (" + kLoadArguments[i] + ")";
    if (nulls[i]) {
      if (i == 2) continue;  // the signature: none given
      return argument + " is NULL";
    }
    // A path or symbol handed on as a C string would end at the NUL, and so name something other
    // than what was given.
    if (values[i].find('\0') != std::string::npos) {
      return argument + " contains a NUL byte";
    }
  }
  return std::nullopt;
}

// Needs at least two arguments. The SQL name falls back to the symbol when the fourth is absent,
// but an empty one given explicitly is an error.
std::optional<LoadRequest> ReadLoadRequest(const std::string* values,
                                           const bool* nulls, size_t argc,
                                           std::string* error) {
  LoadRequest request;
  request.path = values[0];
  request.symbol = values[1];
  request.sql_name = argc > 3 ? values[3] : values[1];
  if (request.sql_name.empty()) {
    *error = "the SQL name is empty";
    return std::nullopt;
  }
  if (auto problem = LibraryPathProblem(request.path)) {
    *error = std::move(*problem);
    return std::nullopt;
  }
  // Without a signature, request.given stays as constructed, and ResolveRequest passes it on for
  // the library to settle.
  if (argc > 2 && !nulls[2]) {
    std::optional<Signature> signature = ParseSignature(values[2], error);
    if (!signature) return std::nullopt;
    request.given = values[2];
    request.signature = std::move(*signature);
  }
  request.real_path = ResolvedPath(request.path);
  return request;
}

bool ResolveRequest(const UdfLibrary& library, LoadRequest* request,
                    std::string* error) {
  std::optional<Signature> signature =
      ResolveSignature(library, request->symbol, request->given, error);
  if (!signature) return false;
  request->signature = std::move(*signature);
  return true;
}

std::optional<std::vector<LoadRequest>> DeclaredRequests(
    const std::string& path, const UdfLibrary& library, std::string* error) {
  std::optional<std::vector<UdfManifestEntry>> entries =
      library.Manifest(error);
  if (!entries) return std::nullopt;
  std::vector<LoadRequest> requests;
  const std::string real_path = ResolvedPath(path);
  for (UdfManifestEntry& entry : *entries) {
    LoadRequest request;
    request.path = path;
    request.real_path = real_path;
    // Copied here and moved on the next line: the symbol must be taken before entry.name is given
    // away.
    request.symbol = entry.name;
    request.sql_name = std::move(entry.name);
    request.signature = std::move(entry.signature);
    requests.push_back(std::move(request));
  }
  // The manifest's own order is the linker's, which differs between builds.
  std::sort(requests.begin(), requests.end(),
            [](const LoadRequest& a, const LoadRequest& b) {
              return a.symbol < b.symbol;
            });
  return requests;
}

std::string NameLines(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) {
    if (!lines.empty()) lines += '\n';
    lines += name;
  }
  return lines;
}

// The SQL name is not compared. Argument kinds are enough for the signature, as the result is
// always string, but the request's signature must be resolved by now.
bool IsRequested(const BoundUdf& udf, const std::string& real_path,
                 const LoadRequest& request) {
  return real_path == request.real_path && udf.symbol() == request.symbol &&
         udf.signature().args == request.signature.args;
}

std::optional<std::string> LoadAgainProblem(const BoundUdf& earlier,
                                            std::string_view shown, bool same,
                                            std::string_view note,
                                            const BridgeScope& scope) {
  // Loading the same function again is no problem while its file is unchanged; a replaced file is
  // reported, because the loaded library stays in use.
  if (same) {
    std::optional<std::string> replaced = earlier.library().ReplacedOnDisk();
    if (!replaced) return std::nullopt;
    return *replaced + "; " + scope.holder +
           " keeps the library it loaded: " + scope.reopen;
  }
  return std::string(shown) + " is already registered " + scope.where + ": " +
         earlier.symbol() + " from " + earlier.library().path() + ", " +
         ToString(earlier.signature()) + std::string(note) +
         "; choose another sql_name";
}

std::shared_ptr<const UdfLibrary> OpenShared(const std::string& path,
                                             std::string* error) {
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, error);
  // Open has already put its reason in *error, so the path is added in front of it.
  if (!library) {
    *error = "cannot load " + path + ": " + *error;
    return nullptr;
  }
  return std::make_shared<const UdfLibrary>(std::move(*library));
}

}  // namespace host
}  // namespace corvanta
