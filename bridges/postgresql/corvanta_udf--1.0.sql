-- SPDX-License-Identifier: Apache-2.0
-- corvanta_udf 1.0: list_at, and corvanta_udf.create_function for any other
-- Corvanta UDF.
\echo Use "CREATE EXTENSION corvanta_udf" to load this file. \quit

-- STRICT keeps list_at's outcomes: any NULL argument gives NULL, as the UDF
-- itself does. A missing element is NULL, an empty one ''.
CREATE FUNCTION list_at(list text, pos integer, delimiter text) RETURNS text
  AS 'MODULE_PATHNAME', 'corvanta_list_at_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION list_at(list bytea, pos integer, delimiter bytea) RETURNS bytea
  AS 'MODULE_PATHNAME', 'corvanta_list_at_bytea'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE SCHEMA corvanta_udf;

-- What create_function recorded: the generic entry point finds its UDF here.
CREATE TABLE corvanta_udf.functions (
  fn regprocedure PRIMARY KEY,
  library_path text NOT NULL,
  symbol text NOT NULL,
  signature text NOT NULL
);
GRANT USAGE ON SCHEMA corvanta_udf TO PUBLIC;
GRANT SELECT ON corvanta_udf.functions TO PUBLIC;
SELECT pg_catalog.pg_extension_config_dump('corvanta_udf.functions', '');

CREATE FUNCTION corvanta_udf.signature_kinds(signature text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'corvanta_signature_kinds'
  LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION corvanta_udf.check_symbol(library_path text, symbol text)
  RETURNS void
  AS 'MODULE_PATHNAME', 'corvanta_check_symbol'
  LANGUAGE C STRICT;
REVOKE ALL ON FUNCTION corvanta_udf.check_symbol(text, text) FROM PUBLIC;

-- Creates sql_name(...) for the UDF `symbol` of the library at library_path,
-- in a text form (string arguments and result text) and a bytea form. Kinds
-- map as string -> text or bytea, int32 -> integer, int64 -> bigint. Only a
-- superuser may call it: it loads code.
CREATE FUNCTION corvanta_udf.create_function(sql_name text, library_path text,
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
  -- The name as an identifier, schema-qualified or not, never as SQL text.
  name_parts := pg_catalog.parse_ident(sql_name);
  SELECT pg_catalog.string_agg(pg_catalog.quote_ident(part), '.') INTO quoted_name
    FROM pg_catalog.unnest(name_parts) AS part;
  -- Without a string argument the two forms would clash: text alone.
  FOREACH form IN ARRAY CASE WHEN 'string' = ANY (kinds) THEN ARRAY['text', 'bytea']
                             ELSE ARRAY['text'] END LOOP
    arg_types := ARRAY[]::text[];
    FOREACH kind IN ARRAY kinds LOOP
      arg_types := arg_types || CASE kind WHEN 'string' THEN form
                                          WHEN 'int32' THEN 'integer'
                                          ELSE 'bigint' END;
    END LOOP;
    EXECUTE pg_catalog.format(
      'CREATE OR REPLACE FUNCTION %s(%s) RETURNS %s AS %L, %L '
      'LANGUAGE C IMMUTABLE PARALLEL SAFE',
      quoted_name, pg_catalog.array_to_string(arg_types, ', '), form,
      'MODULE_PATHNAME', 'corvanta_udf_call');
    fn := pg_catalog.format('%s(%s)', quoted_name,
                            pg_catalog.array_to_string(arg_types, ', '))::regprocedure;
    INSERT INTO corvanta_udf.functions VALUES (fn, library_path, symbol, signature)
      ON CONFLICT ON CONSTRAINT functions_pkey DO UPDATE
        SET library_path = EXCLUDED.library_path, symbol = EXCLUDED.symbol,
            signature = EXCLUDED.signature;
  END LOOP;
END
$body$;
REVOKE ALL ON FUNCTION corvanta_udf.create_function(text, text, text, text) FROM PUBLIC;
