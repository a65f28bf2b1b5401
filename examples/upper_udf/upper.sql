-- SPDX-License-Identifier: Apache-2.0
.mode quote
SELECT corvanta_load(@upper_udf, 'upper_ascii');
SELECT upper_ascii('Hello, world'), upper_ascii(NULL), upper_ascii('');
SELECT upper_ascii(x'610062');
