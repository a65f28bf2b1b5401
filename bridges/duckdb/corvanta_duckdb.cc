// SPDX-License-Identifier: Apache-2.0
// A DuckDB extension, built on the stable C extension API, that runs Corvanta
// UDF libraries unchanged, through their exported symbols, a chunk at a time.
//
//   SET allow_unsigned_extensions = true;   -- or the -unsigned option
//   LOAD
//   '/usr/lib/x86_64-linux-gnu/corvanta-udf/corvanta_udf.duckdb_extension';
//   SELECT list_at('x,y,z', 1, ',');                                -- y
//   SELECT corvanta_load('/path/libupper_udf.so', 'upper_ascii');
//                                                            -- upper_ascii
//   SELECT upper_ascii('hello');                                    -- HELLO
//
// On load it registers list_at (VARCHAR and BLOB overloads) from the
// list_at library in the extension's own folder, and corvanta_load(path,
// symbol[, signature[, sql_name]]), which registers any other UDF (signature
// grammar: host/udf_call.h; left out or NULL, the library's manifest gives
// it) for the whole database, and corvanta_load(path), every function of the
// library's manifest, wherever DuckDB itself would load code from a file
// (LoadingRefused).
//
// Values: a NULL string, timestamp or date argument is a null pointer; a
// NULL integer argument makes the result NULL without a call. Integers
// arrive as BIGINT (INTEGER and smaller widen implicitly); an int32 outside
// its range is an error naming the argument. A TIMESTAMP is microseconds
// since 1970-01-01 00:00:00 UTC, a DATE days since 1970-01-01, both checked
// against the ranges of host/udf_call.h; an infinite one, or one outside,
// is an error in the words of host/time_range.h. A result whose data pointer
// the UDF left alone is NULL ("missing"); one it set is the value, '' or
// longer. Every string argument BLOB gives a BLOB result, every one VARCHAR
// (or none) a VARCHAR result; a VARCHAR result is checked to be UTF-8, except
// list_at's, which is by construction (DuckDB's VARCHAR input is UTF-8, and
// an element ends where a UTF-8 delimiter starts).
//
// The units: registry.cc (the bindings, corvanta_load), call.cc (the rows'
// path), check_queries.cc (what corvanta_load asks the database first),
// string_layout.h (DuckDB's strings in place).

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "duckdb_api.h"
#include "host/own_folder.h"
#include "registry.h"

namespace {

std::optional<std::string> Init(duckdb_database* database) {
  using corvanta::duckdb_bridge::Registry;
  // Never destroyed, and reachable from here for as long as the process
  // runs (see Registry).
  static auto* registries = new std::vector<Registry*>;
  auto* registry = new Registry;
  registries->push_back(registry);
  if (duckdb_connect(*database, &registry->connection) != DuckDBSuccess) {
    return std::string("cannot open a connection to the database");
  }
  if (auto failure = corvanta::duckdb_bridge::RegisterLoad(registry)) {
    return failure;
  }
  const std::string path = corvanta::host::PathFrom(
      corvanta::host::LoadedFolder(reinterpret_cast<const void*>(&Init))
          .value_or("."),
      CORVANTA_LIST_AT_LIBRARY_FILE);
  return corvanta::duckdb_bridge::RegisterListAt(registry, path);
}

}  // namespace

// The macro defines the API struct as `= {0}`, which clang's
// -Wmissing-field-initializers reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
DUCKDB_EXTENSION_ENTRYPOINT_CUSTOM(duckdb_extension_info info,
                                   duckdb_extension_access* access) {
  duckdb_database* database = access->get_database(info);
  if (database == nullptr) return false;  // DuckDB set the error
  try {
    if (auto failure = Init(database)) {
      access->set_error(info, failure->c_str());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    access->set_error(info, e.what());
    return false;
  }
}
#pragma GCC diagnostic pop
