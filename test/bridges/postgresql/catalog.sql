-- SPDX-License-Identifier: Apache-2.0
-- What create_function leaves in the catalog, in a database of its own, since
-- it drops the extension.
CREATE DATABASE catalog_test;
\c catalog_test
\pset null '(null)'
CREATE EXTENSION corvanta_udf;
-- A name that pg_catalog also has: the function goes to the schema that
-- CREATE FUNCTION picks, and that function is the one recorded.
SELECT corvanta_udf.create_function('upper', :'upper_lib', 'upper_ascii', 'string(string)');
SELECT fn, symbol FROM corvanta_udf.functions ORDER BY fn::text;
SELECT public.upper('hello'), upper('pg_catalog first');
-- A function it did not make is not replaced.
CREATE FUNCTION public.own(t text) RETURNS text LANGUAGE sql AS 'SELECT t';
SELECT corvanta_udf.create_function('own', :'upper_lib', 'upper_ascii', 'string(string)');
SELECT own('still mine');
SELECT corvanta_udf.create_function('a.b.c', :'upper_lib', 'upper_ascii', 'string(string)');
-- The functions depend on the extension.
DROP EXTENSION corvanta_udf;
DROP EXTENSION corvanta_udf CASCADE;
SELECT count(*) AS left_behind FROM pg_catalog.pg_proc WHERE prosrc = 'corvanta_udf_call';
-- An update from 1.0, whose create_function recorded pg_catalog.upper(text)
-- for the same call: the record moves to the function it made, and both get
-- the dependency.
CREATE EXTENSION corvanta_udf VERSION '1.0';
SELECT corvanta_udf.create_function('upper', :'upper_lib', 'upper_ascii', 'string(string)');
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
ALTER EXTENSION corvanta_udf UPDATE TO '1.1';
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
SELECT public.upper('after the update');
DROP EXTENSION corvanta_udf;
\c postgres
DROP DATABASE catalog_test;
