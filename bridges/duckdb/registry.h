// SPDX-License-Identifier: Apache-2.0
// What the extension registers in one database: a binding per UDF, one
// DuckDB scalar function set per binding, and corvanta_load, which adds
// bindings while the database runs.

#ifndef CORVANTA_BRIDGES_DUCKDB_REGISTRY_H_
#define CORVANTA_BRIDGES_DUCKDB_REGISTRY_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "duckdb_api.h"
#include "host/bound_udf.h"

namespace corvanta {
namespace duckdb_bridge {

// One registered UDF: the bound UDF (which keeps its library loaded while
// the function exists) and what the registry compares a new request with.
struct Binding {
  std::string sql_name;
  host::BoundUdf udf;
  // The library's path with every symbolic link resolved: two paths to one
  // file name the same library.
  std::string real_path;
  // Whether a VARCHAR result is checked to be UTF-8 (corvanta_duckdb.cc).
  bool check_utf8;
  // Whether any NULL argument makes the result NULL, as for list_at: then
  // DuckDB's default NULL propagation is right, and may fold a NULL constant
  // without a call.
  bool null_in_null_out;
};

// What one overload reads: its binding and whether its strings are BLOBs.
struct Overload {
  std::shared_ptr<const Binding> binding;
  bool blob;
};

// What this extension registered on one database, by folded SQL name, and
// the connection it registers through. corvanta_load calls may come from
// several connections at once: the mutex orders them (never the rows' path).
//
// The trap: the connection keeps the database instance alive, so once
// loaded the instance lives until the process ends. The stable C API gives
// an extension no other handle through which a later SQL call could
// register a function.
struct Registry {
  std::mutex mutex;
  duckdb_connection connection = nullptr;
  std::map<std::string, std::shared_ptr<const Binding>> bindings;
};

// Registers corvanta_load(library_path, symbol[, signature[, sql_name]]),
// whose signature left out or NULL is the library's manifest's, and
// corvanta_load(library_path), which registers every function of the
// manifest and returns their names one a line, on the registry's
// connection; an error message on failure.
std::optional<std::string> RegisterLoad(Registry* registry);

// Registers list_at of the library at `path` (the one beside the extension),
// whose results need no UTF-8 check and whose NULLs propagate; an error
// message on failure.
std::optional<std::string> RegisterListAt(Registry* registry,
                                          const std::string& path);

}  // namespace duckdb_bridge
}  // namespace corvanta

#endif  // CORVANTA_BRIDGES_DUCKDB_REGISTRY_H_
