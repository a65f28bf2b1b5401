-- SPDX-License-Identifier: Apache-2.0
-- kit_update 1, as an earlier release installed it: kit_upper(text) alone,
-- and kit_gone, which version 2 no longer has.
\echo Use "CREATE EXTENSION kit_update VERSION '1'" to load this file. \quit
CREATE FUNCTION @extschema@.kit_upper(pg_catalog.text) RETURNS pg_catalog.text
  LANGUAGE corvanta IMMUTABLE PARALLEL SAFE
  AS E'library=MODULE_PATHNAME\nsymbol=upper_ascii\nsignature=string(string)';
CREATE FUNCTION @extschema@.kit_gone(pg_catalog.text) RETURNS pg_catalog.text
  LANGUAGE corvanta IMMUTABLE PARALLEL SAFE
  AS E'library=MODULE_PATHNAME\nsymbol=upper_ascii\nsignature=string(string)';
