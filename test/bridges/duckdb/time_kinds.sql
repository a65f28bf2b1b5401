-- SPDX-License-Identifier: Apache-2.0
-- The timestamp and date kinds, alone and among the others; then time
-- values at and past the ends of what a UDF's Timestamp and Date hold.
LOAD '@extension';
SELECT corvanta_load('@time_udf', 'describe_timestamp', 'string(timestamp)');
SELECT corvanta_load('@time_udf', 'describe_date', 'string(date)');
SELECT corvanta_load('@time_udf', 'describe_mixed', 'string(date, int32, timestamp, string, int64)');
-- Every kind: integers, timestamps (microseconds since 1970, UTC) and dates.
SELECT describe_timestamp(TIMESTAMP '1970-01-01 00:00:00'), describe_timestamp(TIMESTAMP '2024-02-29 12:34:56.789012'), describe_timestamp(NULL);
SELECT describe_date(DATE '1970-01-01'), describe_date(DATE '0001-01-01'), describe_date(DATE '9999-12-31'), describe_date(NULL);
SELECT describe_mixed(DATE '2000-02-29', -7, TIMESTAMP '2000-02-29 00:00:00', 'abc', 9000000000);
SELECT describe_mixed(NULL, 0, NULL, NULL::VARCHAR, -1), describe_mixed(DATE '1970-01-01', NULL, NULL, '', 0), describe_mixed(NULL, 0, NULL, '', NULL);
-- With NULL alone for every string, DuckDB's overload resolution picks the
-- BLOB overload.
SELECT describe_mixed(NULL, 0, NULL, NULL, -1);
SELECT describe_mixed(d, n, t, s, m) FROM (VALUES (DATE '2000-02-29', 1, TIMESTAMP '1970-01-01 00:00:01', 'x', 2), (NULL, 1, NULL, NULL, 2), (DATE '2000-02-29', NULL, NULL, 'x', 2)) v(d, n, t, s, m);
-- Values outside what a Timestamp or Date holds are errors naming the
-- argument.
SELECT describe_timestamp(TIMESTAMP '1969-12-31 23:59:59');
SELECT describe_date(DATE '0001-01-01' - 1);
SELECT describe_date(DATE '9999-12-31' + 1);
SELECT describe_mixed(NULL, 2147483648, NULL, NULL, 1);
-- Time values at and past the ends of what a UDF's Timestamp (1970-01-01
-- 00:00:00 on) and Date (0001-01-01 to 9999-12-31) hold, from every DuckDB
-- type that reaches them. An infinity is refused by name, any other value
-- outside as its time; nothing is clamped.
-- TIMESTAMP: its infinities, the microsecond before 1970, 1970 itself, the
-- latest and the earliest instant DuckDB holds.
SELECT describe_timestamp('infinity'::TIMESTAMP);
SELECT describe_timestamp('-infinity'::TIMESTAMP);
SELECT describe_timestamp(TIMESTAMP '1969-12-31 23:59:59.999999');
SELECT describe_timestamp(TIMESTAMP '1970-01-01 00:00:00'), describe_timestamp(TIMESTAMP '294247-01-10 04:00:54.775806');
SELECT describe_timestamp(TIMESTAMP '290309-12-22 (BC) 00:00:00');
SELECT describe_timestamp(TIMESTAMP '0044-03-15 (BC) 12:00:00.5');
-- Text DuckDB casts to TIMESTAMP on the way in.
SELECT describe_timestamp('infinity');
-- TIMESTAMP_S, TIMESTAMP_MS and TIMESTAMP_NS, which DuckDB casts to
-- TIMESTAMP (its infinities to TIMESTAMP's): the same ends in each unit.
SELECT describe_timestamp('infinity'::TIMESTAMP_S);
SELECT describe_timestamp('-infinity'::TIMESTAMP_S);
SELECT describe_timestamp(TIMESTAMP_S '1969-12-31 23:59:59');
SELECT describe_timestamp(TIMESTAMP_S '1970-01-01 00:00:00'), describe_timestamp(TIMESTAMP_S '294247-01-10 04:00:54');
SELECT describe_timestamp('infinity'::TIMESTAMP_MS);
SELECT describe_timestamp('-infinity'::TIMESTAMP_MS);
SELECT describe_timestamp(TIMESTAMP_MS '1969-12-31 23:59:59.999');
SELECT describe_timestamp(TIMESTAMP_MS '1970-01-01 00:00:00'), describe_timestamp(TIMESTAMP_MS '294247-01-10 04:00:54.775');
SELECT describe_timestamp('infinity'::TIMESTAMP_NS);
SELECT describe_timestamp('-infinity'::TIMESTAMP_NS);
SELECT describe_timestamp(TIMESTAMP_NS '1969-12-31 23:59:59.999999');
SELECT describe_timestamp(TIMESTAMP_NS '1970-01-01 00:00:00'), describe_timestamp(TIMESTAMP_NS '2262-04-11 23:47:16.854775806');
-- DuckDB's cast to microseconds rounds toward zero, so less than a
-- microsecond before 1970 arrives as 1970-01-01 00:00:00 (as
-- CAST(... AS TIMESTAMP) gives it).
SELECT describe_timestamp(TIMESTAMP_NS '1969-12-31 23:59:59.999999999'), CAST(TIMESTAMP_NS '1969-12-31 23:59:59.999999999' AS TIMESTAMP);
-- A DATE given for a timestamp is cast to its midnight, infinities to
-- TIMESTAMP's.
SELECT describe_timestamp('infinity'::DATE);
SELECT describe_timestamp('-infinity'::DATE);
SELECT describe_timestamp(DATE '1969-12-31');
SELECT describe_timestamp(DATE '1970-01-01');
-- TIMESTAMP WITH TIME ZONE has no implicit cast to TIMESTAMP: an explicit
-- one (in the session's time zone) reaches the same checks.
SELECT describe_timestamp(TIMESTAMPTZ '2000-01-01 00:00:00+00');
SELECT describe_timestamp('infinity'::TIMESTAMPTZ::TIMESTAMP);
-- DATE: its infinities, the day before 0001-01-01 (1 BC), both ends, the day
-- after 9999-12-31, the latest day DuckDB holds.
SELECT describe_date('infinity'::DATE);
SELECT describe_date('-infinity'::DATE);
SELECT describe_date(DATE '0001-12-31 (BC)');
SELECT describe_date(DATE '0001-01-01'), describe_date(DATE '9999-12-31');
SELECT describe_date(DATE '10000-01-01');
SELECT describe_date(DATE '5881580-07-10');
SELECT describe_date('infinity');
-- Among other arguments, and in a column: the error names the argument, and
-- the row before it has no say.
SELECT describe_mixed(DATE '2000-02-29', 1, 'infinity'::TIMESTAMP, 'x', 2);
SELECT describe_mixed('-infinity'::DATE, 1, TIMESTAMP '2000-02-29 00:00:00', 'x', 2);
SELECT describe_timestamp(t) FROM (VALUES (TIMESTAMP '2000-01-01 00:00:00'), ('infinity'::TIMESTAMP)) v(t);
SELECT describe_date(d) FROM (VALUES (DATE '2000-01-01'), (NULL), ('-infinity'::DATE)) v(d);
