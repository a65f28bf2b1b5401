-- SPDX-License-Identifier: Apache-2.0
LOAD '@extension';
-- The same UDF again under the same name: the name, and nothing registered
-- anew. Names compare as DuckDB compares them, ASCII letters folded.
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string( string )', 'UPPER_ascii');
-- list_at, registered on load, is the same UDF from the same file.
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)');
-- Another signature, symbol or library under a name this extension
-- registered: an error naming what holds it.
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(int64)');
SELECT corvanta_load('@throwing_udf', 'fails_logic', 'string(string)', 'upper_ascii');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int64, string)');
-- A name DuckDB already knows: its own function, a macro, corvanta_load.
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'upper');
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'Split_Part');
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'corvanta_load');
SELECT upper('kept'), upper_ascii('kept'), list_at('x,y', 1, ',');
-- corvanta_load registers through the extension's own connection: a
-- transaction open on this one sees the new function once it has ended.
BEGIN;
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'upper_later');
SELECT upper_later('in the transaction');
COMMIT;
SELECT upper_later('after it');
-- One registration per row.
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)', 'at_' || i::VARCHAR) FROM range(3) r(i);
SELECT at_0('a,b', 1, ','), at_2('a,b', 0, ',');
-- Macros of the database named like the functions the name check calls
-- change nothing: it calls DuckDB's own.
CREATE MACRO lower(text) AS 'same';
CREATE MACRO duckdb_functions() AS TABLE SELECT 'none' AS function_name;
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'upper');
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', 'upper_beside_macros');
-- Names differ as DuckDB's catalog holds them apart: only ASCII letters
-- fold, so 'ÜNÏ' is not 'ünï', nor 'k' the Kelvin sign 'K'.
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)', n) FROM (VALUES ('ünï'), ('ÜNÏ'), ('K'), ('k')) t(n);
SELECT "ünï"('a'), "ÜNÏ"('b'), "K"('c'), "K"('d');
