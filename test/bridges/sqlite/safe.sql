-- SPDX-License-Identifier: Apache-2.0
-- The shell in safe mode, entered after the extension was loaded (the shell
-- refuses .load once it is in safe mode). The extension's functions work.
.mode quote
SELECT list_at('x,y', 1, ',');
-- corvanta_load loads code, which safe mode forbids: the shell ends the
-- session with its own message, as it does when SQL calls load_extension().
SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)');
SELECT 'not reached';
