-- SPDX-License-Identifier: Apache-2.0
\pset null '(null)'
-- In EUC_JP one character's bytes can hold another's: '△' (A2 A4) sits
-- inside 'あい' (A4 A2 A4 A4). The text form matches only at character
-- boundaries, as split_part does; bytea matches bytes.
CREATE DATABASE euc_jp ENCODING 'EUC_JP' TEMPLATE template0;
\c euc_jp
\pset null '(null)'
SET client_encoding = 'UTF8';
CREATE EXTENSION corvanta_udf;
SELECT l, d, p, list_at(l, p, d), split_part(l, d, p + 1)
  FROM (VALUES ('あい', '△'), ('あい△う', '△'), ('△あい△', '△'), ('い△あい△', 'い△'),
               ('a,い', ','), ('', '△'), ('あい', '')) AS c(l, d),
       generate_series(0, 2) AS p
  ORDER BY 1, 2, 3;
SELECT list_at(convert_to('あい', 'EUC_JP'), 0, convert_to('△', 'EUC_JP'));
\c postgres
DROP DATABASE euc_jp;
-- A UDF's text result must be valid text; its bytea form passes any bytes.
SELECT corvanta_udf.create_function('invalid_text', :'decoy_udf', 'invalid_text', 'string(string)');
SELECT invalid_text('x');
SELECT invalid_text('x'::bytea);
DROP FUNCTION invalid_text(text), invalid_text(bytea);
