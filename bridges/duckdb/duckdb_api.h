// SPDX-License-Identifier: Apache-2.0
// DuckDB's stable C extension API, as every unit of the extension reaches
// it: through the API struct the entry point (corvanta_duckdb.cc) fills in.

#ifndef CORVANTA_BRIDGES_DUCKDB_DUCKDB_API_H_
#define CORVANTA_BRIDGES_DUCKDB_DUCKDB_API_H_

#define DUCKDB_EXTENSION_NAME corvanta_udf
#include <duckdb_extension.h>

DUCKDB_EXTENSION_EXTERN

#endif  // CORVANTA_BRIDGES_DUCKDB_DUCKDB_API_H_
