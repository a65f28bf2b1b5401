// SPDX-License-Identifier: Apache-2.0
// What corvanta_udf.create_function runs on: the checks it asks of the
// module (signature_kinds, check_symbol), its name lock, and the call entry
// point of the functions it made before version 1.3, which read their UDF
// from corvanta_udf.functions.

#include "call.h"

extern "C" {
#include "access/xact.h"
#include "catalog/pg_type.h"
#include "common/hashfn.h"
#include "executor/spi.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
}

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace corvanta::postgresql {
namespace {

using corvanta::host::ArgKind;
using corvanta::host::Signature;

// The advisory lock tag of create_function's name locks: field 4 is 1 or 2
// for pg_advisory_lock's keys, so these never meet a user's advisory lock.
constexpr uint32 kNameLockSpace = 0x43564e54;  // "CVNT", in field 2
constexpr uint16 kNameLockKind = 3;            // field 4

// The library, symbol and signature that corvanta_udf.create_function
// recorded for `fn`, copied into the caller's memory context; false when it
// recorded none.
bool LookUp(Oid fn, char** path, char** symbol, char** signature) {
  if (SPI_connect() != SPI_OK_CONNECT) {
    ereport(ERROR, (errmsg("corvanta_udf: SPI_connect failed")));
  }
  Oid types[1] = {OIDOID};
  Datum values[1] = {ObjectIdGetDatum(fn)};
  const int rc = SPI_execute_with_args(
      // Every name qualified: the query runs with the caller's search_path,
      // where an operator of someone else's (say, regprocedure = oid, which
      // pg_catalog lacks) would otherwise win.
      "SELECT library_path, symbol, signature FROM corvanta_udf.functions "
      "WHERE fn::pg_catalog.oid OPERATOR(pg_catalog.=) $1",
      1, types, values, nullptr, true, 1);
  bool found = false;
  if (rc == SPI_OK_SELECT && SPI_processed == 1) {
    HeapTuple tuple = SPI_tuptable->vals[0];
    TupleDesc desc = SPI_tuptable->tupdesc;
    *path = SPI_getvalue(tuple, desc, 1);
    *symbol = SPI_getvalue(tuple, desc, 2);
    *signature = SPI_getvalue(tuple, desc, 3);
    // Out of SPI's memory, which SPI_finish releases.
    *path = MemoryContextStrdup(CurTransactionContext, *path);
    *symbol = MemoryContextStrdup(CurTransactionContext, *symbol);
    *signature = MemoryContextStrdup(CurTransactionContext, *signature);
    found = true;
  }
  SPI_finish();
  return found;
}

void BindFunction(CallSite* site, Oid fn) {
  if (BindCached(site, fn)) return;
  char *path = nullptr, *symbol = nullptr, *signature = nullptr;
  if (!LookUp(fn, &path, &symbol, &signature)) {
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %u was not created by "
                           "corvanta_udf.create_function",
                           fn)));
  }
  Outcome outcome;
  if (!BindRecorded(site, fn, path, symbol, signature, &outcome)) {
    Report(outcome, get_func_name(fn));
  }
}

}  // namespace
}  // namespace corvanta::postgresql

using namespace corvanta::postgresql;  // NOLINT: the entry points below

extern "C" {

// The entry point of the LANGUAGE C functions that corvanta_udf.create_function
// made before version 1.3, in a database whose extension is not updated: the
// UDF comes from the function's record in corvanta_udf.functions.
PG_FUNCTION_INFO_V1(corvanta_udf_call);
Datum corvanta_udf_call(PG_FUNCTION_ARGS) {
  return CallFunction(fcinfo, BindFunction);
}

// corvanta_udf.lock_function_name(name): a lock on the qualified function
// name, held to the end of the transaction, so that create_function calls
// for one name run one after the other; the second then sees the first's
// function (this backend's catalog caches are brought up to date once the
// lock is held, since nothing else here would do that before its lookup).
// The lock is on a hash of the name: names whose hashes meet wait for each
// other too, which costs nothing but the wait.
PG_FUNCTION_INFO_V1(corvanta_lock_function_name);
Datum corvanta_lock_function_name(PG_FUNCTION_ARGS) {
  const text* name = PG_GETARG_TEXT_PP(0);
  const uint32 hash = DatumGetUInt32(
      hash_any(reinterpret_cast<const unsigned char*>(VARDATA_ANY(name)),
               static_cast<int>(VARSIZE_ANY_EXHDR(name))));
  LOCKTAG tag;
  SET_LOCKTAG_ADVISORY(tag, MyDatabaseId, kNameLockSpace, hash, kNameLockKind);
  (void)LockAcquire(&tag, ExclusiveLock, false, false);
  AcceptInvalidationMessages();
  PG_RETURN_VOID();
}

// corvanta_udf.udf_support(internal): the planner support function of the
// functions create_function made before version 1.3 (those made by 1.3
// depend on the extension through their language). It helps the planner
// with nothing (NULL answers every request); it is there so that those
// functions depend on the extension: DROP EXTENSION refuses while they
// exist, and CASCADE drops them.
PG_FUNCTION_INFO_V1(corvanta_udf_support);
Datum corvanta_udf_support(PG_FUNCTION_ARGS) { PG_RETURN_POINTER(nullptr); }

// corvanta_udf.signature_kinds(signature): the argument kinds of a valid
// signature, or an error saying what is wrong with it.
PG_FUNCTION_INFO_V1(corvanta_signature_kinds);
Datum corvanta_signature_kinds(PG_FUNCTION_ARGS) {
  const char* signature_text = text_to_cstring(PG_GETARG_TEXT_PP(0));
  Outcome outcome;
  int count = 0;
  const char* names[corvanta::host::kMaxUdfArguments];
  [&]() noexcept {
    try {
      std::string error;
      std::optional<Signature> signature =
          corvanta::host::ParseSignature(signature_text, &error);
      if (!signature) {
        SetMessage(&outcome, Status::kError, error.c_str());
        return;
      }
      for (const ArgKind kind : signature->args) {
        names[count++] = corvanta::host::KindName(kind);
      }
    } catch (...) {
      SetMessage(&outcome, Status::kOutOfMemory, "out of memory");
    }
  }();
  if (outcome.status != Status::kOk) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s", outcome.message)));
  }
  Datum elements[corvanta::host::kMaxUdfArguments];
  for (int i = 0; i < count; ++i) elements[i] = CStringGetTextDatum(names[i]);
  PG_RETURN_ARRAYTYPE_P(
      construct_array(elements, count, TEXTOID, -1, false, TYPALIGN_INT));
}

