-- SPDX-License-Identifier: Apache-2.0
LOAD '@extension';
-- The example UDF, registered by its library path, symbol and signature.
SELECT corvanta_load('@upper_udf', 'upper_ascii', 'string(string)');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL), upper_ascii(''), upper_ascii('ab\x00'::BLOB);
SELECT upper_ascii(v) FROM (VALUES ('one'), (NULL), ('three')) t(v);
-- Under another SQL name.
SELECT corvanta_load('@list_at_udf', 'list_at', 'string(string, int32, string)', 'element_at_pos');
SELECT element_at_pos('x,y,z', 1, ','), element_at_pos('x,y,z', 5, ','), typeof(element_at_pos('a'::BLOB, 0, ','::BLOB));
