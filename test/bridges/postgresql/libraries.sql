-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf.libraries() on one server: a library loaded and current, one
-- replaced on disk after it was loaded, one gone; and the pin's setting.
\pset null '(null)'
\set SHOW_CONTEXT never
-- The copy sits in the socket folder, which the server's user may write.
\set copy :socket '/libupper_copy.so'
\set cmd 'cp ' :upper_udf ' ' :copy
COPY (SELECT 1) TO PROGRAM :'cmd';
SELECT corvanta_udf.create_function('upper_copy', :'copy', 'upper_ascii', 'string(string)');
SELECT upper_copy('loaded');
-- Without the path itself, whose length would set the output's width.
CREATE VIEW copy_state AS
  SELECT fn, library = :'copy' AS library_is_copy, resolved = library AS resolved_same,
         build_id ~ '^[0-9a-f]{40}$' AS has_build_id, loaded,
         loaded_build_id = build_id AS same_build, current,
         regexp_replace(replace(problem, :'copy', 'COPY'), '[0-9a-f]{40}', 'B', 'g') AS problem
    FROM corvanta_udf.libraries() WHERE fn = 'upper_copy(text)'::regprocedure;
\x on
SELECT * FROM copy_state;
-- A new file renamed into place: the backend still runs the one it loaded.
\set cmd 'cp ' :upper_udf ' ' :copy '.new && mv ' :copy '.new ' :copy
COPY (SELECT 1) TO PROGRAM :'cmd';
SELECT * FROM copy_state;
\set cmd 'rm ' :copy
COPY (SELECT 1) TO PROGRAM :'cmd';
SELECT * FROM copy_state;
\x off
-- list_at's rows name the setting's library; any role may read the report,
-- but only a superuser may ask about any file.
SELECT fn, library = :'list_at_udf' AS the_setting FROM corvanta_udf.libraries()
 WHERE fn::text LIKE 'list_at%' ORDER BY fn::text;
CREATE ROLE report_reader LOGIN;
SET ROLE report_reader;
SELECT count(*) > 0 AS reads FROM corvanta_udf.libraries();
SELECT * FROM corvanta_udf.library_file('/etc/passwd');
RESET ROLE;
-- The pin takes hexadecimal digits, and a superuser alone sets it.
SET corvanta_udf.list_at_build_id = 'not-hex';
SET corvanta_udf.list_at_build_id = 'ABCDEF0123';
DO $$
BEGIN
  PERFORM list_at('x,y', 1, ',');
EXCEPTION WHEN OTHERS THEN
  RAISE NOTICE '%', regexp_replace(SQLERRM, 'build-id [0-9a-f]{40}', 'build-id B');
END
$$;
RESET corvanta_udf.list_at_build_id;
SELECT list_at('x,y', 1, ',');
SET ROLE report_reader;
SET corvanta_udf.list_at_build_id = '';
RESET ROLE;
DROP ROLE report_reader;
DROP FUNCTION upper_copy(text), upper_copy(bytea) CASCADE;
