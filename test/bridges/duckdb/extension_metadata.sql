-- SPDX-License-Identifier: Apache-2.0
-- DuckDB's own refusals, read from the trailer before the file is opened as
-- a library: a newer C API of this major version, another major version,
-- another platform, a file with no trailer. (First: once an extension of
-- this name is loaded, DuckDB skips any other file of that name.)
LOAD '@fixtures/newer_capi/corvanta_udf.duckdb_extension';
LOAD '@fixtures/other_major/corvanta_udf.duckdb_extension';
LOAD '@fixtures/other_platform/corvanta_udf.duckdb_extension';
LOAD '@fixtures/no_trailer/corvanta_udf.duckdb_extension';
SELECT count(*) FROM duckdb_functions() WHERE function_name IN ('list_at', 'corvanta_load');
-- The extension's own trailer: DuckDB loads it as a C API extension of the
-- stable version, which this DuckDB supports.
LOAD '@extension';
SELECT extension_name, loaded, install_mode, extension_version FROM duckdb_extensions() WHERE extension_name = 'corvanta_udf';
SELECT DISTINCT function_name, function_type, stability FROM duckdb_functions() WHERE function_name IN ('list_at', 'corvanta_load') ORDER BY ALL;
SELECT list_at('x,y,z', 1, ',');
-- Loading it again does nothing.
LOAD '@extension';
SELECT list_at('x,y,z', 2, ',');
