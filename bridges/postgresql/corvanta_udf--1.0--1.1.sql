-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf 1.0 -> 1.1 (and, after the 1.0 script, a fresh 1.1):
-- create_function records exactly the function it made, in the schema it
-- made it in, refuses to replace a function it did not make, makes
-- functions that depend on the extension, and maps the kinds timestamp and
-- date to timestamp (without time zone) and date.
\echo Use "ALTER EXTENSION corvanta_udf UPDATE TO '1.1'" to load this file. \quit

-- The support function of every function create_function makes: a planner
-- support function that answers no request. The dependency it gives is the
-- point: DROP EXTENSION refuses while such functions exist, and DROP
-- EXTENSION ... CASCADE drops them (and their records, with the table).
CREATE FUNCTION corvanta_udf.udf_support(internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'corvanta_udf_support'
  LANGUAGE C STRICT;

-- create_function itself reads only the caller's current_schema(), where an
-- unqualified name goes; the work runs in create_function_in, whose
-- search_path holds pg_catalog alone, so that no type, function or operator
-- of anyone else's (say, an operator regprocedure = oid, which pg_catalog
-- lacks) is resolved in a superuser's session.
CREATE OR REPLACE FUNCTION corvanta_udf.create_function(sql_name text, library_path text,
                                                        symbol text, signature text)
  RETURNS void
  LANGUAGE plpgsql
AS $body$
BEGIN
  PERFORM corvanta_udf.create_function_in(pg_catalog.current_schema(), sql_name,
                                          library_path, symbol, signature);
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function(text, text, text, text) FROM PUBLIC;

CREATE FUNCTION corvanta_udf.create_function_in(default_schema name, sql_name text,
                                                library_path text, symbol text,
                                                signature text)
  RETURNS void
  LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp
AS $body$
DECLARE
  kinds text[];
  name_parts text[];
  quoted_name text;
  form text;
  arg_types text[];
  kind text;
  signature_sql text;
  existing regprocedure;
  fn regprocedure;
BEGIN
  IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
    RAISE EXCEPTION 'only a superuser may call corvanta_udf.create_function (it loads code)'
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF sql_name IS NULL OR library_path IS NULL OR symbol IS NULL OR signature IS NULL THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: no argument may be NULL'
      USING ERRCODE = 'null_value_not_allowed';
  END IF;
  kinds := corvanta_udf.signature_kinds(signature);
  PERFORM corvanta_udf.check_symbol(library_path, symbol);
  -- The name as an identifier, never as SQL text, and always with its
  -- schema: an unqualified name goes where CREATE FUNCTION would put it, and
  -- every later lookup names that schema.
  name_parts := parse_ident(sql_name);
  IF array_length(name_parts, 1) = 1 THEN
    IF default_schema IS NULL THEN
      RAISE EXCEPTION 'corvanta_udf.create_function: no schema has been selected to create % in', sql_name
        USING ERRCODE = 'invalid_schema_name';
    END IF;
    name_parts := ARRAY[default_schema::text] || name_parts;
  ELSIF array_length(name_parts, 1) > 2 THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: % is not a function name or schema.name', sql_name
      USING ERRCODE = 'invalid_name';
  END IF;
  -- Not where its record cannot follow it: pg_dump leaves pg_catalog's
  -- functions out, and a temporary schema's go at the session's end.
  IF name_parts[1] = 'pg_catalog' OR name_parts[1] = 'pg_temp'
     OR name_parts[1] LIKE 'pg\_temp\_%' OR name_parts[1] LIKE 'pg\_toast%' THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: cannot create functions in schema %', name_parts[1]
      USING ERRCODE = 'invalid_schema_name';
  END IF;
  quoted_name := quote_ident(name_parts[1]) || '.' || quote_ident(name_parts[2]);
  -- Without a string argument the two forms would clash: text alone.
  FOREACH form IN ARRAY CASE WHEN 'string' = ANY (kinds) THEN ARRAY['text', 'bytea']
                             ELSE ARRAY['text'] END LOOP
    arg_types := ARRAY[]::text[];
    FOREACH kind IN ARRAY kinds LOOP
      CASE kind
        WHEN 'string' THEN arg_types := arg_types || ('pg_catalog.' || form);
        WHEN 'int32' THEN arg_types := arg_types || 'pg_catalog.int4'::text;
        WHEN 'int64' THEN arg_types := arg_types || 'pg_catalog.int8'::text;
        WHEN 'timestamp' THEN arg_types := arg_types || 'pg_catalog.timestamp'::text;
        WHEN 'date' THEN arg_types := arg_types || 'pg_catalog.date'::text;
        ELSE
          -- A kind the module knows and this script does not: never guess.
          RAISE EXCEPTION 'corvanta_udf.create_function: no SQL type for the kind %', kind
            USING ERRCODE = 'feature_not_supported';
      END CASE;
    END LOOP;
    signature_sql := format('%s(%s)', quoted_name, array_to_string(arg_types, ', '));
    existing := to_regprocedure(signature_sql);
    IF existing IS NOT NULL AND NOT EXISTS (
         SELECT FROM corvanta_udf.functions AS f
           JOIN pg_proc AS p ON p.oid = f.fn::oid
          WHERE f.fn::oid = existing::oid AND p.prosrc = 'corvanta_udf_call'
            AND p.probin = 'MODULE_PATHNAME') THEN
      RAISE EXCEPTION 'corvanta_udf.create_function: function % exists and was not made by corvanta_udf.create_function', existing
        USING ERRCODE = 'duplicate_function';
    END IF;
    EXECUTE format(
      'CREATE OR REPLACE FUNCTION %s RETURNS pg_catalog.%s AS %L, %L '
      'LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT corvanta_udf.udf_support',
      signature_sql, form, 'MODULE_PATHNAME', 'corvanta_udf_call');
    fn := signature_sql::regprocedure;
    INSERT INTO corvanta_udf.functions VALUES (fn, library_path, symbol, signature)
      ON CONFLICT ON CONSTRAINT functions_pkey DO UPDATE
        SET library_path = EXCLUDED.library_path, symbol = EXCLUDED.symbol,
            signature = EXCLUDED.signature;
  END LOOP;
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function_in(name, text, text, text, text) FROM PUBLIC;

