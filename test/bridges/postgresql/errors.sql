-- SPDX-License-Identifier: Apache-2.0
-- Errors without the PL/pgSQL frames they pass through.
\set SHOW_CONTEXT never
-- Positions are integer: a bigint has no list_at.
SELECT list_at('x,y,z', 2147483648, ',');
-- create_function refuses what it cannot bind.
SELECT corvanta_udf.create_function('f', 'libx.so', 'f', 'string(string)');
SELECT corvanta_udf.create_function('f', '/nonexistent/libx.so', 'f', 'string(string)');
SELECT corvanta_udf.create_function('f', :'list_at_udf', 'no_such_udf', 'string(string)');
SELECT corvanta_udf.create_function('f', :'list_at_udf', 'list_at', 'int32(string)');
SELECT corvanta_udf.create_function('f', :'list_at_udf', 'list_at', 'string(string, float)');
SELECT corvanta_udf.create_function('f', :'list_at_udf', 'list_at', 'string(string, string, string, string, string, string)');
-- A file that is not a whole shared object (the first 3000 bytes of one) is
-- refused before it is mapped. Which segment ends where depends on the build.
SELECT set_config('test.truncated_udf', :'truncated_udf', false) IS NOT NULL AS set;
DO $$
BEGIN
  PERFORM corvanta_udf.create_function('f', current_setting('test.truncated_udf'),
                                       'list_at', 'string(string)');
EXCEPTION WHEN OTHERS THEN
  RAISE NOTICE '%', regexp_replace(SQLERRM, 'segment [0-9]+ (.*) ends at byte [0-9]+', 'segment K \1 ends at byte N');
END
$$;
SELECT corvanta_udf.create_function(NULL, :'list_at_udf', 'list_at', 'string(string)');
-- The name is an identifier, never SQL text.
SELECT corvanta_udf.create_function('f(); DROP TABLE x; --', :'list_at_udf', 'list_at', 'string(string, int32, string)');
-- Only a superuser may create functions (they load code).
CREATE ROLE plain LOGIN;
SET ROLE plain;
SELECT corvanta_udf.create_function('f', :'list_at_udf', 'list_at', 'string(string, int32, string)');
SELECT corvanta_udf.check_symbol(:'list_at_udf', 'list_at');
SET corvanta_udf.list_at_library = '/tmp/libother.so';
RESET ROLE;
-- A UDF that throws: an SQL error, or out of memory; the session goes on.
SELECT corvanta_udf.create_function('fails_logic', :'throwing_udf', 'fails_logic', 'string(string)');
SELECT corvanta_udf.create_function('fails_memory', :'throwing_udf', 'fails_memory', 'string(string)');
SELECT fails_logic('x');
SELECT fails_memory('x');
SELECT list_at('the session, still working', 1, ',');
-- The list_at library setting takes create_function's path rule, in the
-- same words: no empty value (dlopen would search the server program
-- itself) and no bare name (the loader's search path). A refused value
-- leaves the setting alone.
SET corvanta_udf.list_at_library = '';
SET corvanta_udf.list_at_library = 'libcorvanta_list_at.so';
SELECT current_setting('corvanta_udf.list_at_library') = :'list_at_udf' AS unchanged;
SELECT list_at('x,y,z', 1, ',');
