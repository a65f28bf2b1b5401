// SPDX-License-Identifier: Apache-2.0
// Binding a function's call site to its UDF and calling it: the backend's
// caches, the arguments read from PostgreSQL's datums, the result copied
// into one, and the checks that the SQL function and its UDF agree.
//
// Each call site keeps its pool in fn_extra, allocated in fn_mcxt and
// destroyed by a reset callback of that context; the pool is reset once a
// row's result is copied into a datum.

#include "call.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_language.h"
#include "catalog/pg_proc.h"
#include "catalog/pg_type.h"
#include "datatype/timestamp.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/load_request.h"
#include "host/pool_reset.h"
#include "host/time_range.h"
#include "host/udf_manifest.h"

namespace corvanta::postgresql {

using corvanta::host::ArgKind;
using corvanta::host::BoundUdf;
using corvanta::host::Signature;
using corvanta::host::UdfLibrary;
using corvanta::host::UdfResult;
using corvanta::host::UdfValue;

std::unordered_map<std::string, std::shared_ptr<const UdfLibrary>>* libraries;

namespace {

// In a catch block: the exception being handled, as `outcome`.
void SetMessageFromException(Outcome* outcome) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    SetMessage(outcome, Status::kOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    SetMessage(outcome, Status::kError, e.what());
  } catch (...) {
    SetMessage(outcome, Status::kError, "an unknown exception");
  }
}

}  // namespace

