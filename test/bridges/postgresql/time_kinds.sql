-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
SET DateStyle = 'ISO, YMD';
SELECT corvanta_udf.create_function('describe_timestamp', :'time_udf', 'describe_timestamp', 'string(timestamp)');
SELECT corvanta_udf.create_function('describe_date', :'time_udf', 'describe_date', 'string(date)');
SELECT corvanta_udf.create_function('describe_mixed', :'time_udf', 'describe_mixed',
                                    'string(date, int32, timestamp, string, int64)');
-- timestamp is timestamp without time zone, date is date.
SELECT fn, signature FROM corvanta_udf.functions WHERE symbol IN ('describe_timestamp', 'describe_date', 'describe_mixed') ORDER BY fn::text;
-- A timestamp reaches the UDF as microseconds since 1970-01-01 00:00:00,
-- its wall-clock fields read as UTC: the epoch, the last microsecond before
-- 2000 (PostgreSQL's own epoch), the first second past 2^31 seconds (2038),
-- a leap day, the largest. NULL is a null pointer, which the UDF answers
-- with no value.
SELECT describe_timestamp('1970-01-01 00:00:00');
SELECT describe_timestamp('1999-12-31 23:59:59.999999');
SELECT describe_timestamp('2000-01-01 00:00:00');
SELECT describe_timestamp('2038-01-19 03:14:08');
SELECT describe_timestamp('2024-02-29 12:34:56.789012');
SELECT describe_timestamp('294247-01-10 04:00:54.775807');
SELECT describe_timestamp(NULL);
-- The time zone plays no part.
SET TimeZone = 'Asia/Kolkata';
SELECT describe_timestamp('2024-02-29 12:34:56.789012');
RESET TimeZone;
-- In agreement with the server's own reading, at steps that hit every
-- microsecond digit, from 1970 to 2100.
SELECT count(*) AS timestamps,
       count(*) FILTER (WHERE describe_timestamp(t) IS DISTINCT FROM
                        (extract(epoch FROM t) * 1000000)::bigint || ' ' ||
                        to_char(t, 'YYYY-MM-DD HH24:MI:SS.US')) AS differ
  FROM generate_series(timestamp '1970-01-01', '2100-01-01',
                       interval '7 hours 13 minutes 17.123457 seconds') AS t;
-- Before 1970, past the largest, infinite: errors naming the argument.
SELECT describe_timestamp('1969-12-31 23:59:59.999999');
SELECT describe_timestamp('294247-01-10 04:00:54.775808');
SELECT describe_timestamp('294276-12-31 23:59:59.999999');
SELECT describe_timestamp('4714-11-24 00:00:00 BC');
SELECT describe_timestamp('infinity');
SELECT describe_timestamp('-infinity');
-- A date reaches the UDF packed as year * 10000 + month * 100 + day.
SELECT describe_date('1970-01-01'), describe_date('1969-12-31'), describe_date('1999-12-31'),
       describe_date('2000-01-01'), describe_date('2038-01-20');
SELECT describe_date('2024-02-29'), describe_date('2000-02-29'), describe_date('1900-03-01');
SELECT describe_date('0001-01-01'), describe_date('9999-12-31'), describe_date(NULL);
-- In agreement with the server's calendar on every day from 1600 to 2400
-- and on every 997th day of the whole range.
SELECT count(*) AS days,
       count(*) FILTER (WHERE describe_date(d::date) IS DISTINCT FROM
                        to_char(d, 'YYYYMMDD')::integer::text) AS differ
  FROM generate_series(date '1600-01-01', date '2400-12-31', interval '1 day') AS d;
SELECT count(*) AS days,
       count(*) FILTER (WHERE describe_date(d::date) IS DISTINCT FROM
                        to_char(d, 'YYYYMMDD')::integer::text) AS differ
  FROM generate_series(date '0001-01-01', date '9999-12-31', interval '997 days') AS d;
-- Outside the years 1 to 9999, infinite: errors naming the argument.
SELECT describe_date('0001-12-31 BC');
SELECT describe_date('10000-01-01');
SELECT describe_date('5874897-12-31');
SELECT describe_date('4714-11-24 BC');
SELECT describe_date('infinity');
SELECT describe_date('-infinity');
-- The bounds in the message follow DateStyle.
SET DateStyle = 'German';
SELECT describe_date('10000-01-01');
SET DateStyle = 'ISO, YMD';
-- Every kind in one call, each at its place, in both forms; a NULL date,
-- timestamp or string is a null pointer, a NULL integer gives NULL without
-- a call.
SELECT describe_mixed('2000-02-29', -7, '2000-02-29 00:00:00', 'abc', 9000000000);
SELECT describe_mixed('9999-12-31', 1, '1970-01-01', '\x616263'::bytea, 2);
SELECT describe_mixed(NULL, 0, NULL, NULL::text, -1), describe_mixed('1970-01-01', 0, '1970-01-01', '', 0);
SELECT describe_mixed('1970-01-01', NULL, '1970-01-01', 'x', 0), describe_mixed('1970-01-01', 0, '1970-01-01', 'x', NULL);
-- A database whose extension is still 1.0: its create_function made any
-- kind it did not know a bigint. A call of such a function is refused before
-- the UDF runs; once the extension is updated, create_function makes the
-- right one.
CREATE DATABASE time_kinds_test;
\c time_kinds_test
\pset null '(null)'
CREATE EXTENSION corvanta_udf VERSION '1.0';
SELECT corvanta_udf.create_function('old_date', :'time_udf', 'describe_date', 'string(date)');
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
SELECT old_date(20240229);
ALTER EXTENSION corvanta_udf UPDATE TO '1.1';
SELECT corvanta_udf.create_function('old_date', :'time_udf', 'describe_date', 'string(date)');
SELECT fn FROM corvanta_udf.functions ORDER BY fn::text;
SELECT old_date(date '2024-02-29');
\c postgres
DROP DATABASE time_kinds_test;
