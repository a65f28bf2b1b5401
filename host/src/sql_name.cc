// SPDX-License-Identifier: Apache-2.0
#include "host/sql_name.h"

namespace corvanta {
namespace host {

// Lowers the ASCII letters of a name whatever the locale, leaving other bytes as they are, and
// words why a name cannot be used.
std::string FoldedName(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::optional<std::string> NameUseProblem(const NameUse& use,
                                          std::string_view shown,
                                          const BridgeScope& scope) {
  switch (use.state) {
    case NameUse::State::kFree:
      return std::nullopt;
    case NameUse::State::kTaken:
      return std::string(shown) + " is already a function " + scope.where +
             " (" + scope.engine +
             "'s own, the application's or another extension's); choose "
             "another sql_name";
    // Not knowing counts as a problem: only kFree gives no message, and the reason is added when
    // there is one.
    case NameUse::State::kUnknown:
      break;
  }
  return "cannot tell whether " + std::string(shown) +
         " is already a function " + scope.where +
         (use.reason.empty() ? "" : ": " + use.reason);
}

}  // namespace host
}  // namespace corvanta
