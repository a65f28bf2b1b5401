-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf 1.3 -> 1.4: signatures from the library. create_function
-- takes the signature a library declares in its manifest (CORVANTA_UDF)
-- when none is given, and refuses one given that disagrees with it;
-- create_functions makes every function a library declares at once.
\echo Use "ALTER EXTENSION corvanta_udf UPDATE TO '1.4'" to load this file. \quit

-- The signature create_function records: the one given, checked against the
-- library's manifest, or (given NULL) the manifest's.
CREATE FUNCTION corvanta_udf.declared_signature(library_path pg_catalog.text,
                                                symbol pg_catalog.text,
                                                signature pg_catalog.text)
  RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'corvanta_declared_signature'
  LANGUAGE C VOLATILE;
REVOKE ALL ON FUNCTION corvanta_udf.declared_signature(pg_catalog.text, pg_catalog.text, pg_catalog.text) FROM PUBLIC;
-- The functions a library's manifest declares, by name.
CREATE FUNCTION corvanta_udf.declared_symbols(library_path pg_catalog.text)
  RETURNS pg_catalog.text[]
  AS 'MODULE_PATHNAME', 'corvanta_declared_symbols'
  LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION corvanta_udf.declared_symbols(pg_catalog.text) FROM PUBLIC;

-- As in 1.3, but for a NULL signature, which is the manifest's, and a
-- signature given, which must agree with it.
CREATE OR REPLACE FUNCTION corvanta_udf.create_function_in(default_schema name, sql_name text,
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
  IF sql_name IS NULL OR library_path IS NULL OR symbol IS NULL THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: no argument but the signature may be NULL'
      USING ERRCODE = 'null_value_not_allowed';
  END IF;
  IF signature IS NOT NULL THEN
    kinds := corvanta_udf.signature_kinds(signature);
  END IF;
  -- Each value is one line of the function's body.
  IF strpos(library_path || symbol || coalesce(signature, ''), E'\n') > 0 THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: the library path, symbol and signature may not hold a line break'
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  -- The signature given, checked against the library's manifest, or the
  -- manifest's; the library loads and has the symbol.
  signature := corvanta_udf.declared_signature(library_path, symbol, signature);
  kinds := corvanta_udf.signature_kinds(signature);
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
  -- Only where pg_dump writes the function: it skips information_schema and
  -- every schema named pg_* (pg_catalog, pg_toast, the temporary schemas
  -- pg_temp_N and pg_toast_temp_N, and pg_temp, which names one), and a
  -- temporary schema goes at the session's end anyway.
  IF name_parts[1] = 'information_schema' OR name_parts[1] LIKE 'pg\_%' THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: cannot create functions in schema %', name_parts[1]
      USING ERRCODE = 'invalid_schema_name',
            DETAIL = 'pg_dump does not dump the functions of information_schema and of the schemas named pg_*, and temporary schemas go with their session.';
  END IF;
  quoted_name := quote_ident(name_parts[1]) || '.' || quote_ident(name_parts[2]);
  -- One call for a name at a time, to the end of the transaction: a second
  -- call waits, then sees the first one's functions and replaces them.
  PERFORM corvanta_udf.lock_function_name(quoted_name);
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
         SELECT FROM pg_proc AS p JOIN pg_language AS l ON l.oid = p.prolang
          WHERE p.oid = existing::oid AND l.lanname = 'corvanta') THEN
      RAISE EXCEPTION 'corvanta_udf.create_function: function % exists and is not a LANGUAGE corvanta function', existing
        USING ERRCODE = 'duplicate_function';
    END IF;
    BEGIN
      EXECUTE format(
        'CREATE OR REPLACE FUNCTION %s RETURNS pg_catalog.%s LANGUAGE corvanta '
        'IMMUTABLE PARALLEL SAFE COST 1 AS %L',
        signature_sql, form,
        format(E'library=%s\nsymbol=%s\nsignature=%s', library_path, symbol, signature));
    EXCEPTION WHEN unique_violation THEN
      -- A CREATE FUNCTION of another transaction, outside create_function
      -- (which the lock would have held back), made the same function
      -- while this call ran.
      RAISE EXCEPTION 'corvanta_udf.create_function: function %(%) was created by another transaction while this call ran',
                      quoted_name, replace(array_to_string(arg_types, ', '), 'pg_catalog.', '')
        USING ERRCODE = 'duplicate_function',
              HINT = 'Call corvanta_udf.create_function again: it replaces a LANGUAGE corvanta function and refuses any other.';
    END;
    fn := signature_sql::regprocedure;
    RETURN NEXT fn;
  END LOOP;
END
$body$;

-- create_function(sql_name, library_path, symbol): the signature the
-- library declares.
CREATE FUNCTION corvanta_udf.create_function(sql_name text, library_path text, symbol text)
  RETURNS SETOF pg_catalog.regprocedure
  LANGUAGE plpgsql
AS $body$
BEGIN
  RETURN QUERY SELECT * FROM corvanta_udf.create_function_in(
    pg_catalog.current_schema(), sql_name, library_path, symbol, NULL);
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function(text, text, text) FROM PUBLIC;

-- Every function the library's manifest declares, under its symbol in
-- `schema`, as create_function makes it; all of them or none.
CREATE FUNCTION corvanta_udf.create_functions(schema name, library_path text)
  RETURNS SETOF pg_catalog.regprocedure
  LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp
AS $body$
DECLARE
  symbol text;
BEGIN
  IF schema IS NULL OR library_path IS NULL THEN
    RAISE EXCEPTION 'corvanta_udf.create_functions: no argument may be NULL'
      USING ERRCODE = 'null_value_not_allowed';
  END IF;
  FOREACH symbol IN ARRAY corvanta_udf.declared_symbols(library_path) LOOP
    RETURN QUERY SELECT * FROM corvanta_udf.create_function_in(
      schema, quote_ident(symbol), library_path, symbol, NULL);
  END LOOP;
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_functions(name, text) FROM PUBLIC;
