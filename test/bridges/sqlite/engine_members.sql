-- SPDX-License-Identifier: Apache-2.0
-- UDFs that use the members only the engine defines (local StringRefs, a
-- scratch pool, Date and Timestamp members): the extension provides them.
.mode quote
SELECT corvanta_load(@engine_members_udf, 'describe_ref', 'string(string)');
SELECT corvanta_load(@engine_members_udf, 'days_in_month', 'string(date)');
SELECT corvanta_load(@engine_members_udf, 'later_by', 'string(timestamp, int64)');
SELECT describe_ref('a"b' || char(9) || 'cd'), describe_ref(''), describe_ref(NULL);
SELECT describe_ref(CAST(X'6100FF62' AS BLOB));
SELECT days_in_month('2024-02-29'), days_in_month('2023-02-01'), days_in_month('1900-02-10'),
       days_in_month('2000-02-10'), days_in_month('2024-04-30'), days_in_month(NULL);
SELECT later_by(5, 7), later_by(5, -7), later_by(9223372036854775807, 1), later_by(NULL, 1);
-- 0 bytes at a null data pointer is an empty value, not NULL.
SELECT corvanta_load(@engine_members_udf, 'empty_at_null', 'string(string)');
SELECT empty_at_null('x'), empty_at_null('x') IS NULL, length(empty_at_null('x')), empty_at_null(NULL);
