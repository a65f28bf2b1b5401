// SPDX-License-Identifier: Apache-2.0
// LANGUAGE corvanta: the call handler, which binds a function to the UDF
// its own body names, and the validator CREATE FUNCTION runs.

#include "call.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_proc.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
}

#include <exception>
#include <optional>
#include <string>

#include "function_body.h"

namespace corvanta::postgresql {
namespace {

using corvanta::host::ArgKind;
using corvanta::host::Signature;

// A LANGUAGE corvanta function's body, split in place in a palloc'd copy of
// its prosrc; an error naming the function when the body has another shape.
corvanta::postgresql::FunctionBody BodyOf(Oid fn) {
  HeapTuple tuple = SearchSysCache1(PROCOID, ObjectIdGetDatum(fn));
  if (!HeapTupleIsValid(tuple)) {
    elog(ERROR, "cache lookup failed for function %u", fn);
  }
  bool isnull = false;
  const Datum source =
      SysCacheGetAttr(PROCOID, tuple, Anum_pg_proc_prosrc, &isnull);
  char* lines = isnull ? pstrdup("") : TextDatumGetCString(source);
  ReleaseSysCache(tuple);
  corvanta::postgresql::FunctionBody body;
  char error[kMessageSize];
  if (!corvanta::postgresql::SplitFunctionBody(lines, &body, error,
                                               sizeof error)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("LANGUAGE corvanta function %s: %s",
                           format_procedure(fn), error)));
  }
  return body;
}

// Binds the call site to the UDF that the function's own body names, from
// the backend cache or from pg_proc. A body can come in without the
// validator's checks (check_function_bodies off, as in a restore), so the
// library path rule holds here too.
void BindFromBody(CallSite* site, Oid fn) {
  if (BindCached(site, fn)) return;
  const corvanta::postgresql::FunctionBody body = BodyOf(fn);
  Outcome outcome;
  if (!PathAllowed(body.library, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("LANGUAGE corvanta function %s: %s",
                           format_procedure(fn), outcome.message)));
  }
  if (!BindRecorded(site, fn, body.library, body.symbol, body.signature,
                    &outcome)) {
    Report(outcome, get_func_name(fn));
  }
}

// What a signature says of its function's SQL types: how many arguments it
// takes, and the first one whose SQL type is not its kind's (-1 for none).
struct SignatureFit {
  size_t args = 0;
  int misfit = -1;
  const char* misfit_kind = nullptr;
};

bool FitSignature(const char* text, const Oid* types, int count,
                  SignatureFit* fit, Outcome* outcome) noexcept {
  try {
    std::string error;
    std::optional<Signature> signature =
        corvanta::host::ParseSignature(text, &error);
    if (!signature) {
      SetMessage(outcome, Status::kError, error.c_str());
      return false;
    }
    fit->args = signature->args.size();
    for (int i = 0; i < count && static_cast<size_t>(i) < fit->args; ++i) {
      const ArgKind kind = signature->args[static_cast<size_t>(i)];
      if (TypeFits(kind, types[i])) continue;
      fit->misfit = i;
      fit->misfit_kind = corvanta::host::KindName(kind);
      break;
    }
    return true;
  } catch (...) {
    SetMessage(outcome, Status::kOutOfMemory, "out of memory");
    return false;
  }
}

// The SQL types of a LANGUAGE corvanta function against its signature: a
// text or bytea result, and per argument the type its kind maps to.
void CheckSqlTypes(Oid fn, const SignatureFit& fit, Oid result,
                   const Oid* types, int count) {
  if ((result != TEXTOID && result != BYTEAOID) ||
      static_cast<size_t>(count) != fit.args) {
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
             errmsg("LANGUAGE corvanta function %s returns %s and takes %d "
                    "arguments, but its UDF gives a string (text or bytea) "
                    "and takes %zu",
                    format_procedure(fn), format_type_be(result), count,
                    fit.args)));
  }
  if (fit.misfit >= 0) {
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
             errmsg("LANGUAGE corvanta function %s: argument %d is %s, but "
                    "the UDF takes a %s",
                    format_procedure(fn), fit.misfit + 1,
                    format_type_be(types[fit.misfit]), fit.misfit_kind)));
  }
}

// The validator's work. Always: a plain function with a body of the three
// lines and a signature that parses. With check_function_bodies on (pg_dump
// turns it off, so that a restore loads no code): the library path rule,
// the library loads and has the symbol, the signature agrees with the one
// the library's manifest declares, and the SQL types fit the kinds.
void ValidateFunction(Oid fn) {
  HeapTuple tuple = SearchSysCache1(PROCOID, ObjectIdGetDatum(fn));
  if (!HeapTupleIsValid(tuple)) {
    elog(ERROR, "cache lookup failed for function %u", fn);
  }
  const auto* proc = reinterpret_cast<Form_pg_proc>(GETSTRUCT(tuple));
  const char kind = proc->prokind;
  const bool set = proc->proretset;
  ReleaseSysCache(tuple);
  if (kind != PROKIND_FUNCTION || set) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("LANGUAGE corvanta makes plain functions that "
                           "return one value, and %s is not one",
                           format_procedure(fn))));
  }
  const corvanta::postgresql::FunctionBody body = BodyOf(fn);
  Oid* types = nullptr;
  int count = 0;
  const Oid result = get_func_signature(fn, &types, &count);
  SignatureFit fit;
  Outcome outcome;
  if (!FitSignature(body.signature, types, count, &fit, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("LANGUAGE corvanta function %s: %s",
                           format_procedure(fn), outcome.message)));
  }
  if (!check_function_bodies) return;
  if (!PathAllowed(body.library, &outcome)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("LANGUAGE corvanta function %s: %s",
                           format_procedure(fn), outcome.message)));
  }
  if (!Binds(body.library, body.symbol, body.signature, &outcome)) {
    Report(outcome, format_procedure(fn));
  }
  CheckSqlTypes(fn, fit, result, types, count);
}

}  // namespace
}  // namespace corvanta::postgresql

using namespace corvanta::postgresql;  // NOLINT: the entry points below

extern "C" {

// The call handler of LANGUAGE corvanta: the UDF comes from the function's
// own body, read once per backend (a change to pg_proc clears that cache).
PG_FUNCTION_INFO_V1(corvanta_language_handler);
Datum corvanta_language_handler(PG_FUNCTION_ARGS) {
  return CallFunction(fcinfo, BindFromBody);
}

// The validator of LANGUAGE corvanta, run by CREATE FUNCTION.
PG_FUNCTION_INFO_V1(corvanta_language_validator);
Datum corvanta_language_validator(PG_FUNCTION_ARGS) {
  const Oid fn = PG_GETARG_OID(0);
  if (CheckFunctionValidatorAccess(fcinfo->flinfo->fn_oid, fn)) {
    ValidateFunction(fn);
  }
  PG_RETURN_VOID();
}

}  // extern "C"
