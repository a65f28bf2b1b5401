-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
\set SHOW_CONTEXT never
-- The library's own extension (corvanta_add_postgresql_extension): its
-- functions are members, LANGUAGE corvanta functions naming the library.
CREATE EXTENSION upper_udf;
SELECT pg_describe_object(classid, objid, 0) AS member
  FROM pg_depend
 WHERE refobjid = (SELECT oid FROM pg_extension WHERE extname = 'upper_udf') AND deptype = 'e'
 ORDER BY 1;
\pset format unaligned
SELECT l.lanname, p.prosrc FROM pg_proc AS p JOIN pg_language AS l ON l.oid = p.prolang
 WHERE p.proname = 'upper_ascii' ORDER BY p.oid;
\pset format aligned
SELECT upper_ascii('Hello, world'), upper_ascii(NULL::text), upper_ascii('') = '' AS empty;
SELECT upper_ascii('\x610062'::bytea);
SELECT upper_ascii(list_at('x,y,z', 1, ','));
-- The same UDF made by create_function, under another name; an error names
-- the library as the variable.
SELECT corvanta_udf.create_function('upper_again', :'upper_udf', 'upper_ascii');
SELECT upper_again('Hello');
SELECT corvanta_udf.create_function('lower_ascii', :'upper_udf', 'lower_ascii');
-- The extension's functions go with it.
DROP EXTENSION upper_udf;
SELECT count(*) AS left_behind FROM pg_proc WHERE proname = 'upper_ascii';
