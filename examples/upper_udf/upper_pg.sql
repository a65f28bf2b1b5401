-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
\set SHOW_CONTEXT never
SELECT corvanta_udf.create_function('upper_ascii', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL::text), upper_ascii('') = '' AS empty;
SELECT upper_ascii('\x610062'::bytea);
-- An error names the library as the variable.
SELECT corvanta_udf.create_function('lower_ascii', :'upper_udf', 'lower_ascii', 'string(string)');
SELECT upper_ascii(list_at('x,y,z', 1, ','));