namespace {

std::unordered_map<Oid, std::shared_ptr<const BoundUdf>>* functions;

void DestroyCallSite(void* arg) { static_cast<CallSite*>(arg)->~CallSite(); }

// A failed call: out of memory, or what the UDF threw.
[[noreturn]] void Report(const UdfResult& result, const char* function) {
  Outcome outcome;
  SetMessage(&outcome,
             result.status == UdfResult::Status::kOutOfMemory
                 ? Status::kOutOfMemory
                 : Status::kError,
             result.error);
  Report(outcome, function);
}

// A UDF's text result must be valid in the server encoding, or it would be
// stored as text that later reads fail on (NUL is never valid). Too large a
// result is left to ToDatum's error.
void CheckText(CallSite* site, const UdfResult& result, Oid fn) {
  if (result.size > MaxAllocSize) return;
  const int size = static_cast<int>(result.size);
  const int valid =
      pg_encoding_verifymbstr(GetDatabaseEncoding(), result.data, size);
  if (valid == size) return;
  site->pool.Reset();
  ereport(
      ERROR,
      (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
       errmsg("%s returned invalid %s text: byte %d of %d starts no valid "
              "character",
              get_func_name(fn), GetDatabaseEncodingName(), valid + 1, size),
       errhint("Its bytea form passes any bytes.")));
}

Oid LanguageOf(Oid fn) {
  HeapTuple tuple = SearchSysCache1(PROCOID, ObjectIdGetDatum(fn));
  if (!HeapTupleIsValid(tuple)) {
    elog(ERROR, "cache lookup failed for function %u", fn);
  }
  const Oid language =
      reinterpret_cast<Form_pg_proc>(GETSTRUCT(tuple))->prolang;
  ReleaseSysCache(tuple);
  return language;
}

// The call site's UDF must take what the SQL function passes: a Datum read
// as another type would be read wrongly, or as a pointer. create_function
// of version 1.0 made any kind it did not know a bigint, so a database whose
// extension was not updated can hold such a function. The call site stays
// unbound when the types do not fit.
void CheckArgumentTypes(CallSite* site, Oid fn) {
  Oid* types = nullptr;
  int count = 0;
  const Oid result = get_func_signature(fn, &types, &count);
  const Signature& signature = site->resolved->signature();
  if ((result != TEXTOID && result != BYTEAOID) ||
      static_cast<size_t>(count) != signature.args.size()) {
    Unbind(site, fn);
    ereport(ERROR,
            (errcode(ERRCODE_DATATYPE_MISMATCH),
             errmsg("%s returns %s and takes %d arguments in SQL, but its UDF "
                    "gives a string and takes %zu",
                    get_func_name(fn), format_type_be(result), count,
                    signature.args.size())));
  }
  for (int i = 0; i < count; ++i) {
    const ArgKind kind = signature.args[static_cast<size_t>(i)];
    if (TypeFits(kind, types[i])) continue;
    // A LANGUAGE corvanta function gets here only when it was created with
    // check_function_bodies off; a C one when 1.0 made it.
    const bool made_by_1_0 = LanguageOf(fn) == ClanguageId;
    Unbind(site, fn);
    ereport(ERROR,
            (errcode(ERRCODE_DATATYPE_MISMATCH),
             errmsg("%s: argument %d is %s in SQL, but the UDF takes a %s",
                    get_func_name(fn), i + 1, format_type_be(types[i]),
                    corvanta::host::KindName(kind)),
             errhint("%s", made_by_1_0
                               ? "ALTER EXTENSION corvanta_udf UPDATE, then "
                                 "call corvanta_udf.create_function again."
                               : "corvanta_udf.create_function makes the SQL "
                                 "types that the signature's kinds map to.")));
  }
}

// PostgreSQL counts both from 2000-01-01, the host from 1970-01-01.
constexpr int64_t kUnixToPostgresDays =
    POSTGRES_EPOCH_JDATE - UNIX_EPOCH_JDATE;  // 10957
constexpr int64_t kUnixToPostgresMicroseconds =
    kUnixToPostgresDays * USECS_PER_DAY;

// The words of host/time_range.h for `value` and the ends of its range, cut
// short if need be, in a buffer that is trivially destructible, so that
// ereport may leave the caller's frame.
struct TimeRangeText {
  char text[512];
};

void DescribeTimeRange(const char* value, const char* low, const char* high,
                       TimeRangeText* out) noexcept {
  try {
    const std::string text = corvanta::host::TimeOutsideRange(value, low, high);
    std::snprintf(out->text, sizeof out->text, "%s", text.c_str());
  } catch (...) {  // std::bad_alloc: the value alone still names it
    std::snprintf(out->text, sizeof out->text, "is %s", value);
  }
}

// A time value that no UDF value holds: infinite, or outside the host's
// range. Names the argument and the range, both in the session's DateStyle.
[[noreturn]] void ReportTimeRange(FunctionCallInfo fcinfo, int index,
                                  ArgKind kind) {
  const bool timestamp = kind == ArgKind::kTimestamp;
  PGFunction out = timestamp ? timestamp_out : date_out;
  const Datum low =
      timestamp ? TimestampGetDatum(corvanta::host::kMinTimestamp -
                                    kUnixToPostgresMicroseconds)
                : DateADTGetDatum(static_cast<DateADT>(
                      corvanta::host::kMinUnixDay - kUnixToPostgresDays));
  const Datum high =
      timestamp ? TimestampGetDatum(corvanta::host::kMaxTimestamp -
                                    kUnixToPostgresMicroseconds)
                : DateADTGetDatum(static_cast<DateADT>(
                      corvanta::host::kMaxUnixDay - kUnixToPostgresDays));
  TimeRangeText text;
  DescribeTimeRange(
      DatumGetCString(DirectFunctionCall1(out, PG_GETARG_DATUM(index))),
      DatumGetCString(DirectFunctionCall1(out, low)),
      DatumGetCString(DirectFunctionCall1(out, high)), &text);
  ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                  errmsg("%s: argument %d (%s) %s",
                         get_func_name(fcinfo->flinfo->fn_oid), index + 1,
                         corvanta::host::KindName(kind), text.text),
                  errdetail("%s", corvanta::host::TimeRangeDetail(kind))));
  pg_unreachable();
}

// A timestamp without time zone as the host's ts_: microseconds since
// 1970-01-01 00:00:00, the same wall-clock fields.
void ReadTimestamp(FunctionCallInfo fcinfo, int index, UdfValue* arg) {
  const Timestamp value = PG_GETARG_TIMESTAMP(index);
  int64_t ts;
  if (TIMESTAMP_NOT_FINITE(value) ||
      __builtin_add_overflow(value, kUnixToPostgresMicroseconds, &ts) ||
      ts < corvanta::host::kMinTimestamp) {
    ReportTimeRange(fcinfo, index, ArgKind::kTimestamp);
  }
  arg->integer = ts;
  arg->null = false;
}

