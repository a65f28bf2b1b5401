-- SPDX-License-Identifier: Apache-2.0
.mode quote
-- An element, a missing one (NULL) and an empty one ('').
SELECT list_at('x,y,z', 0, ','), list_at('x,y,z', 2, ','), list_at('x,y,z', 3, ',');
SELECT list_at('a,,b', 1, ','), list_at('', 0, ','), list_at('abc', 7, '');
-- Any NULL argument: NULL.
SELECT list_at(NULL, 0, ','), list_at('a,b', NULL, ','), list_at('a,b', 0, NULL);
-- A negative position is 2^32 + idx, which no short list has.
SELECT list_at('x,y,z', -1, ','), list_at('abc', -1, ''), list_at('x,y,z', -2147483648, ',');
-- Several delimiter bytes; occurrences never overlap.
SELECT list_at('aaaa', 2, 'aa'), list_at('aaaa', 3, 'aa'), list_at('x:::y', 1, '::');
-- Text in, text out; blob in, blob out, with exact bytes (NUL included).
SELECT typeof(list_at('a,b', 0, ',')), typeof(list_at('a,,b', 1, ',')), typeof(list_at('a', 1, ','));
SELECT list_at(x'610062', 1, x'00'), typeof(list_at(x'610062', 0, x'00')), list_at(x'00ff00', 1, x'ff');
SELECT hex(list_at(x'0000410000', 2, x'00')), list_at(x'', 0, x'00');
-- A position given as text or as an integral real converts.
SELECT list_at('x,y,z', '1', ','), list_at('x,y,z', 2.0, ',');
-- A 64 MiB blob: 2^26 NUL bytes make 2^26 + 1 empty elements.
SELECT length(list_at(zeroblob(67108864), 0, x'01')), length(list_at(zeroblob(67108864), 67108864, x'00')), list_at(zeroblob(67108864), 67108865, x'00') IS NULL;
-- Over rows, in a table.
CREATE TABLE t(v);
INSERT INTO t VALUES ('a,b,c'), ('d'), (NULL), ('e,f'), (x'2c2c');
SELECT list_at(v, 1, ',') FROM t;
SELECT count(*) FROM t WHERE list_at(v, 1, ',') IS NULL;
