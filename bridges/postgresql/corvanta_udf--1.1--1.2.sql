-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf 1.1 -> 1.2: create_function returns the functions it made,
-- the text form and, for a signature with a string, the bytea form, as
-- regprocedure (schema-qualified where the schema is not on the path).
\echo Use "ALTER EXTENSION corvanta_udf UPDATE TO '1.2'" to load this file. \quit

-- A function's result type cannot be replaced: both go and come back, the
-- body of create_function_in as in 1.1 but for its RETURN NEXT.
DROP FUNCTION corvanta_udf.create_function(text, text, text, text);
DROP FUNCTION corvanta_udf.create_function_in(name, text, text, text, text);

CREATE FUNCTION corvanta_udf.create_function_in(default_schema name, sql_name text,
                                                library_path text, symbol text,
                                                signature text)
  RETURNS SETOF pg_catalog.regprocedure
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
    RETURN NEXT fn;
  END LOOP;
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function_in(name, text, text, text, text) FROM PUBLIC;

-- As in 1.1, the caller's session resolves nothing here but current_schema()
-- and the function call itself, which names its schema.
CREATE FUNCTION corvanta_udf.create_function(sql_name text, library_path text,
                                             symbol text, signature text)
  RETURNS SETOF pg_catalog.regprocedure
  LANGUAGE plpgsql
AS $body$
BEGIN
  RETURN QUERY SELECT * FROM corvanta_udf.create_function_in(
    pg_catalog.current_schema(), sql_name, library_path, symbol, signature);
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function(text, text, text, text) FROM PUBLIC;
