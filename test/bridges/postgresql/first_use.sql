-- SPDX-License-Identifier: Apache-2.0
-- A session whose first list_at runs inside a parallel operation still calls
-- the library the setting names. A decoy list_at ("decoy" for every row)
-- sits at the built-in default path, so any other library shows in the
-- counts. Each part starts a fresh session (\c), in which the module is not
-- yet loaded.
CREATE TABLE first_use AS
  SELECT i, 'a,' || (i % 10) || ',z' AS v FROM generate_series(1, 100000) AS i;
ALTER TABLE first_use SET (parallel_workers = 2);
ANALYZE first_use;
CREATE FUNCTION second_field(t text) RETURNS text LANGUAGE plpgsql
  IMMUTABLE PARALLEL SAFE AS $$ BEGIN RETURN list_at(t, 1, ','); END $$;
CREATE ROLE first_user LOGIN;
GRANT SELECT ON first_use TO first_user;
\c
-- A parallel CREATE INDEX: the leader and a worker load the module there.
SET max_parallel_maintenance_workers = 2;
SET min_parallel_table_scan_size = 0;
SET client_min_messages = debug1;
CREATE INDEX first_use_second ON first_use ((list_at(v, 1, ',')));
RESET client_min_messages;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM first_use WHERE list_at(v, 1, ',') = '3';
SELECT count(*) AS by_index FROM first_use WHERE list_at(v, 1, ',') = '3';
RESET enable_seqscan;
SET enable_indexscan = off;
SELECT count(*) AS by_scan FROM first_use WHERE list_at(v, 1, ',') = '3';
\c
-- A parallel-safe plpgsql wrapper run by workers alone.
SET force_parallel_mode = on;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET parallel_leader_participation = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM first_use WHERE second_field(v) = '3';
SELECT count(*) AS in_workers FROM first_use WHERE second_field(v) = '3';
RESET force_parallel_mode;
SELECT second_field('x,in the leader,z');
\c
-- A role that may not set the library sets it before the module is loaded:
-- the workers refuse it; the leader, which can check it, ignores it.
SET ROLE first_user;
SET corvanta_udf.list_at_library = '/tmp/libother.so';
SET force_parallel_mode = on;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET parallel_leader_participation = off;
SELECT count(*) FROM first_use WHERE second_field(v) = '3';
RESET force_parallel_mode;
SELECT second_field('x,in the leader,z');
RESET ROLE;
-- The same role sets it in the connection's options, which replace the
-- configuration file's value for the session: PostgreSQL drops the value and
-- only the built-in default would be left, so list_at refuses.
\c -reuse-previous=on "dbname=postgres user=first_user options='-c corvanta_udf.list_at_library=/tmp/libother.so'"
SELECT list_at('x,y', 1, ',');
-- A superuser gives an empty library there: the check refuses it while the
-- module defines the setting, and list_at says so rather than calling the
-- default library or searching the server program.
\c -reuse-previous=on "dbname=postgres user=postgres options='-c corvanta_udf.list_at_library='"
SELECT list_at('x,y', 1, ',');
\c -reuse-previous=on "dbname=postgres user=postgres options="
-- A build-id pin set before the module is loaded holds in the workers that
-- load it, and in the leader (the error without the library's path and
-- build-id, which would set the output's width).
CREATE FUNCTION pin_error(query text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  context text;
BEGIN
  EXECUTE query;
  RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS context = PG_EXCEPTION_CONTEXT;
  RETURN regexp_replace(replace(SQLERRM, current_setting('corvanta_udf.list_at_library'), 'LIB'),
                        'build-id [0-9a-f]{40}', 'build-id B')
    || CASE WHEN context LIKE '%parallel worker%' THEN ' (in a parallel worker)' ELSE '' END;
END
$$;
\c
SET corvanta_udf.list_at_build_id = '00';
SET force_parallel_mode = on;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET parallel_leader_participation = off;
SELECT pin_error($$SELECT count(*) FROM first_use WHERE second_field(v) = '3'$$);
RESET force_parallel_mode;
SELECT pin_error($$SELECT second_field('x,in the leader,z')$$);
DROP TABLE first_use;
DROP FUNCTION second_field(text);
DROP ROLE first_user;
