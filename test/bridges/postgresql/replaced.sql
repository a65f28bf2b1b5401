-- SPDX-License-Identifier: Apache-2.0
-- A library replaced on disk after this session loaded it, as a deploy does
-- it (a new build renamed into place): the session keeps running the code it
-- loaded, and every new binding of the library (a new statement's call, a
-- function first called) fails with SQLSTATE 55000 and says what happened;
-- a new session loads the new file.
\setenv LIST_AT :list_at_udf
\setenv DECOY :decoy_udf
\! cp "$LIST_AT" "$(dirname "$LIST_AT")/replaced.so"
\set replaced `dirname "$LIST_AT"`/replaced.so
SET corvanta_udf.list_at_library = :'replaced';
SELECT list_at('a,b', 1, ',');
SELECT count(*) > 0 AS made FROM (SELECT corvanta_udf.create_function('replaced_at', :'replaced', 'list_at', 'string(string, int32, string)')) AS f;
SELECT replaced_at('a,b', 0, ',');
-- Unchanged, the loaded library serves new statements.
SELECT list_at('x,y', 0, ','), replaced_at('x,y', 1, ',');
\! cp "$DECOY" "$(dirname "$LIST_AT")/replaced.next" && mv "$(dirname "$LIST_AT")/replaced.next" "$(dirname "$LIST_AT")/replaced.so"
\set VERBOSITY sqlstate
SELECT list_at('a,b', 1, ',');
SELECT :'LAST_ERROR_MESSAGE' LIKE 'list_at: %/replaced.so was replaced on disk after it was loaded (build-id %, now %)' AS says_replaced;
SELECT replaced_at('a,b', 0, ',');
SELECT :'LAST_ERROR_MESSAGE' LIKE 'replaced_at: %/replaced.so was replaced on disk after it was loaded (build-id %, now %)' AS says_replaced;
\set VERBOSITY default
-- A new session runs the new build.
\c
SET corvanta_udf.list_at_library = :'replaced';
SELECT list_at('a,b', 1, ','), replaced_at('a,b', 0, ',');
DROP FUNCTION replaced_at(text, integer, text), replaced_at(bytea, integer, bytea);
\! rm -f "$(dirname "$LIST_AT")/replaced.so"
