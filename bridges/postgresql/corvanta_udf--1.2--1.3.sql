-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf 1.2 -> 1.3: the functions create_function makes are LANGUAGE
-- corvanta, each carrying its binding (library, symbol, signature) in its
-- own body, so that pg_dump writes it with the function and a restore can
-- call the function as soon as it exists. The record table and its sql_drop
-- trigger go; corvanta_udf.functions is a view of the functions' bodies.
\echo Use "ALTER EXTENSION corvanta_udf UPDATE TO '1.3'" to load this file. \quit

-- Untrusted: only a superuser creates or replaces a function in it (its body
-- names code to load), also when another role owns the function.
CREATE FUNCTION corvanta_udf.language_handler() RETURNS pg_catalog.language_handler
  AS 'MODULE_PATHNAME', 'corvanta_language_handler'
  LANGUAGE C;
CREATE FUNCTION corvanta_udf.language_validator(pg_catalog.oid) RETURNS void
  AS 'MODULE_PATHNAME', 'corvanta_language_validator'
  LANGUAGE C STRICT;
-- CREATE FUNCTION calls it whatever its rights; called directly, it would
-- load the library of any function the caller may execute.
REVOKE ALL ON FUNCTION corvanta_udf.language_validator(pg_catalog.oid) FROM PUBLIC;
CREATE LANGUAGE corvanta
  HANDLER corvanta_udf.language_handler
  VALIDATOR corvanta_udf.language_validator;

-- Serialises create_function calls for one qualified name (see the module).
CREATE FUNCTION corvanta_udf.lock_function_name(qualified_name pg_catalog.text)
  RETURNS void
  AS 'MODULE_PATHNAME', 'corvanta_lock_function_name'
  LANGUAGE C STRICT;
REVOKE ALL ON FUNCTION corvanta_udf.lock_function_name(pg_catalog.text) FROM PUBLIC;

-- The functions 1.0 to 1.2 made (LANGUAGE C, entry point corvanta_udf_call,
-- with a record) move to the language in place, keeping their oids, which
-- indexes, constraints, views and other functions refer to: pg_proc gets the
-- language and the body, pg_depend the dependency on the language (LANGUAGE
-- C is pinned, so it had none) instead of the one on udf_support, which the
-- language's own dependency on the extension replaces. A C function without
-- a record was never callable and stays as it is.
DO $update$
DECLARE
  corvanta_language pg_catalog.oid;
  c_language pg_catalog.oid;
  support pg_catalog.oid;
  made record;
BEGIN
  PERFORM pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);
  corvanta_language := (SELECT oid FROM pg_language WHERE lanname = 'corvanta');
  c_language := (SELECT oid FROM pg_language WHERE lanname = 'c');
  support := 'corvanta_udf.udf_support(internal)'::regprocedure::oid;
  FOR made IN
    SELECT p.oid, f.library_path, f.symbol, f.signature
      FROM corvanta_udf.functions AS f
      JOIN pg_proc AS p ON p.oid = f.fn::oid
     WHERE p.prolang = c_language AND p.prosrc = 'corvanta_udf_call'
  LOOP
    IF strpos(made.library_path || made.symbol || made.signature, E'\n') > 0 THEN
      RAISE EXCEPTION 'corvanta_udf: the record of % holds a line break, which no function body can', made.oid::regprocedure
        USING ERRCODE = 'invalid_parameter_value',
              HINT = 'DROP the function, update, and call corvanta_udf.create_function again.';
    END IF;
    UPDATE pg_proc
       SET prolang = corvanta_language,
           prosrc = format(E'library=%s\nsymbol=%s\nsignature=%s',
                           made.library_path, made.symbol, made.signature),
           probin = NULL,
           prosupport = CASE WHEN prosupport::oid = support THEN 0::oid::regproc
                             ELSE prosupport END
     WHERE oid = made.oid;
    DELETE FROM pg_depend
     WHERE classid = 'pg_proc'::regclass AND objid = made.oid AND objsubid = 0
       AND (refclassid = 'pg_language'::regclass
            OR (refclassid = 'pg_proc'::regclass AND refobjid = support));
    INSERT INTO pg_depend (classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype)
      VALUES ('pg_proc'::regclass, made.oid, 0, 'pg_language'::regclass, corvanta_language, 0, 'n');
  END LOOP;
