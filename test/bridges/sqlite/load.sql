-- SPDX-License-Identifier: Apache-2.0
.mode quote
-- The example UDF, registered by its library path, symbol and signature.
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL), upper_ascii(''), upper_ascii(x'616200');
-- Under another SQL name, with an explicit signature.
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', 'element_at');
SELECT element_at('x,y,z', 1, ','), element_at('x,y,z', 5, ',');
-- Registered functions are deterministic, so they may appear in an index.
CREATE TABLE t(v);
CREATE INDEX t_first ON t(list_at(v, 0, ','));
INSERT INTO t VALUES ('b,1'), ('a,2');
SELECT v FROM t WHERE list_at(v, 0, ',') = 'a';