// corvanta_udf.check_symbol(library_path, symbol): an error unless the
// library loads and defines the symbol.
PG_FUNCTION_INFO_V1(corvanta_check_symbol);
Datum corvanta_check_symbol(PG_FUNCTION_ARGS) {
  if (!superuser()) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("only a superuser may load UDF libraries")));
  }
  const char* path = text_to_cstring(PG_GETARG_TEXT_PP(0));
  const char* symbol = text_to_cstring(PG_GETARG_TEXT_PP(1));
  Outcome outcome;
  if (!PathAllowed(path, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s", outcome.message)));
  }
  if (!SymbolLoads(path, symbol, &outcome)) {
    Report(outcome, "corvanta_udf.create_function");
  }
  PG_RETURN_VOID();
}

// corvanta_udf.declared_signature(library_path, symbol, signature): the
// signature create_function records, the one given (checked against the
// library's manifest) or, given NULL, the manifest's; an error when they
// disagree, when none is given and the library declares none, or unless
// the library loads and has the symbol.
PG_FUNCTION_INFO_V1(corvanta_declared_signature);
Datum corvanta_declared_signature(PG_FUNCTION_ARGS) {
  if (!superuser()) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("only a superuser may load UDF libraries")));
  }
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) {
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("corvanta_udf.create_function: the library path "
                           "and symbol may not be NULL")));
  }
  const char* path = text_to_cstring(PG_GETARG_TEXT_PP(0));
  const char* symbol = text_to_cstring(PG_GETARG_TEXT_PP(1));
  const char* given =
      PG_ARGISNULL(2) ? nullptr : text_to_cstring(PG_GETARG_TEXT_PP(2));
  Outcome outcome;
  if (!PathAllowed(path, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s", outcome.message)));
  }
  char signature[kMessageSize];
  if (!DeclaredSignature(path, symbol, given, signature, sizeof signature,
                         &outcome)) {
    Report(outcome, "corvanta_udf.create_function");
  }
  PG_RETURN_TEXT_P(cstring_to_text(signature));
}

// corvanta_udf.declared_symbols(library_path): the functions the library's
// manifest declares, by name; an error when it has none.
PG_FUNCTION_INFO_V1(corvanta_declared_symbols);
Datum corvanta_declared_symbols(PG_FUNCTION_ARGS) {
  if (!superuser()) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("only a superuser may load UDF libraries")));
  }
  const char* path = text_to_cstring(PG_GETARG_TEXT_PP(0));
  Outcome outcome;
  if (!PathAllowed(path, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s", outcome.message)));
  }
  char* lines = DeclaredSymbols(path, &outcome);
  if (lines == nullptr) Report(outcome, "corvanta_udf.create_functions");
  // Into PostgreSQL's memory before anything here can raise an error.
  char* names = pstrdup(lines);
  std::free(lines);
  int count = 0;
  Datum* elements =
      static_cast<Datum*>(palloc(sizeof(Datum) * (std::strlen(names) / 2 + 1)));
  for (char* name = names; *name != '\0';) {
    char* end = std::strchr(name, '\n');
    if (end != nullptr) *end = '\0';
    elements[count++] = CStringGetTextDatum(name);
    if (end == nullptr) break;
    name = end + 1;
  }
  PG_RETURN_ARRAYTYPE_P(
      construct_array(elements, count, TEXTOID, -1, false, TYPALIGN_INT));
}

}  // extern "C"