// A date as the host's packed date_.
void ReadDate(FunctionCallInfo fcinfo, int index, UdfValue* arg) {
  const DateADT value = PG_GETARG_DATEADT(index);
  const std::optional<int32_t> date =
      DATE_NOT_FINITE(value) ? std::nullopt
                             : corvanta::host::DateFromUnixDays(
                                   int64_t{value} + kUnixToPostgresDays);
  if (!date) ReportTimeRange(fcinfo, index, ArgKind::kDate);
  arg->integer = *date;
  arg->null = false;
}

}  // namespace

void ForgetFunctions(Datum, int, uint32) {
  if (functions != nullptr) functions->clear();
}

namespace {

// The library at `path`, loaded now or found in the backend's cache; null
// with the reason in *outcome, kStale when the file was replaced since this
// backend loaded it. May throw.
std::shared_ptr<const UdfLibrary> LibraryAt(const char* path,
                                            Outcome* outcome) {
  if (libraries == nullptr) {
    libraries = new std::unordered_map<std::string,
                                       std::shared_ptr<const UdfLibrary>>();
  }
  std::string error;
  auto it = libraries->find(path);
  if (it == libraries->end()) {
    std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
    if (!library) {
      SetMessage(outcome, Status::kError,
                 ("cannot load " + std::string(path) + ": " + error).c_str());
      return nullptr;
    }
    it = libraries
             ->emplace(path,
                       std::make_shared<const UdfLibrary>(std::move(*library)))
             .first;
  } else if (auto replaced = it->second->ReplacedOnDisk()) {
    SetMessage(outcome, Status::kStale, replaced->c_str());
    return nullptr;
  }
  return it->second;
}

}  // namespace

std::shared_ptr<const BoundUdf> Resolve(const char* path, const char* symbol,
                                        const char* signature_text,
                                        Outcome* outcome) noexcept {
  try {
    std::string error;
    // Parsed before the library loads: a signature that does not parse is
    // that, whatever the path.
    if (!corvanta::host::ParseSignature(signature_text, &error)) {
      SetMessage(outcome, Status::kError, error.c_str());
      return nullptr;
    }
    std::shared_ptr<const UdfLibrary> library = LibraryAt(path, outcome);
    if (!library) return nullptr;
    std::optional<BoundUdf> bound = corvanta::host::BindDeclared(
        std::move(library), symbol, std::string_view(signature_text), &error);
    if (!bound) {
      SetMessage(outcome, Status::kError, error.c_str());
      return nullptr;
    }
    return std::make_shared<const BoundUdf>(std::move(*bound));
  } catch (...) {
    SetMessageFromException(outcome);
  }
  return nullptr;
}

bool Binds(const char* path, const char* symbol, const char* signature_text,
           Outcome* outcome) noexcept {
  return Resolve(path, symbol, signature_text, outcome) != nullptr;
}

bool Stale(const BoundUdf& resolved) noexcept {
  try {
    return resolved.library().ReplacedOnDisk().has_value();
  } catch (...) {
    return true;
  }
}

bool SymbolLoads(const char* path, const char* symbol,
                 Outcome* outcome) noexcept {
  try {
    std::shared_ptr<const UdfLibrary> library = LibraryAt(path, outcome);
    if (!library) return false;
    std::string error;
    // Any signature binds a symbol that is there; the manifest is not asked.
    if (!BoundUdf::Bind(std::move(library), symbol, Signature{}, &error)) {
      SetMessage(outcome, Status::kError, error.c_str());
      return false;
    }
    return true;
  } catch (...) {
    SetMessageFromException(outcome);
  }
  return false;
}

