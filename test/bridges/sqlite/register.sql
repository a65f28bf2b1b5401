-- SPDX-License-Identifier: Apache-2.0
.mode quote
-- The same UDF again under the same name: the name, and nothing registered
-- anew. Names compare as SQLite compares them, ASCII letters folded.
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string( string )', 'UPPER_ascii');
SELECT upper_ascii('same'), UPPER_ASCII('same');
-- list_at, registered on load, is the same UDF from the same file.
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)');
-- Another signature, symbol or library under a name and arity this
-- extension registered: an error naming what holds it.
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(int64)');
SELECT corvanta_load(@throwing_udf, 'fails_logic', 'string(string)', 'upper_ascii');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int64, string)');
SELECT upper_ascii('kept'), list_at('x,y', 1, ',');
-- A name that SQL calls with that many arguments already reach: SQLite's own
-- function of that arity (substr), a variadic one (char), this extension's
-- corvanta_load, and load_extension, which corvanta_load asks.
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', 'substr');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'Char');
SELECT corvanta_load(@list_at_udf, 'list_at', 'string(string, int32, string)', 'corvanta_load');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'load_extension');
SELECT substr('abc', 2, 1), char(65), load_extension(NULL);
-- An arity no call could use before is a new function, as SQLite allows.
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'substr');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'list_at');
SELECT substr('abc'), substr('abc', 2), list_at('one'), list_at('x,y', 0, ',');
-- The fifth argument, innocuous, is 1 (the default) or 0: the same UDF under
-- the same name with the other setting is refused, and says which it has.
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'upper_ascii', 1);
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'upper_ascii', 0);
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'shout', '0');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'shout', 0);
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'shout');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'loud', 2);
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'loud', 'yes');
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'loud', 1.0);
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)', 'loud', NULL);
SELECT shout('quiet');
