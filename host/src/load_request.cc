// SPDX-License-Identifier: Apache-2.0
#include "host/load_request.h"

#include <utility>

namespace corvanta {
namespace host {

std::optional<std::string> LoadArgumentProblem(const std::string* values,
                                               const bool* nulls, size_t argc) {
  for (size_t i = 0; i < argc && i < kMaxLoadArguments; ++i) {
    const std::string argument =
        "argument " + std::to_string(i + 1) + " (" + kLoadArguments[i] + ")";
    if (nulls[i]) return argument + " is NULL";
    if (values[i].find('\0') != std::string::npos) {
      return argument + " contains a NUL byte";
    }
  }
  return std::nullopt;
}

std::optional<LoadRequest> ReadLoadRequest(const std::string* values,
                                           size_t argc, std::string* error) {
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
  std::optional<Signature> signature = ParseSignature(values[2], error);
  if (!signature) return std::nullopt;
  request.signature = std::move(*signature);
  request.real_path = ResolvedPath(request.path);
  return request;
}

bool IsRequested(const BoundUdf& udf, const std::string& real_path,
                 const LoadRequest& request) {
  return real_path == request.real_path && udf.symbol() == request.symbol &&
         udf.signature().args == request.signature.args;
}

std::optional<std::string> LoadAgainProblem(const BoundUdf& earlier,
                                            std::string_view shown, bool same,
                                            std::string_view note,
                                            const BridgeScope& scope) {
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
  if (!library) {
    *error = "cannot load " + path + ": " + *error;
    return nullptr;
  }
  return std::make_shared<const UdfLibrary>(std::move(*library));
}

}  // namespace host
}  // namespace corvanta