bool DeclaredSignature(const char* path, const char* symbol, const char* given,
                       char* signature, size_t size,
                       Outcome* outcome) noexcept {
  try {
    std::shared_ptr<const UdfLibrary> library = LibraryAt(path, outcome);
    if (!library) return false;
    std::string error;
    std::optional<Signature> resolved = corvanta::host::ResolveSignature(
        *library, symbol,
        given == nullptr ? std::nullopt
                         : std::optional<std::string_view>(given),
        &error);
    if (!resolved ||
        !BoundUdf::Bind(std::move(library), symbol, *resolved, &error)) {
      SetMessage(outcome, Status::kError, error.c_str());
      return false;
    }
    // A signature given is kept as it was written.
    const std::string text =
        given == nullptr ? corvanta::host::ToString(*resolved) : given;
    if (text.size() >= size) {
      SetMessage(outcome, Status::kError, "the signature is too long");
      return false;
    }
    std::memcpy(signature, text.c_str(), text.size() + 1);
    return true;
  } catch (...) {
    SetMessageFromException(outcome);
  }
  return false;
}

char* DeclaredSymbols(const char* path, Outcome* outcome) noexcept {
  try {
    std::shared_ptr<const UdfLibrary> library = LibraryAt(path, outcome);
    if (!library) return nullptr;
    std::string error;
    std::optional<std::vector<corvanta::host::LoadRequest>> requests =
        corvanta::host::DeclaredRequests(path, *library, &error);
    if (!requests) {
      SetMessage(outcome, Status::kError, error.c_str());
      return nullptr;
    }
    std::vector<std::string> names;
    for (const auto& request : *requests) names.push_back(request.symbol);
    const std::string lines = corvanta::host::NameLines(names);
    auto* copy = static_cast<char*>(std::malloc(lines.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, lines.c_str(), lines.size() + 1);
    return copy;
  } catch (...) {
    SetMessageFromException(outcome);
  }
  return nullptr;
}

bool PathAllowed(const char* path, Outcome* outcome) noexcept {
  try {
    if (auto problem = corvanta::host::LibraryPathProblem(path)) {
      SetMessage(outcome, Status::kError, problem->c_str());
      return false;
    }
    return true;
  } catch (...) {
    SetMessage(outcome, Status::kOutOfMemory, "out of memory");
    return false;
  }
}

CallSite* NewCallSite(FunctionCallInfo fcinfo) {
  FmgrInfo* flinfo = fcinfo->flinfo;
  void* memory = MemoryContextAlloc(flinfo->fn_mcxt, sizeof(CallSite));
  auto* callback = static_cast<MemoryContextCallback*>(
      MemoryContextAlloc(flinfo->fn_mcxt, sizeof(MemoryContextCallback)));
  auto* site = new (memory) CallSite();  // allocates nothing
  callback->func = DestroyCallSite;
  callback->arg = site;
  MemoryContextRegisterResetCallback(flinfo->fn_mcxt, callback);
  flinfo->fn_extra = site;
  return site;
}

[[noreturn]] void Report(const Outcome& outcome, const char* function) {
  if (outcome.status == Status::kOutOfMemory) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("in %s", function)));
  }
  if (outcome.status == Status::kStale) {
    ereport(ERROR,
            (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
             errmsg("%s: %s", function, outcome.message),
             errdetail("This session keeps the library it loaded; a process "
                       "cannot load a new build over it."),
             errhint("Reconnect: a new session loads the file now there.")));
  }
  ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
                  errmsg("%s: %s", function, outcome.message)));
  pg_unreachable();
}

Datum ToDatum(const UdfResult& out) {
  if (static_cast<size_t>(out.size) > MaxAllocSize - VARHDRSZ) {
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("a UDF result of %u bytes is too large", out.size)));
  }
  auto* result = static_cast<struct varlena*>(palloc(VARHDRSZ + out.size));
  SET_VARSIZE(result, VARHDRSZ + out.size);
  if (out.size != 0) std::memcpy(VARDATA(result), out.data, out.size);
  return PointerGetDatum(result);
}

Datum FinishOther(FunctionCallInfo fcinfo, CallSite* site,
                  const UdfResult& result, Oid fn) {
  switch (result.status) {
    case UdfResult::Status::kValue: {
      const Datum datum = ToDatum(result);
      corvanta::host::ResetPool(&site->pool);
      return datum;
    }
    case UdfResult::Status::kNoValue:
      corvanta::host::ResetPool(&site->pool);
      PG_RETURN_NULL();
    case UdfResult::Status::kOutOfMemory:
    case UdfResult::Status::kError:
      break;
  }
  corvanta::host::ResetPool(&site->pool);
  Report(result, fn == InvalidOid ? "list_at" : get_func_name(fn));
}

