// SPDX-License-Identifier: Apache-2.0
// What corvanta_load asks the database before it loads code or takes a
// name, through queries on the extension's own connection.

#ifndef CORVANTA_BRIDGES_DUCKDB_CHECK_QUERIES_H_
#define CORVANTA_BRIDGES_DUCKDB_CHECK_QUERIES_H_

#include <optional>
#include <string>

#include "duckdb_api.h"
#include "host/sql_name.h"

namespace corvanta {
namespace duckdb_bridge {

// Why SQL may not load code in this database, or nothing when it may.
//
// corvanta_load opens a file and runs its code, as LOAD does for an
// extension: it is allowed exactly where DuckDB would load an unsigned
// extension from a path. enable_external_access = false forbids DuckDB any
// file outside the database (LOAD included), and a false
// allow_unsigned_extensions forbids code that no key has signed; a UDF
// library is such code. Both settings are database-wide, and DuckDB never
// turns either back on while the database runs, so a refusal stands.
std::optional<std::string> LoadingRefused(duckdb_connection connection);

// Whether a function, macro or other catalog function of `sql_name` exists
// in this database: DuckDB's own, the application's or another extension's.
host::NameUse Taken(duckdb_connection connection, const std::string& sql_name);

}  // namespace duckdb_bridge
}  // namespace corvanta

#endif  // CORVANTA_BRIDGES_DUCKDB_CHECK_QUERIES_H_
