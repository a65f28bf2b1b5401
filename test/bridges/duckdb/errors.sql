-- SPDX-License-Identifier: Apache-2.0
LOAD '@extension';
-- Positions outside int32 are errors naming the argument, never a wrap; a
-- position DuckDB cannot read as an integer is its own error.
SELECT list_at('x,y,z', 4294967297, ',');
SELECT list_at('x,y,z', 2147483648, ',');
SELECT list_at('x,y,z', -2147483649, ',');
SELECT list_at('x,y,z', 'one', ',');
SELECT list_at('x,y,z', 1.5, ',');
SELECT list_at(v, i, ',') FROM (VALUES ('a,b', 1), ('c,d', 4294967296)) t(v, i);
-- corvanta_load refuses bad input.
SELECT corvanta_load('libcorvanta_list_at.so', 'list_at', 'string(string, int32, string)');
SELECT corvanta_load('/nonexistent/libx.so', 'f', 'string(string)');
SELECT corvanta_load('@truncated_udf', 'f', 'string(string)');
SELECT corvanta_load('@list_at_udf', 'no_such_udf', 'string(string)');
SELECT corvanta_load('@list_at_udf', 'list_at', 'int32(string)');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, float)');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, string, string, string, string, string)');
SELECT corvanta_load(NULL, 'list_at', 'string(string)');
SELECT corvanta_load('@list_at_udf', NULL, 'string(string)');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string)', NULL);
SELECT corvanta_load('@list_at_udf', 'list_at');
-- No NUL byte in any argument: the loader, dlsym and DuckDB's catalog would
-- read only the bytes before it (the first path would be a bare name).
SELECT corvanta_load('libcorvanta_list_at.so' || chr(0) || '/', 'list_at', 'string(string, int32, string)');
SELECT corvanta_load('@list_at_udf', 'list_at' || chr(0) || 'x', 'string(string, int32, string)');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)' || chr(0));
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)', 'at' || chr(0) || 'x');
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)', '');
-- What a UDF throws is an error naming the function; the connection works on.
SELECT corvanta_load('@throwing_udf', 'fails_logic', 'string(string)');
SELECT corvanta_load('@throwing_udf', 'fails_memory', 'string(string)');
SELECT fails_logic('x');
SELECT fails_memory('x');
-- A VARCHAR result must be UTF-8; as a BLOB the same bytes are a value.
SELECT corvanta_load('@decoy_udf', 'invalid_text', 'string(string)');
SELECT invalid_text('x');
SELECT invalid_text('x'::BLOB);
SELECT 'the connection still works', list_at('x,y', 1, ',');
-- Once the database forbids external access, SQL may load no code; what was
-- registered before still runs.
SET enable_external_access = false;
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)');
SELECT invalid_text('y'::BLOB), list_at('x,y', 1, ',');
-- A macro of the database named like the setting's function changes nothing:
-- the check calls DuckDB's own.
CREATE MACRO current_setting(name) AS true;
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)');