-- A dropped function takes its record with it, so that no record outlives
-- its function (and points at whatever function gets that oid next). It runs
-- for whoever drops something, so as the extension's owner, who may change
-- the records (only those of the functions being dropped).
CREATE FUNCTION corvanta_udf.forget_dropped() RETURNS event_trigger
  LANGUAGE plpgsql
  SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp
AS $body$
BEGIN
  IF to_regclass('corvanta_udf.functions') IS NULL THEN
    RETURN;  -- the extension itself is being dropped
  END IF;
  DELETE FROM corvanta_udf.functions AS f
   USING pg_event_trigger_dropped_objects() AS d
   WHERE d.classid = 'pg_proc'::regclass AND f.fn::oid = d.objid;
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.forget_dropped() FROM PUBLIC;
CREATE EVENT TRIGGER corvanta_udf_forget_dropped ON sql_drop
  EXECUTE FUNCTION corvanta_udf.forget_dropped();

-- What 1.0 recorded. Its create_function could record a function of the
-- same name and argument types that pg_catalog has, instead of the one it
-- made: such a record is moved to the function it made when exactly one
-- unrecorded function of ours matches, and dropped otherwise; so is a record
-- whose function is gone. Then every recorded function gets the dependency.
-- The update runs with the extension's schema on its search_path: the block
-- names pg_catalog alone, for the rest of this script.
DO $update$
DECLARE
  wrong record;
  made oid[];
  recorded regprocedure;
BEGIN
  PERFORM pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);
  FOR wrong IN
    SELECT f.fn, p.proname, p.proargtypes FROM corvanta_udf.functions AS f
      JOIN pg_proc AS p ON p.oid = f.fn::oid
      WHERE p.prosrc IS DISTINCT FROM 'corvanta_udf_call'
         OR p.probin IS DISTINCT FROM 'MODULE_PATHNAME'
  LOOP
    made := ARRAY(SELECT c.oid FROM pg_proc AS c
                    WHERE c.proname = wrong.proname AND c.proargtypes = wrong.proargtypes
                      AND c.prosrc = 'corvanta_udf_call' AND c.probin = 'MODULE_PATHNAME'
                      AND NOT EXISTS (SELECT FROM corvanta_udf.functions AS g
                                      WHERE g.fn::oid = c.oid));
    IF cardinality(made) = 1 THEN
      UPDATE corvanta_udf.functions SET fn = made[1]::regprocedure
       WHERE fn::oid = wrong.fn::oid;
    ELSE
      DELETE FROM corvanta_udf.functions WHERE fn::oid = wrong.fn::oid;
    END IF;
  END LOOP;
  DELETE FROM corvanta_udf.functions AS f
    WHERE NOT EXISTS (SELECT FROM pg_proc AS p WHERE p.oid = f.fn::oid);
  FOR recorded IN SELECT fn FROM corvanta_udf.functions LOOP
    EXECUTE format('ALTER FUNCTION %s SUPPORT corvanta_udf.udf_support', recorded);
  END LOOP;
END
$update$;
