-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
-- The example UDF, by library path, symbol and signature: a text and a bytea
-- form.
SELECT corvanta_udf.create_function('upper_ascii', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL::text), upper_ascii('') = '' AS empty;
SELECT upper_ascii('\x610062'::bytea);
-- Under another name, in a schema, with integer kinds.
CREATE SCHEMA lists;
SELECT corvanta_udf.create_function('lists.element_at', :'list_at_udf', 'list_at', 'string(string, int32, string)');
SELECT lists.element_at('x,y,z', 1, ','), lists.element_at('x,y,z', 5, ','), lists.element_at('x,y,z', NULL, ',');
SELECT fn, symbol, signature FROM corvanta_udf.functions
  WHERE symbol IN ('list_at', 'upper_ascii') ORDER BY fn::text;
-- Anyone may call what a superuser created.
CREATE ROLE reader LOGIN;
SET ROLE reader;
SELECT upper_ascii('called by reader'), list_at('a,b', 1, ',');
RESET ROLE;
-- IMMUTABLE: usable in an index.
CREATE TABLE keyed (v text);
CREATE INDEX keyed_first ON keyed (list_at(v, 0, ','));
INSERT INTO keyed VALUES ('b,1'), ('a,2');
SELECT v FROM keyed WHERE list_at(v, 0, ',') = 'a';
