-- SPDX-License-Identifier: Apache-2.0
-- Without allow_unsigned_extensions DuckDB refuses the unsigned extension.
LOAD '@extension';
SELECT count(*) FROM duckdb_functions() WHERE function_name IN ('list_at', 'corvanta_load');
