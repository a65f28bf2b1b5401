-- SPDX-License-Identifier: Apache-2.0
-- LANGUAGE corvanta by hand: the body's shape, what its validator checks
-- with check_function_bodies on and off (pg_dump's output turns it off),
-- what the handler checks at the first call, and a body replaced in a
-- session that had bound the old one.
CREATE DATABASE language_test;
\c language_test
\pset null '(null)'
\set SHOW_CONTEXT never
CREATE EXTENSION corvanta_udf;
SELECT lanname, lanpltrusted, lanplcallfoid::regprocedure, lanvalidator::regprocedure
  FROM pg_language WHERE lanname = 'corvanta';
\set upper_body 'library=' :upper_udf '\nsymbol=upper_ascii\nsignature=string(string)'
\set throwing_body 'library=' :throwing_udf '\nsymbol=fails_logic\nsignature=string(string)'
SELECT format('CREATE FUNCTION hand(pg_catalog.text) RETURNS pg_catalog.text LANGUAGE corvanta '
              'IMMUTABLE PARALLEL SAFE AS %L', replace(:'upper_body', '\n', E'\n'))
\gexec
SELECT hand('by hand'), fn, symbol, signature FROM corvanta_udf.functions;
-- Another body in the same session: the backend's binding goes with the old
-- one.
SELECT format('CREATE OR REPLACE FUNCTION hand(pg_catalog.text) RETURNS pg_catalog.text '
              'LANGUAGE corvanta AS %L', replace(:'throwing_body', '\n', E'\n'))
\gexec
SELECT hand('replaced');

-- Bodies of another shape, refused whatever check_function_bodies says.
CREATE TABLE shapes (what text, body text);
INSERT INTO shapes VALUES
  ('1 empty', ''),
  ('2 two lines', E'library=/x/lib.so\nsymbol=s'),
  ('3 four lines', E'library=/x/lib.so\nsymbol=s\nsignature=string(string)\nmore=1'),
  ('4 a line end after the third line', E'library=/x/lib.so\nsymbol=s\nsignature=string(string)\n'),
  ('5 another order', E'symbol=s\nlibrary=/x/lib.so\nsignature=string(string)'),
  ('6 a space before =', E'library =/x/lib.so\nsymbol=s\nsignature=string(string)'),
  ('7 no value', E'library=/x/lib.so\nsymbol=\nsignature=string(string)'),
  ('8 CR LF line ends', E'library=/x/lib.so\r\nsymbol=s\r\nsignature=string(string)'),
  ('9 a signature that does not parse', E'library=/x/lib.so\nsymbol=s\nsignature=string(strin)');
SET check_function_bodies = off;
SELECT format('CREATE FUNCTION shaped(text) RETURNS text LANGUAGE corvanta AS %L', body)
  FROM shapes ORDER BY what
\gexec
RESET check_function_bodies;
-- Plain functions only.
SELECT format('CREATE FUNCTION many(text) RETURNS SETOF text LANGUAGE corvanta AS %L',
              replace(:'upper_body', '\n', E'\n'))
\gexec
SELECT format('CREATE PROCEDURE proc(text) LANGUAGE corvanta AS %L',
              replace(:'upper_body', '\n', E'\n'))
\gexec

-- What only check_function_bodies checks: refused with it on, accepted with
-- it off (a restore loads no code), and then refused at the first call.
CREATE TABLE unchecked (n integer, args text, result text, body text);
INSERT INTO unchecked VALUES
  (1, 'text', 'text', E'library=/nonexistent/libnone.so\nsymbol=upper_ascii\nsignature=string(string)'),
  (2, 'text', 'text', E'library=libnone.so\nsymbol=upper_ascii\nsignature=string(string)'),
  (3, 'text', 'text', replace(replace(:'upper_body', '\n', E'\n'), 'upper_ascii', 'no_such_symbol')),
  (4, 'integer', 'text', replace(:'upper_body', '\n', E'\n')),
  (5, 'text', 'integer', replace(:'upper_body', '\n', E'\n')),
  (6, 'text, text', 'text', replace(:'upper_body', '\n', E'\n'));
SELECT format('CREATE FUNCTION unchecked_%s(%s) RETURNS %s LANGUAGE corvanta AS %L',
              n, args, result, body)
  FROM unchecked ORDER BY n
\gexec
SET check_function_bodies = off;
SELECT format('CREATE FUNCTION unchecked_%s(%s) RETURNS %s LANGUAGE corvanta AS %L',
              n, args, result, body)
  FROM unchecked ORDER BY n
\gexec
RESET check_function_bodies;
SELECT format('SELECT unchecked_%s(%s)', n,
              CASE args WHEN 'integer' THEN '7' WHEN 'text' THEN '''x''' ELSE '''x'', ''y''' END)
  FROM unchecked ORDER BY n
\gexec

-- Only a superuser creates functions in the language or calls its validator
-- directly (which loads the library).
CREATE ROLE language_user;
GRANT CREATE ON SCHEMA public TO language_user;
SET ROLE language_user;
SELECT format('CREATE FUNCTION mine(text) RETURNS text LANGUAGE corvanta AS %L',
              replace(:'upper_body', '\n', E'\n'))
\gexec
SELECT corvanta_udf.language_validator('hand(text)'::regprocedure);
RESET ROLE;
SELECT corvanta_udf.language_validator('hand(text)'::regprocedure);
\c postgres
DROP DATABASE language_test;
DROP ROLE language_user;
