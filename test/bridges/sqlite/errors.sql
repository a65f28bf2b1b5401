-- SPDX-License-Identifier: Apache-2.0
.mode quote
-- Positions outside int32 are errors naming the argument, never a wrap.
SELECT list_at('x,y,z', 4294967297, ',');
SELECT list_at('x,y,z', 2147483648, ',');
SELECT list_at('x,y,z', -2147483649, ',');
SELECT list_at('x,y,z', 'one', ',');
SELECT list_at('x,y,z', 1.5, ',');
-- corvanta_load refuses bad input.
SELECT corvanta_load('libcorvanta_list_at.so', 'list_at', 'string(string, int32, string)');
SELECT corvanta_load('/nonexistent/libx.so', 'f', 'string(string)');
SELECT corvanta_load(@list_at_udf, 'no_such_udf', 'string(string)');
SELECT corvanta_load(@list_at_udf, 'list_at', 'int32(string)');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, float)');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, string, string, string, string, string)');
SELECT corvanta_load(NULL, 'list_at', 'string(string)');
SELECT corvanta_load(@list_at_udf, 'list_at');
-- No NUL byte in any argument: the loader, dlsym and SQLite would read only
-- the bytes before it (the first path would be a bare name).
SELECT corvanta_load('libcorvanta_list_at.so' || char(0) || '/', 'list_at', 'string(string, int32, string)');
SELECT corvanta_load(@list_at_udf, 'list_at' || char(0) || 'x', 'string(string, int32, string)');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)' || char(0));
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', 'at' || char(0) || 'x');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', x'6100');
-- The SQL name: not empty, and at most 255 bytes, as SQLite allows.
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', '');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', printf('%.256c', 'n'));
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', replace(printf('%.128c', 'e'), 'e', 'é'));
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', printf('%.255c', 'n')) = printf('%.255c', 'n');
-- Not from a view or a trigger: it loads code.
CREATE VIEW loads AS SELECT corvanta_load('/tmp/libx.so', 'f', 'string(string)');
SELECT * FROM loads;
CREATE TABLE events(v);
CREATE TRIGGER loads_on_insert AFTER INSERT ON events BEGIN SELECT corvanta_load('/tmp/libx.so', 'f', 'string(string)'); END;
INSERT INTO events VALUES (1);
-- A UDF that throws: an SQL error, or SQLite's out-of-memory error.
SELECT corvanta_load(@throwing_udf, 'fails_logic', 'string(string)');
SELECT corvanta_load(@throwing_udf, 'fails_memory', 'string(string)');
SELECT fails_logic('x');
SELECT fails_memory('x');
SELECT 'the connection still works', list_at('x,y', 1, ',');
