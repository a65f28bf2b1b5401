-- SPDX-License-Identifier: Apache-2.0
-- The same rows from parallel workers as from one process.
CREATE TABLE p AS
  SELECT i AS id, 'k' || (i % 7) || ',' || i || ',t' AS v FROM generate_series(1, 100000) AS i;
ANALYZE p;
SELECT corvanta_udf.create_function('upper_ascii', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT md5(string_agg(list_at(v, 1, ',') || upper_ascii(v), '|' ORDER BY id)) AS serial FROM p \gset
SET force_parallel_mode = on;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 2;
SET parallel_leader_participation = off;
EXPLAIN (VERBOSE, COSTS OFF)
  SELECT id, list_at(v, 1, ',') || upper_ascii(v) FROM p WHERE list_at(v, 0, ',') <> 'x';
SELECT md5(string_agg(x, '|' ORDER BY id)) = :'serial' AS same_rows
  FROM (SELECT id, list_at(v, 1, ',') || upper_ascii(v) AS x FROM p
        WHERE list_at(v, 0, ',') <> 'x') AS s;
