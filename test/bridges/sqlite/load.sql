-- SPDX-License-Identifier: Apache-2.0
.mode quote
-- The example UDF, registered by its library path and symbol: its library
-- declares the signature.
SELECT corvanta_load(@upper_udf, 'upper_ascii');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL), upper_ascii(''), upper_ascii(x'616200');
-- Under another SQL name, with an explicit signature, from a library that
-- declares none.
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', 'element_at');
SELECT element_at('x,y,z', 1, ','), element_at('x,y,z', 5, ',');
-- Registered functions are deterministic, so they may appear in an index.
CREATE TABLE t(v);
CREATE INDEX t_first ON t(list_at(v, 0, ','));
INSERT INTO t VALUES ('b,1'), ('a,2');
SELECT v FROM t WHERE list_at(v, 0, ',') = 'a';

-- Signatures from the library's manifest (manifest_udf declares pad_date,
-- add_i64 and every_kind, and exports undeclared without a declaration).
-- Left out or NULL, the signature is the manifest's: add_i64 takes int64.
SELECT corvanta_load(@manifest_udf, 'add_i64');
SELECT add_i64(-1, -1), add_i64(4294967296, 1);
SELECT corvanta_load(@manifest_udf, 'pad_date', NULL, 'pad');
SELECT pad('2024-02-29', 7);
-- Given, it must agree with the manifest's; the error names both.
SELECT corvanta_load(@manifest_udf, 'add_i64', 'string(int32, int32)', 'add32');
SELECT corvanta_load(@manifest_udf, 'pad_date', 'string(string, int32)');
SELECT corvanta_load(@manifest_udf, 'add_i64', 'string(int64, int64)', 'add_same');
SELECT add_same(2, 3);
-- A function the manifest leaves out takes the signature given, and needs
-- one; so does every function of a library without a manifest.
SELECT corvanta_load(@manifest_udf, 'undeclared', 'string(string)');
SELECT corvanta_load(@manifest_udf, 'undeclared');
SELECT corvanta_load(@list_at_udf, 'list_at', NULL, 'no_signature');
-- Every function of the manifest at once, one name a line; add_i64, loaded
-- above as the same UDF, stays.
SELECT corvanta_load(@manifest_udf);
SELECT every_kind('abc', -2147483648, 9223372036854775807, 0, '9999-12-31'), pad_date(0, 1);
SELECT corvanta_load(@manifest_udf);
SELECT corvanta_load(@list_at_udf);
