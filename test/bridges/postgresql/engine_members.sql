-- SPDX-License-Identifier: Apache-2.0
-- UDFs that use the members only the engine defines (local StringRefs, a
-- scratch pool, Date and Timestamp members): the module provides them.
\pset null '(null)'
SELECT corvanta_udf.create_function('describe_ref', :'engine_members_udf', 'describe_ref', 'string(string)');
SELECT corvanta_udf.create_function('days_in_month', :'engine_members_udf', 'days_in_month', 'string(date)');
SELECT corvanta_udf.create_function('later_by', :'engine_members_udf', 'later_by', 'string(timestamp, int64)');
SELECT describe_ref(E'a"b\tcd'), describe_ref(''), describe_ref(NULL::text);
SELECT describe_ref('\x6100ff62'::bytea);
SELECT days_in_month('2024-02-29'), days_in_month('2023-02-01'), days_in_month('1900-02-10'),
       days_in_month('2000-02-10'), days_in_month('2024-04-30'), days_in_month(NULL);
SELECT later_by('1970-01-01 00:00:00.000005', 7), later_by('1970-01-01 00:00:00.000005', -7),
       later_by('294247-01-10 04:00:54.775807', 1), later_by(NULL, 1);
-- 0 bytes at a null data pointer is an empty value, not NULL.
SELECT corvanta_udf.create_function('empty_at_null', :'engine_members_udf', 'empty_at_null', 'string(string)');
SELECT empty_at_null('x') = '' AS empty, empty_at_null('x') IS NULL AS is_null,
       length(empty_at_null('x')), empty_at_null('\x78'::bytea) = '\x'::bytea AS empty_bytea,
       empty_at_null(NULL::text) = '' AS empty_for_null;
