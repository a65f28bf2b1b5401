-- SPDX-License-Identifier: Apache-2.0
-- A coordinator and two shards: rows partitioned over postgres_fdw foreign
-- tables, whose WHERE clauses with list_at and with the example extension's
-- upper_ascii are shipped to the shards. Each shard shows its libraries in
-- the view shard_libraries, which the coordinator reads as foreign tables.
\pset null '(null)'
\set SHOW_CONTEXT never
\set rows 'SELECT i AS id, CASE i % 8 WHEN 0 THEN NULL WHEN 1 THEN '''' WHEN 2 THEN ''a,,c'' WHEN 3 THEN ''solo'' WHEN 4 THEN ''ä,ö,ü'' WHEN 5 THEN ''k'' || (i % 3) || '',k042'' ELSE ''x,k'' || (i % 5) || '',z'' END AS v, CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN ''\\x''::bytea WHEN 2 THEN ''\\x61006200''::bytea ELSE (''\\x'' || lpad(to_hex(i % 256), 2, ''0'') || ''00ff'')::bytea END AS b FROM generate_series'
\c postgres postgres :socket :shard_a_port
CREATE EXTENSION upper_udf CASCADE;
CREATE TABLE rows_a AS :rows (1, 2000) AS i;
CREATE VIEW shard_libraries AS
  SELECT current_setting('port') AS port, l.fn::text AS fn, l.library, l.resolved,
         l.build_id, l.loaded, l.loaded_build_id, l.current, l.problem
    FROM corvanta_udf.libraries() AS l;
\c postgres postgres :socket :shard_b_port
CREATE EXTENSION upper_udf CASCADE;
CREATE TABLE rows_b AS :rows (2001, 4000) AS i;
CREATE VIEW shard_libraries AS
  SELECT current_setting('port') AS port, l.fn::text AS fn, l.library, l.resolved,
         l.build_id, l.loaded, l.loaded_build_id, l.current, l.problem
    FROM corvanta_udf.libraries() AS l;
-- Shard b is configured with another list_at library for the coordinator's
-- connections.
ALTER ROLE postgres IN DATABASE postgres SET corvanta_udf.list_at_library = :'decoy_udf';
\c postgres postgres :socket :coordinator_port
CREATE EXTENSION upper_udf CASCADE;
CREATE EXTENSION postgres_fdw;
CREATE TABLE local_rows AS :rows (1, 4000) AS i;
CREATE SERVER shard_a FOREIGN DATA WRAPPER postgres_fdw
  OPTIONS (host :'socket', port :'shard_a_port', dbname 'postgres',
           extensions 'corvanta_udf, upper_udf');
CREATE SERVER shard_b FOREIGN DATA WRAPPER postgres_fdw
  OPTIONS (host :'socket', port :'shard_b_port', dbname 'postgres',
           extensions 'corvanta_udf, upper_udf');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard_a OPTIONS (user 'postgres');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard_b OPTIONS (user 'postgres');
CREATE TABLE rows (id int, v text, b bytea) PARTITION BY RANGE (id);
CREATE FOREIGN TABLE rows_a PARTITION OF rows FOR VALUES FROM (1) TO (2001)
  SERVER shard_a OPTIONS (table_name 'rows_a');
CREATE FOREIGN TABLE rows_b PARTITION OF rows FOR VALUES FROM (2001) TO (4001)
  SERVER shard_b OPTIONS (table_name 'rows_b');
CREATE FOREIGN TABLE libraries_a (port text, fn text, library text, resolved text,
    build_id text, loaded bool, loaded_build_id text, current bool, problem text)
  SERVER shard_a OPTIONS (table_name 'shard_libraries');
CREATE FOREIGN TABLE libraries_b (port text, fn text, library text, resolved text,
    build_id text, loaded bool, loaded_build_id text, current bool, problem text)
  SERVER shard_b OPTIONS (table_name 'shard_libraries');
CREATE VIEW shard_libraries AS
  SELECT * FROM libraries_a UNION ALL SELECT * FROM libraries_b;
-- Each WHERE clause, on the partitioned table (shipped) and on the local
-- copy of its rows: how many rows it keeps, and whether both keep the same.
CREATE FUNCTION compare(tested text, OUT clause text, OUT kept bigint, OUT same bool)
  LANGUAGE plpgsql AS $$
DECLARE
  remote text;
  local text;
BEGIN
  EXECUTE format('SELECT count(*), string_agg(id::text, %L ORDER BY id) FROM rows WHERE %s', ',', tested)
    INTO kept, remote;
  EXECUTE format('SELECT string_agg(id::text, %L ORDER BY id) FROM local_rows WHERE %s', ',', tested)
    INTO local;
  clause := tested;
  same := remote IS NOT DISTINCT FROM local;
END
$$;
CREATE TABLE clauses (clause text);
INSERT INTO clauses VALUES
  ($$list_at(v, 1, ',') = 'k042'$$),
  ($$list_at(v, 0, ',') = 'k2'$$),
  ($$list_at(v, 1, ',') IS NULL$$),
  ($$list_at(v, 1, ',') = ''$$),
  ($$list_at(v, 2, ',') = 'ü'$$),
  ($$list_at(v, 1, ',') = 'k3'$$),
  ($$list_at(b, 1, '\x00'::bytea) = '\x62'::bytea$$),
  ($$list_at(b, 0, '\x00'::bytea) = '\x'::bytea$$),
  ($$list_at(b, 1, '\x00'::bytea) IS NULL$$),
  ($$upper_ascii(v) = 'ä,ö,ü'$$),
  ($$upper_ascii(v) = 'X,K2,Z'$$),
  ($$upper_ascii(v) IS NULL$$),
  ($$upper_ascii(v) = ''$$),
  ($$upper_ascii(b) = '\x41004200'::bytea$$);
-- Both list_at and upper_ascii are in the Remote SQL.
EXPLAIN (VERBOSE, COSTS OFF)
  SELECT id FROM rows WHERE list_at(v, 1, ',') = 'k042' AND upper_ascii(v) <> '';
EXPLAIN (VERBOSE, COSTS OFF)
  SELECT id FROM rows WHERE list_at(b, 1, '\x00'::bytea) = '\x62'::bytea AND upper_ascii(b) IS NOT NULL;
-- Configured apart, the shards answer apart, without an error; the
-- coordinator sees it: one list_at library on shard a, another on shard b.
SELECT c.* FROM clauses, compare(clauses.clause) AS c WHERE clauses.clause LIKE 'list_at(v, 1%';
\pset format unaligned
SELECT port, fn, library FROM shard_libraries WHERE fn LIKE '%.list_at(text%' ORDER BY port;
\pset format aligned
SELECT count(DISTINCT build_id) AS list_at_builds, count(DISTINCT resolved) AS list_at_files
  FROM shard_libraries WHERE fn LIKE '%.list_at(%';
-- The pin: shard b refuses a list_at library that is not the build shard a
-- runs, and the query fails instead of answering apart.
SELECT build_id AS pin FROM libraries_a WHERE fn LIKE '%.list_at(text%' \gset
\c postgres postgres :socket :shard_b_port
ALTER ROLE postgres IN DATABASE postgres SET corvanta_udf.list_at_build_id = :'pin';
\c postgres postgres :socket :coordinator_port
SELECT postgres_fdw_disconnect_all();
DO $$
BEGIN
  PERFORM count(*) FROM rows WHERE list_at(v, 1, ',') = 'k042';
EXCEPTION WHEN OTHERS THEN
  RAISE NOTICE '%', regexp_replace(SQLERRM, '[0-9a-f]{40}', 'B', 'g');
END
$$;
-- Configured alike (shard b's setting dropped, the pin kept): every shipped
-- clause keeps the rows the local one keeps.
\c postgres postgres :socket :shard_b_port
ALTER ROLE postgres IN DATABASE postgres RESET corvanta_udf.list_at_library;
\c postgres postgres :socket :coordinator_port
SELECT postgres_fdw_disconnect_all();
SELECT c.* FROM clauses, compare(clauses.clause) AS c;
SELECT count(DISTINCT build_id) AS list_at_builds, count(DISTINCT resolved) AS list_at_files,
       bool_and(loaded AND current) AS loaded_and_current
  FROM shard_libraries WHERE fn LIKE '%.list_at(%';
SELECT fn, count(*) AS shards, count(DISTINCT build_id) AS builds, bool_and(problem IS NULL) AS no_problem
  FROM shard_libraries GROUP BY fn ORDER BY fn;
