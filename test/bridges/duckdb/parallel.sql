-- SPDX-License-Identifier: Apache-2.0
LOAD '@extension';
-- A table of 1M rows, many row groups, so that DuckDB splits the scan
-- between threads; each thread calls the UDF with its own pool.
CREATE TABLE rows AS SELECT i, printf('%09d,%09d,%09d,%06d', i, i * 7, i * 13, i % 1000) AS v, repeat('w', (i % 50)::INTEGER) || '::' || i AS w FROM range(1000000) r(i);
SET threads = 1;
CREATE TABLE one AS SELECT i, list_at(v, (i % 5)::INTEGER, ','), list_at(w, 1, '::'), list_at(v::BLOB, 2, ','::BLOB) FROM rows;
SET threads = 4;
CREATE TABLE four AS SELECT i, list_at(v, (i % 5)::INTEGER, ','), list_at(w, 1, '::'), list_at(v::BLOB, 2, ','::BLOB) FROM rows;
-- The same rows on one thread and on four, and each as split_part finds it.
SELECT count(*) FROM one;
SELECT count(*) FROM (SELECT * FROM one EXCEPT ALL SELECT * FROM four);
SELECT count(*) FROM (SELECT * FROM four EXCEPT ALL SELECT * FROM one);
SELECT count(*) FILTER (WHERE list_at(v, (i % 5)::INTEGER, ',') IS DISTINCT FROM CASE WHEN i % 5 < 4 THEN split_part(v, ',', (i % 5 + 1)::INTEGER) END), count(*) FILTER (WHERE list_at(w, 1, '::') IS DISTINCT FROM i::VARCHAR) FROM rows;
