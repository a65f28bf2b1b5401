-- SPDX-License-Identifier: Apache-2.0
-- ALTER EXTENSION corvanta_udf UPDATE from 1.2 moves the functions that 1.2
-- made (LANGUAGE C with a record) to LANGUAGE corvanta in place: the same
-- oids, so that the CHECK constraint, generated column and indexes that
-- call them keep every row and keep working.
CREATE DATABASE update_test;
\c update_test
\pset null '(null)'
\set SHOW_CONTEXT never
CREATE EXTENSION corvanta_udf VERSION '1.2';
CREATE SCHEMA aaa;
SELECT corvanta_udf.create_function('aaa.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('day_name', :'time_udf', 'describe_date', 'string(date)');
CREATE TABLE aaa.items (
  id integer PRIMARY KEY,
  list text NOT NULL CHECK (aaa.shout(list) = upper(list)),
  loud text GENERATED ALWAYS AS (aaa.shout(list_at(list, 1, ','))) STORED,
  day date NOT NULL);
CREATE INDEX items_loud ON aaa.items (aaa.shout(list_at(list, 0, ',')));
CREATE INDEX items_day ON aaa.items (day_name(day));
-- The module of this version runs a 1.2 database's functions as before.
INSERT INTO aaa.items (id, list, day)
  SELECT g, format('a%s,b%s', g, g % 7), date '2024-01-01' + g FROM generate_series(1, 2000) AS g;
CREATE TEMPORARY TABLE made_by_1_2 AS
  SELECT f.fn::oid AS oid, f.fn::text AS fn FROM corvanta_udf.functions AS f;
CREATE TEMPORARY TABLE rows_before AS
  SELECT count(*) AS n, md5(string_agg(format('%s|%s|%s|%s', id, list, loud, day), ';' ORDER BY id))
    FROM aaa.items;
SELECT fn, l.lanname, p.prosrc FROM made_by_1_2 JOIN pg_proc AS p USING (oid)
  JOIN pg_language AS l ON l.oid = p.prolang ORDER BY fn;
ALTER EXTENSION corvanta_udf UPDATE TO '1.3';
SELECT extversion FROM pg_extension WHERE extname = 'corvanta_udf';
-- The same oids, LANGUAGE corvanta, each with its binding as its body; the
-- dependency on the extension comes through the language now.
SELECT m.fn, l.lanname, p.probin, p.prosupport, p.prosrc = format(E'library=%s\nsymbol=%s\nsignature=%s',
         f.library_path, f.symbol, f.signature) AS body_is_binding, f.symbol, f.signature
  FROM made_by_1_2 AS m JOIN pg_proc AS p USING (oid)
  JOIN pg_language AS l ON l.oid = p.prolang
  JOIN corvanta_udf.functions AS f ON f.fn::oid = m.oid ORDER BY m.fn;
SELECT m.fn, d.refclassid::regclass, d.deptype,
       CASE WHEN d.refclassid = 'pg_language'::regclass
            THEN (SELECT lanname FROM pg_language WHERE oid = d.refobjid)::text
            WHEN d.refclassid = 'pg_namespace'::regclass THEN d.refobjid::regnamespace::text
            ELSE d.refobjid::regprocedure::text END AS refobj
  FROM made_by_1_2 AS m JOIN pg_depend AS d ON d.classid = 'pg_proc'::regclass AND d.objid = m.oid
 ORDER BY m.fn, 2, 4;
SELECT f.library_path = :'upper_udf' OR f.library_path = :'time_udf' AS same_library
  FROM corvanta_udf.functions AS f GROUP BY 1;
-- Every row, the indexes in use, and the functions in this backend, which
-- called them through their records before the update.
SELECT (SELECT n FROM rows_before) AS rows_before, count(*) AS rows_after,
       (SELECT md5 FROM rows_before) = md5(string_agg(format('%s|%s|%s|%s', id, list, loud, day), ';' ORDER BY id)) AS same_values
  FROM aaa.items;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM aaa.items WHERE aaa.shout(list_at(list, 0, ',')) = 'A77';
SELECT id FROM aaa.items WHERE aaa.shout(list_at(list, 0, ',')) = 'A77';
SELECT count(*) FROM aaa.items WHERE day_name(day) = day_name(date '2024-01-02');
RESET enable_seqscan;
INSERT INTO aaa.items (id, list, day) VALUES (0, 'p,q', '2024-02-29') RETURNING loud, day_name(day);
SELECT aaa.shout('after the update'), aaa.shout('\x6279746561'::bytea);
-- The record table and its trigger are gone; the view lists the functions.
SELECT c.relkind, e.extconfig FROM pg_class AS c, pg_extension AS e
 WHERE c.oid = 'corvanta_udf.functions'::regclass AND e.extname = 'corvanta_udf';
SELECT count(*) AS event_triggers FROM pg_event_trigger;
-- A moved function is what create_function makes now.
SELECT corvanta_udf.create_function('aaa.fresh', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT replace(pg_get_functiondef('aaa.fresh(text)'::regprocedure), 'fresh', 'shout')
       = pg_get_functiondef('aaa.shout(text)'::regprocedure) AS same_definition;
-- create_function replaces a moved function, keeping its oid.
SELECT corvanta_udf.create_function('aaa.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT count(*) AS kept FROM made_by_1_2 JOIN pg_proc USING (oid);
-- A new session finds the functions by their bodies.
\c update_test
SELECT aaa.shout('new session'), day_name('2000-01-01');
SET enable_seqscan = off;
SELECT id FROM aaa.items WHERE aaa.shout(list_at(list, 0, ',')) = 'A1999';
RESET enable_seqscan;
-- At 1.3 with this module, a signature that disagrees with the library's
-- manifest is refused by the language's validator.
\set VERBOSITY terse
SELECT corvanta_udf.create_function('aaa.wrong', :'upper_udf', 'upper_ascii', 'string(int32)');
\set VERBOSITY default
-- On to 1.4: the functions stay; create_function takes the signature the
-- library declares, replacing a moved function in place, and
-- create_functions makes every function it declares.
SELECT 'aaa.shout(text)'::regprocedure::oid AS shout_oid \gset
ALTER EXTENSION corvanta_udf UPDATE TO '1.4';
SELECT extversion FROM pg_extension WHERE extname = 'corvanta_udf';
SELECT corvanta_udf.create_function('aaa.shout', :'upper_udf', 'upper_ascii');
SELECT 'aaa.shout(text)'::regprocedure::oid = :shout_oid AS kept;
SELECT aaa.shout('after 1.4'), day_name('2000-01-01');
SELECT corvanta_udf.create_functions('aaa', :'upper_udf');
DROP EXTENSION corvanta_udf;
DROP EXTENSION corvanta_udf CASCADE;
\c postgres
DROP DATABASE update_test;