END
$update$;

DROP EVENT TRIGGER corvanta_udf_forget_dropped;
DROP FUNCTION corvanta_udf.forget_dropped();
ALTER EXTENSION corvanta_udf DROP TABLE corvanta_udf.functions;
DROP TABLE corvanta_udf.functions;

-- For callers who read the records: one row per LANGUAGE corvanta function.
CREATE VIEW corvanta_udf.functions AS
  SELECT p.oid::pg_catalog.regprocedure AS fn,
         pg_catalog.substr(b.line[1], 9) AS library_path,
         pg_catalog.substr(b.line[2], 8) AS symbol,
         pg_catalog.substr(b.line[3], 11) AS signature
    FROM pg_catalog.pg_proc AS p
    JOIN pg_catalog.pg_language AS l ON l.oid OPERATOR(pg_catalog.=) p.prolang
    CROSS JOIN LATERAL (SELECT pg_catalog.string_to_array(p.prosrc, E'\n')) AS b(line)
   WHERE l.lanname OPERATOR(pg_catalog.=) 'corvanta';
GRANT SELECT ON corvanta_udf.functions TO PUBLIC;

-- As in 1.2 (same arguments, same result), but for what it makes: a LANGUAGE
-- corvanta function, under a lock on its name, in a schema that pg_dump
-- dumps. COST 1 is what the C functions of earlier versions had (the default
-- of LANGUAGE C; other languages' is 100), so that plans stay as they were.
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
  IF sql_name IS NULL OR library_path IS NULL OR symbol IS NULL OR signature IS NULL THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: no argument may be NULL'
      USING ERRCODE = 'null_value_not_allowed';
  END IF;
  kinds := corvanta_udf.signature_kinds(signature);
  -- Each value is one line of the function's body.
  IF strpos(library_path || symbol || signature, E'\n') > 0 THEN
    RAISE EXCEPTION 'corvanta_udf.create_function: the library path, symbol and signature may not hold a line break'
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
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

-- Which library each function calls on this server, and in what state: the
-- two list_at forms (the library corvanta_udf.list_at_library names in this
-- backend) and every LANGUAGE corvanta function, with the file now at the
-- path (symbolic links resolved, its build-id) and whether this backend has
-- loaded it and still runs the file that is there. A superuser's function,
-- since it reads the file system, that anyone may call through libraries().
CREATE FUNCTION corvanta_udf.library_file(path pg_catalog.text,
    OUT resolved pg_catalog.text, OUT build_id pg_catalog.text,
    OUT loaded pg_catalog.bool, OUT loaded_build_id pg_catalog.text,
    OUT current pg_catalog.bool, OUT problem pg_catalog.text)
  AS 'MODULE_PATHNAME', 'corvanta_library_file'
  LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION corvanta_udf.library_file(pg_catalog.text) FROM PUBLIC;
CREATE FUNCTION corvanta_udf.list_at_library() RETURNS pg_catalog.text
  AS 'MODULE_PATHNAME', 'corvanta_list_at_library'
  LANGUAGE C STABLE;
CREATE FUNCTION corvanta_udf.libraries(
    OUT fn pg_catalog.regprocedure, OUT library pg_catalog.text,
    OUT resolved pg_catalog.text, OUT build_id pg_catalog.text,
    OUT loaded pg_catalog.bool, OUT loaded_build_id pg_catalog.text,
    OUT current pg_catalog.bool, OUT problem pg_catalog.text)
  RETURNS SETOF record
  LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp
AS $body$
  SELECT u.fn, u.library, f.resolved, f.build_id, f.loaded, f.loaded_build_id,
         f.current, f.problem
    FROM (SELECT s.fn, corvanta_udf.list_at_library() AS library
            FROM (VALUES ('@extschema@.list_at(pg_catalog.text, pg_catalog.int4, pg_catalog.text)'::pg_catalog.regprocedure),
                         ('@extschema@.list_at(pg_catalog.bytea, pg_catalog.int4, pg_catalog.bytea)'::pg_catalog.regprocedure)) AS s(fn)
          UNION ALL
          SELECT c.fn, c.library_path FROM corvanta_udf.functions AS c) AS u
    CROSS JOIN LATERAL corvanta_udf.library_file(u.library) AS f
$body$;
