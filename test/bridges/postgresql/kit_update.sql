-- SPDX-License-Identifier: Apache-2.0
-- An extension of corvanta_add_postgresql_extension's, in a database of its
-- own on the coordinator: created at an earlier version, updated, dumped.
\pset null '(null)'
\set SHOW_CONTEXT never
CREATE DATABASE kit_update;
\c kit_update
CREATE EXTENSION kit_update VERSION '1' CASCADE;
SELECT kit_upper('abc'), kit_gone('def');
-- The update gives exactly version 2's functions: kit_gone goes, the bytea
-- forms and kit_shout come, all members.
ALTER EXTENSION kit_update UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'kit_update';
SELECT pg_describe_object(classid, objid, 0) AS member
  FROM pg_depend
 WHERE refobjid = (SELECT oid FROM pg_extension WHERE extname = 'kit_update') AND deptype = 'e'
 ORDER BY 1;
SELECT kit_upper('abc'), kit_upper('\x610062'::bytea), kit_shout('x'), kit_upper(NULL::text);
SELECT kit_gone('def');
-- A dump names the extensions, never their functions.
\setenv PGHOST :socket
\setenv PGPORT :coordinator_port
\! pg_dump -U postgres kit_update | grep -E '^CREATE (EXTENSION|FUNCTION)'
\c postgres
DROP DATABASE kit_update;
