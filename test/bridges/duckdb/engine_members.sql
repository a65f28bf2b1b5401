-- SPDX-License-Identifier: Apache-2.0
-- UDFs that use the members only the engine defines (local StringRefs, a
-- scratch pool, Date and Timestamp members): the extension provides them,
-- though DuckDB opens it with RTLD_LOCAL.
LOAD '@extension';
SELECT corvanta_load('@engine_members_udf', 'describe_ref', 'string(string)');
SELECT corvanta_load('@engine_members_udf', 'days_in_month', 'string(date)');
SELECT corvanta_load('@engine_members_udf', 'later_by', 'string(timestamp, int64)');
SELECT describe_ref('a"b' || chr(9) || 'cd'), describe_ref(''), describe_ref(NULL::VARCHAR);
SELECT describe_ref('a\x00\xFFb'::BLOB);
SELECT days_in_month(DATE '2024-02-29'), days_in_month(DATE '2023-02-01'), days_in_month(DATE '1900-02-10'),
       days_in_month(DATE '2000-02-10'), days_in_month(DATE '2024-04-30'), days_in_month(NULL);
SELECT later_by(TIMESTAMP '1970-01-01 00:00:00.000005', 7), later_by(TIMESTAMP '1970-01-01 00:00:00.000005', -7),
       later_by(TIMESTAMP '294247-01-10 04:00:54.775806', 2), later_by(NULL, 1);
-- 0 bytes at a null data pointer is an empty value, not NULL.
SELECT corvanta_load('@engine_members_udf', 'empty_at_null', 'string(string)');
SELECT empty_at_null('x'), empty_at_null('x') IS NULL, length(empty_at_null('x')), empty_at_null(NULL::VARCHAR);
