-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
-- An element, a missing one (NULL) and an empty one ('').
SELECT list_at('x,y,z', 0, ','), list_at('x,y,z', 2, ','), list_at('x,y,z', 3, ',');
SELECT list_at('a,,b', 1, ',') = '' AS empty, list_at('', 0, ',') = '' AS empty_list,
       list_at('abc', 7, '') = '' AS empty_delimiter;
-- Any NULL argument: NULL.
SELECT list_at(NULL, 0, ','), list_at('a,b', NULL, ','), list_at('a,b', 0, NULL);
-- A negative position is 2^32 + idx, which no short list has.
SELECT list_at('x,y,z', -1, ','), list_at('abc', -1, '') = '' AS empty,
       list_at('x,y,z', -2147483648, ',');
-- Several delimiter bytes; occurrences never overlap.
SELECT list_at('aaaa', 2, 'aa') = '' AS empty, list_at('aaaa', 3, 'aa'), list_at('x:::y', 1, '::');
-- bytea: exact bytes, NUL included.
SELECT list_at('\x610062'::bytea, 1, '\x00'::bytea), list_at('\x00ff00'::bytea, 1, '\xff'::bytea),
       list_at('\x'::bytea, 0, '\x00'::bytea), list_at('\x0000'::bytea, 3, '\x00'::bytea);
SELECT pg_typeof(list_at('a,b'::text, 0, ',')), pg_typeof(list_at('\x61'::bytea, 0, '\x2c'::bytea));
-- Rows with short (1-byte) varlena headers, and a 64 MiB value stored
-- compressed in TOAST.
CREATE TABLE rows (id int, v text, b bytea);
INSERT INTO rows VALUES (1, 'a,b,c', 'a,b'), (2, 'd', NULL), (3, NULL, '\x2c2c'), (4, 'e,f', '\x');
SELECT id, list_at(v, 1, ','), list_at(b, 1, ',') FROM rows ORDER BY id;
CREATE TABLE big AS
  SELECT repeat('ab,', 22369622) AS v, decode(repeat('00', 67108864), 'hex') AS b;
-- 22369622 commas: elements 0 to 22369621 are 'ab', element 22369622 is ''.
SELECT length(v), length(list_at(v, 0, ';')) AS whole, list_at(v, 22369621, ','),
       list_at(v, 22369622, ',') = '' AS last_empty, list_at(v, 22369623, ',') FROM big;
SELECT length(b), length(list_at(b, 67108864, '\x00')) AS last, list_at(b, 67108865, '\x00')
  FROM big;
