-- SPDX-License-Identifier: Apache-2.0
-- The remote side of the cross-server test: two tables that the other
-- server sees as the partitions of one.
CREATE TABLE rows_low AS
  SELECT i AS id, 'k' || (i % 5) || ',' || i AS v FROM generate_series(1, 5000) AS i;
CREATE TABLE rows_high AS
  SELECT i AS id, 'k' || (i % 5) || ',' || i AS v FROM generate_series(5001, 10000) AS i;
SELECT md5(string_agg(list_at(v, 1, ','), '|' ORDER BY id)) AS remote_hash
  FROM (SELECT * FROM rows_low UNION ALL SELECT * FROM rows_high) AS r
  WHERE list_at(v, 0, ',') = 'k3';
