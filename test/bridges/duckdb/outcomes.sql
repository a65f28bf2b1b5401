-- SPDX-License-Identifier: Apache-2.0
LOAD '@extension';
-- An element, a missing one (NULL) and an empty one ('').
SELECT list_at('x,y,z', 0, ','), list_at('x,y,z', 2, ','), list_at('x,y,z', 3, ',');
SELECT list_at('a,,b', 1, ','), list_at('', 0, ','), list_at('abc', 7, '');
-- Any NULL argument: NULL, whether DuckDB folds a constant or a row holds it.
SELECT list_at(NULL, 0, ','), list_at('a,b', NULL, ','), list_at('a,b', 0, NULL);
CREATE TABLE nulls AS SELECT * FROM (VALUES (NULL, 0, ','), ('a,b', NULL, ','), ('a,b', 0, NULL), ('a,b', 1, ',')) t(v, i, d);
SELECT list_at(v, i, d) FROM nulls;
-- A negative position is 2^32 + idx, which no short list has.
SELECT list_at('x,y,z', -1, ','), list_at('abc', -1, ''), list_at('x,y,z', -2147483648, ',');
-- Several delimiter bytes; occurrences never overlap.
SELECT list_at('aaaa', 2, 'aa'), list_at('aaaa', 3, 'aa'), list_at('x:::y', 1, '::');
-- VARCHAR in, VARCHAR out; BLOB in, BLOB out, with exact bytes (NUL included).
SELECT typeof(list_at('a,b', 0, ',')), typeof(list_at('a'::BLOB, 0, ','::BLOB));
SELECT list_at('a\x00b'::BLOB, 1, '\x00'::BLOB), list_at('\x00\xFF\x00'::BLOB, 1, '\xFF'::BLOB);
SELECT list_at('\x00\x00A\x00\x00'::BLOB, 2, '\x00'::BLOB), list_at(''::BLOB, 0, '\x00'::BLOB), list_at('\x00\x00'::BLOB, 3, '\x00'::BLOB);
-- Multi-byte text: an element ends where the delimiter starts.
SELECT list_at('é·ü·ñ', 1, '·'), list_at('日本,語', 1, ',');
-- The position: any integer type DuckDB widens to BIGINT, within int32.
SELECT list_at('x,y,z', 1::TINYINT, ','), list_at('x,y,z', 2::SMALLINT, ','), list_at('x,y,z', 1::BIGINT, ','), list_at('x,y,z', 2::UTINYINT, ',');
-- Over rows: flat columns, a constant delimiter, a dictionary (an ENUM read
-- as VARCHAR), runs of equal arguments among other rows and NULLs, strings
-- inline in DuckDB's string_t (up to 12 bytes) and longer ones.
CREATE TABLE t AS SELECT * FROM (VALUES (1, 'a,b,c', 1, ','), (2, 'd', 0, ','), (3, NULL, 0, ','), (4, 'e;f', 1, ';'), (5, 'e;f', 1, ';'), (6, 'long element zero,long element one', 1, ','), (7, 'long element zero,long element one', 1, ','), (8, 'long element zero,long element one', NULL, ','), (9, 'long element zero,long element one', 1, ','), (10, 'long element zero,long element one', 2, ','), (11, 'long element zero,long element one', 0, ',')) r(id, v, i, d);
SELECT id, list_at(v, i, d), list_at(v, 1, ','), list_at(v::BLOB, i, d::BLOB) FROM t ORDER BY id;
CREATE TYPE pair AS ENUM ('p,q', 'r,s', 'long enough to be out of line,second');
CREATE TABLE e AS SELECT (['p,q', 'r,s', 'long enough to be out of line,second'])[1 + (i // 3) % 3]::pair AS v, i FROM range(4100) r(i);
SELECT list_at(v::VARCHAR, 1, ','), count(*) FROM e GROUP BY ALL ORDER BY ALL;
SELECT list_at(v::VARCHAR, 2, ','), count(*) FROM e GROUP BY ALL ORDER BY ALL;
SELECT list_at(v::VARCHAR, 0, 'q'), count(*) FROM e GROUP BY ALL ORDER BY ALL;
SELECT count(*) FROM e WHERE list_at(v::VARCHAR, (i % 2)::INTEGER, ',') IS DISTINCT FROM split_part(v::VARCHAR, ',', ((i % 2) + 1)::INTEGER);
-- A 64 MiB BLOB of NUL bytes has 2^26 + 1 empty elements; a 64 MiB VARCHAR.
CREATE TABLE big AS SELECT repeat('\x00'::BLOB, 67108864) AS b, repeat('ab,', 22369622) AS v;
SELECT octet_length(b), octet_length(list_at(b, 0, '\x01'::BLOB)), octet_length(list_at(b, 67108864, '\x00'::BLOB)), list_at(b, 67108865, '\x00'::BLOB) IS NULL FROM big;
SELECT length(v), length(list_at(v, 0, ';')), list_at(v, 22369621, ','), list_at(v, 22369622, ','), list_at(v, 22369623, ',') IS NULL FROM big;
-- A chunk of large results: each one is copied out before the next.
SELECT count(*), sum(strlen(list_at(v, 0, ';'))) FROM (SELECT repeat('x', 1048576 + i) AS v FROM range(40) r(i));