bool TypeFits(ArgKind kind, Oid type) {
  switch (kind) {
    case ArgKind::kString:
      return type == TEXTOID || type == BYTEAOID;
    case ArgKind::kInt32:
      return type == INT4OID;
    case ArgKind::kInt64:
      return type == INT8OID;
    case ArgKind::kTimestamp:
      return type == TIMESTAMPOID;
    case ArgKind::kDate:
      return type == DATEOID;
  }
  return false;
}

// Binds the call site to the UDF recorded for `fn`, from the backend cache
// or from the record.
bool BindRecorded(CallSite* site, Oid fn, const char* path, const char* symbol,
                  const char* signature, Outcome* outcome) noexcept {
  try {
    if (functions == nullptr) {
      functions =
          new std::unordered_map<Oid, std::shared_ptr<const BoundUdf>>();
    }
    std::shared_ptr<const BoundUdf> resolved =
        Resolve(path, symbol, signature, outcome);
    if (!resolved) return false;
    (*functions)[fn] = resolved;
    site->resolved = std::move(resolved);
    return true;
  } catch (...) {
    SetMessage(outcome, Status::kOutOfMemory, "out of memory");
    return false;
  }
}

bool BindCached(CallSite* site, Oid fn) noexcept {
  if (functions == nullptr) return false;
  auto it = functions->find(fn);
  // A stale library goes to Resolve, which reports it.
  if (it == functions->end() || Stale(*it->second)) {
    return false;
  }
  site->resolved = it->second;
  return true;
}

void Unbind(CallSite* site, Oid fn) noexcept {
  site->resolved.reset();
  if (functions != nullptr) functions->erase(fn);
}

namespace {

void BindCallSite(CallSite* site, Oid fn, void (*bind)(CallSite*, Oid)) {
  bind(site, fn);
  CheckArgumentTypes(site, fn);
  site->text_result = get_func_rettype(fn) == TEXTOID;
}

Datum CallBound(FunctionCallInfo fcinfo, CallSite* site) {
  const BoundUdf& resolved = *site->resolved;
  const int nargs = PG_NARGS();
  if (static_cast<size_t>(nargs) != resolved.signature().args.size()) {
    ereport(ERROR, (errmsg("%s takes %zu arguments, its SQL function %d",
                           get_func_name(fcinfo->flinfo->fn_oid),
                           resolved.signature().args.size(), nargs)));
  }
  UdfValue args[corvanta::host::kMaxUdfArguments];
  for (int i = 0; i < nargs; ++i) {
    const ArgKind kind = resolved.signature().args[static_cast<size_t>(i)];
    if (PG_ARGISNULL(i)) {
      if (kind == ArgKind::kInt32 || kind == ArgKind::kInt64) {
        PG_RETURN_NULL();
      }
      continue;  // a null pointer
    }
    switch (kind) {
      case ArgKind::kString:
        ReadString(PG_GETARG_DATUM(i), &args[i]);
        break;
      case ArgKind::kInt32:
        args[i].integer = PG_GETARG_INT32(i);
        args[i].null = false;
        break;
      case ArgKind::kInt64:
        args[i].integer = PG_GETARG_INT64(i);
        args[i].null = false;
        break;
      case ArgKind::kTimestamp:
        ReadTimestamp(fcinfo, i, &args[i]);
        break;
      case ArgKind::kDate:
        ReadDate(fcinfo, i, &args[i]);
        break;
    }
  }
  UdfResult result;
  resolved.Invoke(&site->pool, args, &result);
  if (result.status == UdfResult::Status::kValue && site->text_result) {
    CheckText(site, result, fcinfo->flinfo->fn_oid);
  }
  return Finish(fcinfo, site, result, fcinfo->flinfo->fn_oid);
}

}  // namespace

Datum CallFunction(FunctionCallInfo fcinfo, void (*bind)(CallSite*, Oid)) {
  CallSite* site = CallSiteOf(fcinfo);
  if (!site->resolved) BindCallSite(site, fcinfo->flinfo->fn_oid, bind);
  return CallBound(fcinfo, site);
}

}  // namespace corvanta::postgresql
