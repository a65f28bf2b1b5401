// SPDX-License-Identifier: Apache-2.0
// The SQL name a bridge registers a UDF under: how the engines that look
// function names up case-blind compare them, and what a bridge says when the
// name is in use already.

#ifndef CORVANTA_HOST_SQL_NAME_H_
#define CORVANTA_HOST_SQL_NAME_H_

#include <optional>
#include <string>
#include <string_view>

#include "host/bridge_scope.h"

namespace corvanta {
namespace host {

// `name` as SQLite and DuckDB compare function names: ASCII letters folded
// to lower case, every other byte as it is (a case-blind compare of UTF-8
// would fold 'Ü' and the Kelvin sign too, and meet names the engine holds
// apart).
std::string FoldedName(std::string name);

// What an engine's catalog says of a name, asked whether SQL calls of it
// already reach a function (the engine's own, the application's or another
// extension's): a new function there would change what those calls mean.
struct NameUse {
  enum class State { kFree, kTaken, kUnknown };
  State state = State::kUnknown;
  std::string reason;  // kUnknown: why the engine could not tell, if it said
};

// Why a function cannot be registered as `shown` (the name as the bridge
// shows it: "f", or "f with 2 arguments"), or nothing when the name is free:
// "<shown> is already a function <where> (<engine>'s own, ...); choose
// another sql_name", or "cannot tell whether <shown> is already a function
// <where>: <reason>".
std::optional<std::string> NameUseProblem(const NameUse& use,
                                          std::string_view shown,
                                          const BridgeScope& scope);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_SQL_NAME_H_
