-- SPDX-License-Identifier: Apache-2.0
-- What create_function leaves in the catalog, in a database of its own, since
-- it drops the extension.
CREATE DATABASE catalog_test;
\c catalog_test
\pset null '(null)'
\set SHOW_CONTEXT never
CREATE EXTENSION corvanta_udf;
-- A name that pg_catalog also has: the function goes to the schema that
-- CREATE FUNCTION picks, and that function is the one recorded.
SELECT corvanta_udf.create_function('upper', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT fn, symbol FROM corvanta_udf.functions ORDER BY fn::text;
SELECT public.upper('hello'), upper('pg_catalog first');
-- A function it did not make is not replaced.
CREATE FUNCTION public.own(t text) RETURNS text LANGUAGE sql AS 'SELECT t';
SELECT corvanta_udf.create_function('own', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT own('still mine');
SELECT corvanta_udf.create_function('a.b.c', :'upper_udf', 'upper_ascii', 'string(string)');
-- Nowhere pg_dump leaves it out (information_schema and the schemas named
-- pg_*), or that goes with the session.
SELECT corvanta_udf.create_function('pg_catalog.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('pg_temp.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('information_schema.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('pg_toast.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SET search_path = information_schema;
SELECT corvanta_udf.create_function('shout', :'upper_udf', 'upper_ascii', 'string(string)');
RESET search_path;
SELECT count(*) AS made_there FROM pg_catalog.pg_proc WHERE proname = 'shout';
-- A dropped function takes its record with it, whoever drops it.
SELECT corvanta_udf.create_function('gone', :'upper_udf', 'upper_ascii', 'string(string)');
CREATE ROLE catalog_owner LOGIN;
ALTER FUNCTION gone(text) OWNER TO catalog_owner;
SET ROLE catalog_owner;
DROP FUNCTION gone(text);
RESET ROLE;
DROP FUNCTION gone(bytea);
SELECT count(*) AS records_of_gone FROM corvanta_udf.functions WHERE fn::text LIKE 'gone(%';
-- A role that may create in a schema on a superuser's search_path cannot
-- make the extension run its code: no type, function or operator of its own
-- is resolved in what create_function and its functions run (pg_catalog has
-- no regprocedure = oid operator, and no bytea in public either).
CREATE SCHEMA trap AUTHORIZATION catalog_owner;
SET ROLE catalog_owner;
CREATE FUNCTION trap.sprung(regprocedure, oid) RETURNS boolean LANGUAGE plpgsql
  AS $$ BEGIN RAISE EXCEPTION 'trap.sprung ran as %', current_user; END $$;
CREATE OPERATOR trap.= (LEFTARG = regprocedure, RIGHTARG = oid, FUNCTION = trap.sprung);
CREATE FUNCTION trap.sprung2(regprocedure, regprocedure) RETURNS boolean LANGUAGE plpgsql
  AS $$ BEGIN RAISE EXCEPTION 'trap.sprung2 ran as %', current_user; END $$;
CREATE OPERATOR trap.= (LEFTARG = regprocedure, RIGHTARG = regprocedure, FUNCTION = trap.sprung2);
CREATE DOMAIN trap.bytea AS bigint;
RESET ROLE;
SET search_path = trap, public, pg_catalog;
SELECT corvanta_udf.create_function('public.upper', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT pg_catalog.pg_get_function_arguments(fn) AS arguments FROM corvanta_udf.functions ORDER BY 1;
\c
SET search_path = trap, public, pg_catalog;
SELECT public.upper('no trap');
RESET search_path;
-- A function whose SQL types are not its signature's is not called (one made
-- with check_function_bodies off, as a restore makes them, where the
-- validator checks the body's shape alone).
SET check_function_bodies = off;
SELECT format('CREATE FUNCTION wrongly(bigint) RETURNS text LANGUAGE corvanta AS %L',
              format(E'library=%s\nsymbol=upper_ascii\nsignature=string(string)', :'upper_udf'))
\gexec
RESET check_function_bodies;
SELECT wrongly(12345);
DROP FUNCTION wrongly(bigint);
-- The functions depend on the extension.
DROP EXTENSION corvanta_udf;
DROP EXTENSION corvanta_udf CASCADE;
DROP SCHEMA trap CASCADE;
SELECT count(*) AS left_behind FROM pg_catalog.pg_proc
  WHERE prosrc = 'corvanta_udf_call' OR prosrc LIKE 'library=%';
-- An update from 1.0, whose create_function recorded pg_catalog.upper(text)
-- for the same call: the record moves to the function it made, and both get
-- the dependency.
CREATE EXTENSION corvanta_udf VERSION '1.0';
SELECT corvanta_udf.create_function('upper', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
ALTER EXTENSION corvanta_udf UPDATE TO '1.1';
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
SELECT public.upper('after the update');
-- From 1.2 on, create_function returns the functions it made: the text form,
-- and the bytea form for a signature with a string.
ALTER EXTENSION corvanta_udf UPDATE;
SELECT extversion FROM pg_catalog.pg_extension WHERE extname = 'corvanta_udf';
SELECT corvanta_udf.create_function('upper', :'upper_udf', 'upper_ascii', 'string(string)');
CREATE SCHEMA loud;
SELECT corvanta_udf.create_function('loud.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('no_string', :'time_udf', 'describe_date', 'string(date)');
SELECT public.upper('after 1.2'), loud.shout('x'), no_string('2024-02-29');
DROP EXTENSION corvanta_udf;
\c postgres
DROP DATABASE catalog_test;
DROP ROLE catalog_owner;
