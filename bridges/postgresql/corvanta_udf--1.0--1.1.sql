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

CREATE OR REPLACE FUNCTION corvanta_udf.create_function(sql_name text, library_path text,
                                                        symbol text, signature text)
  RETURNS void
  LANGUAGE plpgsql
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
  IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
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
  -- every later lookup names that schema, so that pg_catalog (searched first)
  -- cannot answer for it.
  name_parts := pg_catalog.parse_ident(sql_name);
  IF pg_catalog.array_length(name_parts, 1) = 1 THEN
    IF pg_catalog.current_schema() IS NULL THEN
      RAISE EXCEPTION 'corvanta_udf.create_function: no schema has been selected to create % in', sql_name
        USING ERRCODE = 'invalid_schema_name';
    END IF;
    name_parts := ARRAY[pg_catalog.current_schema()::text] || name_parts;
  ELSIF pg_catalog.array_length(name_parts, 1) > 2 THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: % is not a function name or schema.name', sql_name
      USING ERRCODE = 'invalid_name';
  END IF;
  quoted_name := pg_catalog.quote_ident(name_parts[1]) || '.' || pg_catalog.quote_ident(name_parts[2]);
  -- Without a string argument the two forms would clash: text alone.
  FOREACH form IN ARRAY CASE WHEN 'string' = ANY (kinds) THEN ARRAY['text', 'bytea']
                             ELSE ARRAY['text'] END LOOP
    arg_types := ARRAY[]::text[];
    FOREACH kind IN ARRAY kinds LOOP
      CASE kind
        WHEN 'string' THEN arg_types := arg_types || form;
        WHEN 'int32' THEN arg_types := arg_types || 'integer'::text;
        WHEN 'int64' THEN arg_types := arg_types || 'bigint'::text;
        WHEN 'timestamp' THEN arg_types := arg_types || 'timestamp without time zone'::text;
        WHEN 'date' THEN arg_types := arg_types || 'date'::text;
        ELSE
          -- A kind the module knows and this script does not: never guess.
          RAISE EXCEPTION 'corvanta_udf.create_function: no SQL type for the kind %', kind
            USING ERRCODE = 'feature_not_supported';
      END CASE;
    END LOOP;
    signature_sql := pg_catalog.format('%s(%s)', quoted_name,
                                       pg_catalog.array_to_string(arg_types, ', '));
    existing := pg_catalog.to_regprocedure(signature_sql);
    IF existing IS NOT NULL AND NOT EXISTS (
         SELECT FROM corvanta_udf.functions AS f WHERE f.fn = existing) THEN
      RAISE EXCEPTION 'corvanta_udf.create_function: function % exists and was not made by corvanta_udf.create_function', existing
        USING ERRCODE = 'duplicate_function';
    END IF;
    EXECUTE pg_catalog.format(
      'CREATE OR REPLACE FUNCTION %s RETURNS %s AS %L, %L '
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

-- What 1.0 recorded. Its create_function could record a function of the
-- same name and argument types that pg_catalog has, instead of the one it
-- made: such a record is moved to the function it made when exactly one
-- unrecorded function of ours matches, and dropped otherwise. Then every
-- recorded function gets the dependency.
DO $update$
DECLARE
  wrong record;
  made oid[];
  recorded regprocedure;
BEGIN
  FOR wrong IN
    SELECT f.fn, p.proname, p.proargtypes FROM corvanta_udf.functions AS f
      JOIN pg_catalog.pg_proc AS p ON p.oid = f.fn
      WHERE p.prosrc IS DISTINCT FROM 'corvanta_udf_call'
         OR p.probin IS DISTINCT FROM 'MODULE_PATHNAME'
  LOOP
    made := ARRAY(SELECT c.oid FROM pg_catalog.pg_proc AS c
                    WHERE c.proname = wrong.proname AND c.proargtypes = wrong.proargtypes
                      AND c.prosrc = 'corvanta_udf_call' AND c.probin = 'MODULE_PATHNAME'
                      AND NOT EXISTS (SELECT FROM corvanta_udf.functions AS g WHERE g.fn = c.oid));
    IF pg_catalog.cardinality(made) = 1 THEN
      UPDATE corvanta_udf.functions SET fn = made[1] WHERE fn = wrong.fn;
    ELSE
      DELETE FROM corvanta_udf.functions WHERE fn = wrong.fn;
    END IF;
  END LOOP;
  DELETE FROM corvanta_udf.functions AS f
    WHERE NOT EXISTS (SELECT FROM pg_catalog.pg_proc AS p WHERE p.oid = f.fn);
  FOR recorded IN SELECT fn FROM corvanta_udf.functions LOOP
    EXECUTE pg_catalog.format('ALTER FUNCTION %s SUPPORT corvanta_udf.udf_support', recorded);
  END LOOP;
END
$update$;
