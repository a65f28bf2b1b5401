-- SPDX-License-Identifier: Apache-2.0
.mode quote
SELECT corvanta_load(@time_udf, 'describe_timestamp', 'string(timestamp)');
SELECT corvanta_load(@time_udf, 'describe_date', 'string(date)');
SELECT corvanta_load(@time_udf, 'describe_mixed', 'string(date, int32, timestamp, string, int64)');
-- A timestamp is an integer of microseconds since 1970-01-01 00:00:00 UTC:
-- the epoch, the last microsecond before 2000, the first second past 2^31
-- seconds (2038), a leap day, the largest; NULL is a null pointer, which
-- the UDF answers with no value.
SELECT describe_timestamp(0);
SELECT describe_timestamp(unixepoch('2000-01-01') * 1000000 - 1);
SELECT describe_timestamp(unixepoch('2038-01-19 03:14:08') * 1000000);
SELECT describe_timestamp(unixepoch('2024-02-29 12:34:56') * 1000000 + 789012);
SELECT describe_timestamp(9223372036854775807);
SELECT describe_timestamp(NULL);
-- As for the integer kinds, text that reads as a number and a whole real
-- convert.
SELECT describe_timestamp('86400000000'), describe_timestamp(1.5e6);
-- Before 1970, or no integer: errors naming the argument.
SELECT describe_timestamp(-1);
SELECT describe_timestamp(-9223372036854775808);
SELECT describe_timestamp(9223372036854775808);
SELECT describe_timestamp(1.5);
SELECT describe_timestamp('2024-02-29 00:00:00');
SELECT describe_timestamp(x'00');
-- A date is an integer of days since 1970-01-01, or text YYYY-MM-DD; the UDF
-- gets the packed year * 10000 + month * 100 + day.
SELECT describe_date(0), describe_date(-1), describe_date(10957);
SELECT describe_date(-719162), describe_date(2932896);
SELECT describe_date('2024-02-29'), describe_date('2000-02-29'), describe_date('1969-12-31');
SELECT describe_date('0001-01-01'), describe_date('9999-12-31'), describe_date('2038-01-20');
SELECT describe_date(NULL);
SELECT describe_date(CAST(unixepoch('2024-02-29') / 86400 AS INTEGER));
-- Both forms agree with SQLite's own calendar on every day from 1600 to
-- 2400 and on every 997th day of the whole range.
WITH RECURSIVE d(n) AS (SELECT -135140 UNION ALL SELECT n + 1 FROM d WHERE n < 156979)
SELECT count(*) AS days,
       sum(describe_date(n) IS NOT strftime('%Y%m%d', n * 86400, 'unixepoch') + 0) AS from_integer,
       sum(describe_date(date(n * 86400, 'unixepoch')) IS NOT describe_date(n)) AS from_text
  FROM d;
WITH RECURSIVE d(n) AS (SELECT -719162 UNION ALL SELECT n + 997 FROM d WHERE n + 997 <= 2932896)
SELECT count(*) AS days,
       sum(describe_date(n) IS NOT strftime('%Y%m%d', n * 86400, 'unixepoch') + 0) AS from_integer,
       sum(describe_date(date(n * 86400, 'unixepoch')) IS NOT describe_date(n)) AS from_text
  FROM d;
-- Outside 0001-01-01 to 9999-12-31, and text that is no such date: errors
-- naming the argument.
SELECT describe_date(-719163);
SELECT describe_date(2932897);
SELECT describe_date(-9223372036854775808);
SELECT describe_date('2023-02-29');
SELECT describe_date('1900-02-29');
SELECT describe_date('2024-04-31');
SELECT describe_date('2024-13-01');
SELECT describe_date('0000-12-31');
SELECT describe_date('10000-01-01');
SELECT describe_date('2024-2-29');
SELECT describe_date('2024-02-29 00:00:00');
SELECT describe_date('20240229');
SELECT describe_date('');
SELECT describe_date(printf('%.60c', '9'));
SELECT describe_date(1.5);
SELECT describe_date(x'323032342d30322d3239');
-- Every kind in one call, each at its place; a NULL date, timestamp or
-- string is a null pointer, a NULL integer gives NULL without a call.
SELECT describe_mixed('2000-02-29', -7, 951782400000000, 'abc', 9000000000);
SELECT describe_mixed(NULL, 0, NULL, NULL, -1);
SELECT describe_mixed(0, 0, 0, '', 0), describe_mixed(0, NULL, 0, '', 0), describe_mixed(0, 0, 0, '', NULL);
