// SPDX-License-Identifier: Apache-2.0
// The PostgreSQL extension corvanta_udf: Corvanta UDF libraries called from
// SQL, unchanged, through their exported symbols.
//
//   CREATE EXTENSION corvanta_udf;
//   SELECT list_at('x,y,z', 1, ',');                  -- y
//   SELECT corvanta_udf.create_function('upper_ascii',
//            '/path/libupper_udf.so', 'upper_ascii', 'string(string)');
//   SELECT upper_ascii('hello');                      -- HELLO
//
// The units, one concern each: call.cc (binding a call site and calling its
// UDF; call.h says how C++ and PostgreSQL are kept apart), list_at.cc and
// list_at_setting.cc (the SQL list_at and the setting naming its library),
// create_function.cc (what corvanta_udf.create_function runs on),
// language.cc (LANGUAGE corvanta), libraries_report.cc (what the module
// tells of the libraries it loads).

#include "call.h"

extern "C" {
#include "access/xact.h"
#include "utils/inval.h"
#include "utils/syscache.h"
}

#include "list_at_setting.h"

extern "C" {

PG_MODULE_MAGIC;

void _PG_init(void) {
  // Defining the setting applies the value its placeholder holds (from the
  // configuration file or a SET before the module was loaded), and inside a
  // parallel operation PostgreSQL refuses to apply any value: the backend
  // would keep the built-in default for the rest of the session. So then the
  // placeholder stays, and ListAtLibrary reads it until the backend is out
  // of parallel mode.
  if (!IsInParallelMode() || !corvanta::postgresql::ListAtPlaceholders()) {
    corvanta::postgresql::DefineListAtLibrary();
  }
  CacheRegisterSyscacheCallback(PROCOID, corvanta::postgresql::ForgetFunctions,
                                0);
}

}  // extern "C"
