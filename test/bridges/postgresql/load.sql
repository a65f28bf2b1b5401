-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
-- The example UDF, by library path and symbol (its library declares the
-- signature): a text and a bytea form.
SELECT corvanta_udf.create_function('upper_ascii', :'upper_udf', 'upper_ascii');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL::text), upper_ascii('') = '' AS empty;
SELECT upper_ascii('\x610062'::bytea);
-- Under another name, in a schema, with integer kinds, from a library that
-- declares no signature.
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

-- Signatures from the library's manifest (manifest_udf declares pad_date,
-- add_i64 and every_kind, and exports undeclared without a declaration).
-- Left out or NULL, the signature is the manifest's: add_i64 takes int64.
SELECT corvanta_udf.create_function('add_i64', :'manifest_udf', 'add_i64');
SELECT add_i64(-1, -1), add_i64(4294967296, 1);
SELECT corvanta_udf.create_function('pad', :'manifest_udf', 'pad_date', NULL);
SELECT pad('2024-02-29', 7);
-- Given, it must agree with the manifest's; the error names both.
\set VERBOSITY terse
SELECT corvanta_udf.create_function('add32', :'manifest_udf', 'add_i64', 'string(int32, int32)');
SELECT corvanta_udf.create_function('pad_date', :'manifest_udf', 'pad_date', 'string(string, int32)');
SELECT corvanta_udf.create_function('add_same', :'manifest_udf', 'add_i64', 'string(int64, int64)');
SELECT add_same(2, 3);
-- A function the manifest leaves out takes the signature given, and needs
-- one; so does every function of a library without a manifest.
SELECT corvanta_udf.create_function('undeclared', :'manifest_udf', 'undeclared', 'string(string)');
SELECT corvanta_udf.create_function('undeclared', :'manifest_udf', 'undeclared');
SELECT corvanta_udf.create_function('no_signature', :'list_at_udf', 'list_at', NULL);
-- The signature recorded is the manifest's, in its own words.
SELECT fn, symbol, signature FROM corvanta_udf.functions
  WHERE fn::text IN ('add_i64(bigint,bigint)', 'pad(date,integer)') ORDER BY fn::text;
-- Every function of the manifest at once, in a schema; add_i64, made above
-- as the same UDF, is replaced in place.
CREATE SCHEMA declared;
SELECT corvanta_udf.create_functions('declared', :'manifest_udf');
SELECT declared.every_kind('abc', -2147483648, 9223372036854775807, '1970-01-01', '9999-12-31'),
       declared.pad_date('1970-01-01', 1);
SELECT corvanta_udf.create_functions('public', :'manifest_udf');
SELECT corvanta_udf.create_functions('declared', :'list_at_udf');
-- A LANGUAGE corvanta body whose signature disagrees is refused by the
-- validator, also when written by hand.
\set wrong_body 'library=' :manifest_udf '\nsymbol=add_i64\nsignature=string(int32, int32)'
SELECT format('CREATE FUNCTION wrong(pg_catalog.int4, pg_catalog.int4) RETURNS pg_catalog.text '
              'LANGUAGE corvanta AS %L', replace(:'wrong_body', '\n', E'\n'))
\gexec
-- Written with check_function_bodies off (as a restore does), the call
-- refuses it.
SET check_function_bodies = off;
SELECT format('CREATE FUNCTION wrong(pg_catalog.int4, pg_catalog.int4) RETURNS pg_catalog.text '
              'LANGUAGE corvanta AS %L', replace(:'wrong_body', '\n', E'\n'))
\gexec
RESET check_function_bodies;
SELECT wrong(-1, -1);
