-- SPDX-License-Identifier: Apache-2.0
-- A table whose partitions live on another server, through postgres_fdw.
CREATE EXTENSION corvanta_udf;
CREATE EXTENSION postgres_fdw;
CREATE SERVER remote FOREIGN DATA WRAPPER postgres_fdw
  OPTIONS (host :'remote_socket', port :'remote_port', dbname 'postgres',
           extensions 'corvanta_udf');
CREATE USER MAPPING FOR CURRENT_USER SERVER remote OPTIONS (user 'postgres');
CREATE TABLE rows (id int, v text) PARTITION BY RANGE (id);
CREATE FOREIGN TABLE rows_low PARTITION OF rows FOR VALUES FROM (1) TO (5001)
  SERVER remote OPTIONS (table_name 'rows_low');
CREATE FOREIGN TABLE rows_high PARTITION OF rows FOR VALUES FROM (5001) TO (10001)
  SERVER remote OPTIONS (table_name 'rows_high');
-- list_at belongs to an extension the remote server has: it is shipped.
EXPLAIN (VERBOSE, COSTS OFF)
  SELECT id, list_at(v, 1, ',') FROM rows WHERE list_at(v, 0, ',') = 'k3';
-- The same hash as the remote server computes on its own tables.
SELECT md5(string_agg(x, '|' ORDER BY id)) AS hash
  FROM (SELECT id, list_at(v, 1, ',') AS x FROM rows WHERE list_at(v, 0, ',') = 'k3') AS s;
