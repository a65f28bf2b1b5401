-- SPDX-License-Identifier: Apache-2.0
-- Two sessions calling create_function for one name at once (the second
-- through dblink), and a made function handed to another role.
CREATE DATABASE sessions_test;
\c sessions_test
\set SHOW_CONTEXT never
CREATE EXTENSION corvanta_udf;
CREATE EXTENSION dblink;
CREATE SCHEMA race;
SELECT dblink_connect('other', format('host=%s port=%s dbname=sessions_test user=postgres',
                                      :'socket', :'port'));
SELECT pid AS other_pid FROM dblink('other', 'SELECT pg_backend_pid()') AS t(pid integer) \gset
SELECT pg_backend_pid() AS main_pid \gset
-- Whether the session `pid` waits for a lock, polled for up to a minute (the
-- test's own timeout is longer).
CREATE FUNCTION waits_for_lock(pid integer) RETURNS boolean LANGUAGE plpgsql AS $$
BEGIN
  FOR i IN 1..6000 LOOP
    IF EXISTS (SELECT FROM pg_locks AS l WHERE l.pid = waits_for_lock.pid AND NOT l.granted) THEN
      RETURN true;
    END IF;
    PERFORM pg_sleep(0.01);
  END LOOP;
  RETURN false;
END
$$;
\set other_call 'SELECT corvanta_udf.create_function(''race.shout'', ' :'throwing_udf' ', ''fails_logic'', ''string(string)'')'
-- A new name: the other call waits for this transaction, then replaces what
-- it made (the fails_logic binding wins).
BEGIN;
SELECT corvanta_udf.create_function('race.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT dblink_send_query('other', :'other_call');
SELECT waits_for_lock(:other_pid);
COMMIT;
SELECT * FROM dblink_get_result('other') AS t(fn text);
SELECT * FROM dblink_get_result('other') AS t(fn text);
SELECT fn, symbol FROM corvanta_udf.functions WHERE fn::text LIKE 'race.%' ORDER BY 1;
-- A name that exists: both replace it, one after the other.
BEGIN;
SELECT corvanta_udf.create_function('race.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT dblink_send_query('other', :'other_call');
SELECT waits_for_lock(:other_pid);
COMMIT;
SELECT * FROM dblink_get_result('other') AS t(fn text);
SELECT * FROM dblink_get_result('other') AS t(fn text);
SELECT fn, symbol FROM corvanta_udf.functions WHERE fn::text LIKE 'race.%' ORDER BY 1;
-- The other way round: the other call replaces, this one waits for it (the
-- other session commits once this one waits).
SELECT dblink_exec('other', 'BEGIN');
SELECT * FROM dblink('other', :'other_call') AS t(fn text);
SELECT dblink_send_query('other', format('SELECT waits_for_lock(%s); COMMIT', :main_pid));
SELECT corvanta_udf.create_function('race.shout', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT fn, symbol FROM corvanta_udf.functions WHERE fn::text LIKE 'race.%' ORDER BY 1;
-- A function of the same name made by a plain CREATE FUNCTION of another
-- transaction while the call runs (committed once the call waits for it): a
-- clear error, not the catalog's.
SELECT dblink_exec('other', 'BEGIN');
SELECT dblink_exec('other', 'CREATE FUNCTION race.plain(text) RETURNS text LANGUAGE sql AS ''SELECT $1''');
SELECT dblink_send_query('other', format('SELECT waits_for_lock(%s); COMMIT', :main_pid));
SELECT corvanta_udf.create_function('race.plain', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT * FROM dblink_get_result('other') AS t(result text);
SELECT corvanta_udf.create_function('race.plain', :'upper_udf', 'upper_ascii', 'string(string)');
SELECT race.shout('serialised'), race.plain('still plain');
SELECT dblink_disconnect('other');

-- A made function handed to another role: only a superuser may create or
-- replace a function in the untrusted language, so the owner cannot bind it
-- to other code; it may turn it into a function of its own in another
-- language, which then carries no binding and is no made function.
CREATE ROLE sessions_owner;
CREATE SCHEMA owned AUTHORIZATION sessions_owner;
SELECT corvanta_udf.create_function('owned.shout', :'upper_udf', 'upper_ascii', 'string(string)');
ALTER FUNCTION owned.shout(text) OWNER TO sessions_owner;
ALTER FUNCTION owned.shout(bytea) OWNER TO sessions_owner;
SET ROLE sessions_owner;
SELECT format('CREATE OR REPLACE FUNCTION owned.shout(text) RETURNS text LANGUAGE corvanta IMMUTABLE AS %L',
              format(E'library=%s\nsymbol=fails_logic\nsignature=string(string)', :'throwing_udf'))
\gexec
CREATE FUNCTION owned.other(text) RETURNS text LANGUAGE corvanta
  AS E'library=/tmp/libother.so\nsymbol=other\nsignature=string(string)';
CREATE OR REPLACE FUNCTION owned.shout(text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$SELECT 'sql: ' || $1$$;
RESET ROLE;
SELECT owned.shout('its own'), owned.shout('\x6d616465'::bytea);
SELECT fn, symbol FROM corvanta_udf.functions WHERE fn::text LIKE 'owned.%' ORDER BY 1;
SELECT corvanta_udf.create_function('owned.shout', :'upper_udf', 'upper_ascii', 'string(string)');
\c postgres
DROP DATABASE sessions_test;
DROP ROLE sessions_owner;
