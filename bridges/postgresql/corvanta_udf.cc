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
// Two rules keep C++ and PostgreSQL apart. No C++ exception reaches
// PostgreSQL: every UDF call runs in a noexcept function that catches
// everything and returns a status. And no ereport() (a longjmp) leaves a
// frame with a destructor pending: the functions that call into PostgreSQL
// hold only trivially destructible locals, and report after the C++ part
// has returned.
//
// Each call site keeps its pool in fn_extra, allocated in fn_mcxt and
// destroyed by a reset callback of that context; the pool is reset once a
// row's result is copied into a datum.

// postgres.h comes first, as every server source has it.
// clang-format off
extern "C" {
#include "postgres.h"
// clang-format on
#include "access/htup_details.h"
#include "access/xact.h"
#include "catalog/pg_language.h"
#include "catalog/pg_proc.h"
#include "catalog/pg_type.h"
#include "common/hashfn.h"
#include "datatype/timestamp.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"

PG_MODULE_MAGIC;
}

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "function_body.h"
#include "host/time_range.h"
#include "host/udf_call.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

namespace {

using corvanta::base::ByteMemoryPool;
using corvanta::host::ArgKind;
using corvanta::host::Signature;
using corvanta::host::UdfLibrary;

// Room for a message that quotes a library's path twice (dlerror's text
// repeats it) from a build tree a few hundred bytes deep.
constexpr size_t kMessageSize = 4096;
// The advisory lock tag of create_function's name locks: field 4 is 1 or 2
// for pg_advisory_lock's keys, so these never meet a user's advisory lock.
constexpr uint32 kNameLockSpace = 0x43564e54;  // "CVNT", in field 2
constexpr uint16 kNameLockKind = 3;            // field 4

// The list_at library; a superuser setting, since it names code to load.
constexpr const char kListAtLibrarySetting[] = "corvanta_udf.list_at_library";
char* list_at_library = nullptr;
// Whether the setting is defined in this backend (see ListAtLibrary).
bool list_at_library_defined = false;

// kStale: the library file was replaced since this backend loaded it.
enum class Status { kOk, kOutOfMemory, kError, kStale };

// What a C++ step hands back to the PostgreSQL side.
struct Outcome {
  Status status = Status::kOk;
  char message[kMessageSize];  // set with status; left unset on the fast path
};

void SetMessage(Outcome* outcome, Status status, const char* text) {
  outcome->status = status;
  std::snprintf(outcome->message, sizeof outcome->message, "%s", text);
}

// A UDF bound to its signature, resolved once per backend.
using Resolved = corvanta::host::BoundUdf;

// Backend-wide caches. Entries for functions are dropped whenever pg_proc
// changes (CREATE OR REPLACE keeps a function's oid); call sites that hold
// one keep it alive until they go.
std::unordered_map<std::string, std::shared_ptr<const UdfLibrary>>* libraries;
std::unordered_map<Oid, std::shared_ptr<const Resolved>>* functions;

void ForgetFunctions(Datum, int, uint32) {
  if (functions != nullptr) functions->clear();
}

// Loads (or finds) `path` and binds `symbol` to `signature_text`.
std::shared_ptr<const Resolved> Resolve(const char* path, const char* symbol,
                                        const char* signature_text,
                                        Outcome* outcome) noexcept {
  try {
    if (libraries == nullptr) {
      libraries = new std::unordered_map<std::string,
                                         std::shared_ptr<const UdfLibrary>>();
    }
    std::string error;
    std::optional<Signature> signature =
        corvanta::host::ParseSignature(signature_text, &error);
    if (!signature) {
      SetMessage(outcome, Status::kError, error.c_str());
      return nullptr;
    }
    auto it = libraries->find(path);
    if (it == libraries->end()) {
      std::optional<UdfLibrary> library = UdfLibrary::Open(path, &error);
      if (!library) {
        SetMessage(outcome, Status::kError,
                   ("cannot load " + std::string(path) + ": " + error).c_str());
        return nullptr;
      }
      it =
          libraries
              ->emplace(path,
                        std::make_shared<const UdfLibrary>(std::move(*library)))
              .first;
    } else if (auto replaced = it->second->ReplacedOnDisk()) {
      SetMessage(outcome, Status::kStale, replaced->c_str());
      return nullptr;
    }
    std::optional<Resolved> bound =
        Resolved::Bind(it->second, symbol, *signature, &error);
    if (!bound) {
      SetMessage(outcome, Status::kError, error.c_str());
      return nullptr;
    }
    return std::make_shared<const Resolved>(std::move(*bound));
  } catch (const std::bad_alloc&) {
    SetMessage(outcome, Status::kOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    SetMessage(outcome, Status::kError, e.what());
  }
  return nullptr;
}

// Whether the file of `resolved`'s library was replaced since it was
// loaded. Out of memory counts as yes: Resolve then reports either.
bool Stale(const Resolved& resolved) noexcept {
  try {
    return resolved.library().ReplacedOnDisk().has_value();
  } catch (...) {
    return true;
  }
}

// The per-call-site state in fn_extra.
struct CallSite {
  ByteMemoryPool pool{0};
  std::shared_ptr<const Resolved> resolved;
  bool text_result = false;  // the result must be text in the server encoding
};

void DestroyCallSite(void* arg) { static_cast<CallSite*>(arg)->~CallSite(); }

// The call site's state, created on first use in fn_mcxt.
CallSite* CallSiteOf(FunctionCallInfo fcinfo) {
  FmgrInfo* flinfo = fcinfo->flinfo;
  if (flinfo->fn_extra == nullptr) {
    void* memory = MemoryContextAlloc(flinfo->fn_mcxt, sizeof(CallSite));
    auto* callback = static_cast<MemoryContextCallback*>(
        MemoryContextAlloc(flinfo->fn_mcxt, sizeof(MemoryContextCallback)));
    auto* site = new (memory) CallSite();  // allocates nothing
    callback->func = DestroyCallSite;
    callback->arg = site;
    MemoryContextRegisterResetCallback(flinfo->fn_mcxt, callback);
    flinfo->fn_extra = site;
  }
  return static_cast<CallSite*>(flinfo->fn_extra);
}

// An argument as PostgreSQL hands it over, and the UDF's result: trivially
// destructible, so that the frames that may ereport hold no object with a
// destructor.
using RawArg = corvanta::host::UdfValue;
using UdfResult = corvanta::host::UdfResult;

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

// A text or bytea datum holding the result's bytes.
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

// Reads a text or bytea argument, detoasted once (a short header is read in
// place, without a copy).
void ReadString(Datum datum, RawArg* arg) {
  auto* value = pg_detoast_datum_packed(
      reinterpret_cast<struct varlena*>(DatumGetPointer(datum)));
  arg->size = static_cast<uint32_t>(VARSIZE_ANY_EXHDR(value));
  arg->data = VARDATA_ANY(value);
  arg->null = false;
}

// Copies the result into a datum and resets the pool; reports a failure.
Datum Finish(FunctionCallInfo fcinfo, CallSite* site, const UdfResult& result,
             Oid fn) {
  switch (result.status) {
    case UdfResult::Status::kValue: {
      const Datum datum = ToDatum(result);
      site->pool.Reset();
      return datum;
    }
    case UdfResult::Status::kNoValue:
      site->pool.Reset();
      PG_RETURN_NULL();
    case UdfResult::Status::kOutOfMemory:
    case UdfResult::Status::kError:
      break;
  }
  site->pool.Reset();
  Report(result, fn == InvalidOid ? "list_at" : get_func_name(fn));
}

// The list_at library that the install of this module put in its plug-in
// folder: CORVANTA_LIST_AT_RELATIVE_PATH (from the build) joined to the
// folder this module was loaded from, which dladdr names (the server's
// $libdir if it cannot). The joined folder is resolved, so the setting shows
// no "..", unless it does not exist: then the joined path stands, and the
// error of a list_at call names where the library was looked for. The
// server keeps the pointer as the setting's boot value for good: the path
// lives in a static buffer.
const char* DefaultListAtLibrary() {
  static char path[2 * MAXPGPATH];
  char folder[MAXPGPATH];
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&DefaultListAtLibrary), &info) != 0 &&
      info.dli_fname != nullptr) {
    strlcpy(folder, info.dli_fname, sizeof(folder));
    get_parent_directory(folder);
  } else {
    strlcpy(folder, pkglib_path, sizeof(folder));
  }
  const char* relative = CORVANTA_LIST_AT_RELATIVE_PATH;
  const char* name = strrchr(relative, '/');
  name = name == nullptr ? relative : name + 1;
  snprintf(path, sizeof(path), "%s/%.*s", folder,
           static_cast<int>(name - relative), relative);
  if (char* resolved = realpath(path, nullptr)) {
    snprintf(path, sizeof(path), "%s/%s", resolved, name);
    free(resolved);
  } else {
    snprintf(path, sizeof(path), "%s/%s", folder, relative);
  }
  return path;
}

// The library-path rule every bridge applies (host::LibraryPathProblem), to
// create_function, LANGUAGE corvanta bodies and the list_at setting alike:
// false with the reason in *outcome.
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

// Why a value given before the module defined the setting was refused (the
// configuration file's, or a SET on the placeholder): PostgreSQL only warns
// then and keeps the built-in default, which list_at must not fall back to.
// Empty when none was.
char list_at_library_refused[kMessageSize];
bool defining_list_at_library = false;

// The setting's check hook: an empty value or a bare name (which dlopen
// would look up in the server program's own symbols or on the loader's
// search path) is refused with create_function's words.
bool CheckListAtLibrary(char** newval, void**, GucSource) {
  Outcome outcome;
  if (PathAllowed(*newval != nullptr ? *newval : "", &outcome)) {
    return true;
  }
  GUC_check_errdetail("%s", outcome.message);
  if (defining_list_at_library) {
    strlcpy(list_at_library_refused, outcome.message,
            sizeof list_at_library_refused);
  }
  return false;
}

// The pin on list_at's library: the build-id (hexadecimal, as
// corvanta_udf.libraries() shows it) that the library must have, or empty
// for any. A superuser setting like the library's, defined with it.
constexpr const char kListAtBuildIdSetting[] = "corvanta_udf.list_at_build_id";
char* list_at_build_id = nullptr;

bool CheckListAtBuildId(char** newval, void**, GucSource) {
  for (const char* c = *newval != nullptr ? *newval : ""; *c != '\0'; ++c) {
    if (!isxdigit(static_cast<unsigned char>(*c))) {
      GUC_check_errdetail(
          "A build-id is hexadecimal digits, as corvanta_udf.libraries() "
          "shows it; empty accepts any library.");
      return false;
    }
  }
  return true;
}

// A setting's record: the placeholder PostgreSQL keeps while no module has
// defined it, or the defined one; null when there is none.
config_generic* SettingRecord(const char* name, bool placeholder) {
  config_generic** variables = get_guc_variables();
  const int count = GetNumConfigOptions();
  for (int i = 0; i < count; ++i) {
    if (((variables[i]->flags & GUC_CUSTOM_PLACEHOLDER) != 0) == placeholder &&
        pg_strcasecmp(variables[i]->name, name) == 0) {
      return variables[i];
    }
  }
  return nullptr;
}

// Whether a placeholder of list_at's settings holds a value, which defining
// them inside a parallel operation would lose.
bool ListAtPlaceholders() {
  return SettingRecord(kListAtLibrarySetting, true) != nullptr ||
         SettingRecord(kListAtBuildIdSetting, true) != nullptr;
}

// The defined settings' records, and whether defining each threw away the
// value its placeholder held. PostgreSQL drops a value that a role which may
// not set the setting gave before the module was loaded (SET, or the
// connection's options, which replace the configuration file's value for the
// session), and the built-in default is all that is left: then list_at
// raises an error until someone who may set the setting sets it.
struct DefinedSetting {
  config_generic* record = nullptr;
  bool rejected = false;
};
DefinedSetting list_at_library_record, list_at_build_id_record;

bool HeldValue(const char* name) {
  const config_generic* placeholder = SettingRecord(name, true);
  return placeholder != nullptr && (placeholder->source != PGC_S_DEFAULT ||
                                    placeholder->reset_source != PGC_S_DEFAULT);
}

DefinedSetting Defined(const char* name, bool held_value) {
  DefinedSetting defined;
  defined.record = SettingRecord(name, false);
  defined.rejected = held_value && defined.record != nullptr &&
                     defined.record->source == PGC_S_DEFAULT;
  return defined;
}

void DefineListAtLibrary() {
  const bool library_held = HeldValue(kListAtLibrarySetting);
  const bool build_id_held = HeldValue(kListAtBuildIdSetting);
  defining_list_at_library = true;
  DefineCustomStringVariable(
      kListAtLibrarySetting,
      "The Corvanta UDF library whose list_at the SQL list_at calls.", nullptr,
      &list_at_library, DefaultListAtLibrary(), PGC_SUSET, 0,
      CheckListAtLibrary, nullptr, nullptr);
  defining_list_at_library = false;
  DefineCustomStringVariable(
      kListAtBuildIdSetting,
      "The build-id list_at's library must have; empty accepts any.", nullptr,
      &list_at_build_id, "", PGC_SUSET, 0, CheckListAtBuildId, nullptr,
      nullptr);
  list_at_library_record = Defined(kListAtLibrarySetting, library_held);
  list_at_build_id_record = Defined(kListAtBuildIdSetting, build_id_held);
  list_at_library_defined = true;
}

// A placeholder's current value inside a parallel operation, taken only when
// it was set as the defined setting would have allowed (a superuser, the
// configuration file, or a role granted SET on it); otherwise an error.
const char* PlaceholderValue(config_generic* placeholder) {
  const bool unprivileged = placeholder->scontext == PGC_USERSET ||
                            placeholder->scontext == PGC_BACKEND;
  if (unprivileged &&
      pg_parameter_aclcheck(placeholder->name, placeholder->srole, ACL_SET) !=
          ACLCHECK_OK) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("%s was set by a role that may not set it",
                           placeholder->name),
                    errdetail("The module was first loaded inside a parallel "
                              "operation, where the setting cannot be checked "
                              "and corrected."),
                    errhint("RESET %s, or call list_at once outside a parallel "
                            "operation.",
                            placeholder->name)));
  }
  const char* value = *reinterpret_cast<config_string*>(placeholder)->variable;
  return value != nullptr ? value : "";
}

// An error when PostgreSQL dropped the value that a role which may not set
// the setting gave for this session.
void CheckNotRejected(const DefinedSetting& setting, const char* name,
                      const char* what) {
  if (!setting.rejected || setting.record->source != PGC_S_DEFAULT) return;
  ereport(ERROR,
          (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
           errmsg("%s was set for this session by a role that may not set "
                  "it",
                  name),
           errdetail("PostgreSQL ignored that value, and with it the "
                     "configured %s.",
                     what),
           errhint("Connect without setting %s (it is a superuser "
                   "setting), or have a superuser SET it.",
                   name)));
}

// The library path the setting names now. Outside parallel mode that is the
// defined setting (defined here if _PG_init had to wait). Inside parallel
// mode before the definition, it is the placeholder's current value (see
// PlaceholderValue), or the built-in default where none was given; never
// another library.
const char* ListAtLibrary() {
  if (!list_at_library_defined) {
    if (!IsInParallelMode() || !ListAtPlaceholders()) {
      DefineListAtLibrary();
    } else {
      config_generic* placeholder = SettingRecord(kListAtLibrarySetting, true);
      const char* value = placeholder != nullptr ? PlaceholderValue(placeholder)
                                                 : DefaultListAtLibrary();
      Outcome outcome;
      if (!PathAllowed(value, &outcome)) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid value for parameter \"%s\"",
                               kListAtLibrarySetting),
                        errdetail("%s", outcome.message)));
      }
      return value;
    }
  }
  if (list_at_library_record.rejected &&
      list_at_library_record.record->source == PGC_S_DEFAULT &&
      list_at_library_refused[0] != '\0') {
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("the configured %s names no library: %s",
                    kListAtLibrarySetting, list_at_library_refused),
             errhint("Set %s to the library's path.", kListAtLibrarySetting)));
  }
  CheckNotRejected(list_at_library_record, kListAtLibrarySetting, "library");
  return list_at_library != nullptr ? list_at_library : "";
}

// The build-id the pin asks of list_at's library, "" for any; after
// ListAtLibrary(), which defines the setting where it can be.
const char* ListAtBuildId() {
  if (!list_at_library_defined) {
    config_generic* placeholder = SettingRecord(kListAtBuildIdSetting, true);
    return placeholder != nullptr ? PlaceholderValue(placeholder) : "";
  }
  CheckNotRejected(list_at_build_id_record, kListAtBuildIdSetting, "build-id");
  return list_at_build_id != nullptr ? list_at_build_id : "";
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

// Whether the whole loaded list_at library is the build the
// corvanta_udf.list_at_build_id pin names (any, when it is empty): a server
// with another build refuses instead of answering differently from its
// peers.
bool PinHolds(const UdfLibrary& library, const char* build_id,
              Outcome* outcome) noexcept {
  if (build_id[0] == '\0') return true;
  const std::string& loaded = library.identity().build_id;
  if (pg_strcasecmp(loaded.c_str(), build_id) == 0) return true;
  std::snprintf(outcome->message, sizeof outcome->message,
                "%s has build-id %s, not %s, which %s pins",
                library.path().c_str(),
                loaded.empty() ? "(none)" : loaded.c_str(), build_id,
                kListAtBuildIdSetting);
  outcome->status = Status::kError;
  return false;
}

// Binds the call site to list_at of the configured library, which must have
// `build_id` unless that is empty.
bool BindListAt(CallSite* site, const char* path, const char* build_id,
                Outcome* outcome) noexcept {
  static std::shared_ptr<const Resolved>* resolved;
  static char loaded_from[MAXPGPATH];
  // A stale library goes to Resolve, which reports it.
  if (resolved == nullptr || std::strcmp(loaded_from, path) != 0 ||
      Stale(**resolved)) {
    std::shared_ptr<const Resolved> fresh =
        Resolve(path, "list_at", "string(string, int32, string)", outcome);
    if (!fresh) return false;
    try {
      if (resolved == nullptr) resolved = new std::shared_ptr<const Resolved>();
    } catch (...) {
      SetMessage(outcome, Status::kOutOfMemory, "out of memory");
      return false;
    }
    *resolved = std::move(fresh);
    std::snprintf(loaded_from, sizeof loaded_from, "%s", path);
  }
  if (!PinHolds((*resolved)->library(), build_id, outcome)) return false;
  site->resolved = *resolved;
  return true;
}

// Whether the server encoding lets a character's bytes hold another's (the
// multi-byte encodings other than UTF-8, such as EUC_JP), so that a byte
// match of a text delimiter can start inside a character. Bytes below 0x80
// are never part of a multi-byte character in any server encoding, so a
// delimiter of such bytes alone matches at character boundaries anyway.
bool MatchesMayStraddle(const RawArg& del) {
  // A backend's database, and so its encoding, never changes.
  static const bool straddling_encoding =
      pg_database_encoding_max_length() > 1 && GetDatabaseEncoding() != PG_UTF8;
  if (!straddling_encoding) return false;
  for (uint32_t i = 0; i < del.size; ++i) {
    if (static_cast<unsigned char>(del.data[i]) >= 0x80) return true;
  }
  return false;
}

// list_at's split of valid text in the server encoding, with the delimiter
// matched only where a character starts (as split_part matches it): the
// element at `index`, or not found. The same outcomes as list_at otherwise:
// an empty delimiter selects the empty element at every position, and the
// position is compared as an unsigned number.
UdfResult SplitAtCharacters(const RawArg& list, const RawArg& del,
                            uint32_t index) {
  UdfResult result;
  result.status = UdfResult::Status::kValue;
  result.data = "";
  result.size = 0;
  if (del.size == 0) return result;
  const char* end = list.data + list.size;
  const char* element = list.data;   // start of the current element
  const char* boundary = list.data;  // a character start at or before `from`
  const char* from = list.data;
  uint32_t count = 0;
  // Horspool's shifts, computed once: the search resumes after every match
  // that starts inside a character, and memmem would prepare the delimiter
  // again each time (quadratic in long delimiters). Only trivially
  // destructible locals: CHECK_FOR_INTERRUPTS may leave by longjmp.
  const size_t m = del.size;
  size_t shift[256];
  for (size_t& step : shift) step = m;
  for (size_t i = 0; i + 1 < m; ++i) {
    shift[static_cast<unsigned char>(del.data[i])] = m - 1 - i;
  }
  for (;;) {
    const char* match = nullptr;
    for (const char* at = from; static_cast<size_t>(end - at) >= m;
         at += shift[static_cast<unsigned char>(at[m - 1])]) {
      if (std::memcmp(at, del.data, m) == 0) {
        match = at;
        break;
      }
    }
    if (match == nullptr) break;
    CHECK_FOR_INTERRUPTS();
    while (boundary < match) boundary += pg_mblen(boundary);
    if (boundary > match) {  // inside a character: go on from its end
      from = boundary;
      continue;
    }
    if (count == index) {
      result.data = element;
      result.size = static_cast<uint32_t>(match - element);
      return result;
    }
    ++count;
    element = boundary = from = match + del.size;
  }
  if (count == index) {
    result.data = element;
    result.size = static_cast<uint32_t>(end - element);
  } else {
    result.status = UdfResult::Status::kNoValue;
  }
  return result;
}

// list_at: STRICT, so all three arguments are there.
Datum ListAt(FunctionCallInfo fcinfo, bool text) {
  RawArg args[3];
  ReadString(PG_GETARG_DATUM(0), &args[0]);
  args[1].integer = PG_GETARG_INT32(1);
  args[1].null = false;
  ReadString(PG_GETARG_DATUM(2), &args[2]);
  if (text && MatchesMayStraddle(args[2])) {
    const UdfResult result = SplitAtCharacters(
        args[0], args[2], static_cast<uint32_t>(args[1].integer));
    if (result.status == UdfResult::Status::kNoValue) PG_RETURN_NULL();
    return ToDatum(result);
  }
  CallSite* site = CallSiteOf(fcinfo);
  if (!site->resolved) {
    Outcome outcome;
    const char* path = ListAtLibrary();
    if (!BindListAt(site, path, ListAtBuildId(), &outcome)) {
      Report(outcome, "list_at");
    }
  }
  UdfResult result;
  site->resolved->Invoke(&site->pool, args, &result);
  return Finish(fcinfo, site, result, InvalidOid);
}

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

// Binds the call site to the UDF recorded for `fn`, from the backend cache
// or from the record.
bool BindRecorded(CallSite* site, Oid fn, const char* path, const char* symbol,
                  const char* signature, Outcome* outcome) noexcept {
  try {
    if (functions == nullptr) {
      functions =
          new std::unordered_map<Oid, std::shared_ptr<const Resolved>>();
    }
    std::shared_ptr<const Resolved> resolved =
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

// Drops a binding that must not be used.
void Unbind(CallSite* site, Oid fn) noexcept {
  site->resolved.reset();
  if (functions != nullptr) functions->erase(fn);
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

// Whether `symbol` of the library at `path` can be had.
bool Check(const char* path, const char* symbol, Outcome* outcome) noexcept {
  return Resolve(path, symbol, "string()", outcome) != nullptr;
}

}  // namespace

extern "C" {

void _PG_init(void) {
  // Defining the setting applies the value its placeholder holds (from the
  // configuration file or a SET before the module was loaded), and inside a
  // parallel operation PostgreSQL refuses to apply any value: the backend
  // would keep the built-in default for the rest of the session. So then the
  // placeholder stays, and ListAtLibrary reads it until the backend is out
  // of parallel mode.
  if (!IsInParallelMode() || !ListAtPlaceholders()) {
    DefineListAtLibrary();
  }
  CacheRegisterSyscacheCallback(PROCOID, ForgetFunctions, 0);
}

PG_FUNCTION_INFO_V1(corvanta_list_at_text);
Datum corvanta_list_at_text(PG_FUNCTION_ARGS) { return ListAt(fcinfo, true); }

PG_FUNCTION_INFO_V1(corvanta_list_at_bytea);
Datum corvanta_list_at_bytea(PG_FUNCTION_ARGS) { return ListAt(fcinfo, false); }

}  // extern "C"

namespace {

// The SQL types that create_function gives an argument of `kind`.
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
void ReadTimestamp(FunctionCallInfo fcinfo, int index, RawArg* arg) {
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
void ReadDate(FunctionCallInfo fcinfo, int index, RawArg* arg) {
  const DateADT value = PG_GETARG_DATEADT(index);
  const std::optional<int32_t> date =
      DATE_NOT_FINITE(value) ? std::nullopt
                             : corvanta::host::DateFromUnixDays(
                                   int64_t{value} + kUnixToPostgresDays);
  if (!date) ReportTimeRange(fcinfo, index, ArgKind::kDate);
  arg->integer = *date;
  arg->null = false;
}

// Calls the UDF the call site is bound to with the function's arguments: a
// NULL string, timestamp or date is a null pointer, a NULL integer gives NULL
// without a call.
Datum CallBound(FunctionCallInfo fcinfo, CallSite* site) {
  const Resolved& resolved = *site->resolved;
  const int nargs = PG_NARGS();
  if (static_cast<size_t>(nargs) != resolved.signature().args.size()) {
    ereport(ERROR, (errmsg("%s takes %zu arguments, its SQL function %d",
                           get_func_name(fcinfo->flinfo->fn_oid),
                           resolved.signature().args.size(), nargs)));
  }
  RawArg args[corvanta::host::kMaxUdfArguments];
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

// Binds a call site of `fn` on its first call, from wherever `bind` finds the
// UDF, and checks that the function's SQL types are the UDF's.
void BindCallSite(CallSite* site, Oid fn, void (*bind)(CallSite*, Oid)) {
  bind(site, fn);
  CheckArgumentTypes(site, fn);
  site->text_result = get_func_rettype(fn) == TEXTOID;
}

}  // namespace

extern "C" {

// The entry point of the LANGUAGE C functions that corvanta_udf.create_function
// made before version 1.3, in a database whose extension is not updated: the
// UDF comes from the function's record in corvanta_udf.functions.
PG_FUNCTION_INFO_V1(corvanta_udf_call);
Datum corvanta_udf_call(PG_FUNCTION_ARGS) {
  CallSite* site = CallSiteOf(fcinfo);
  if (!site->resolved) BindCallSite(site, fcinfo->flinfo->fn_oid, BindFunction);
  return CallBound(fcinfo, site);
}

}  // extern "C"

namespace {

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
// the library loads and has the symbol, and the SQL types fit the kinds.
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
  if (!Check(body.library, body.symbol, &outcome)) {
    Report(outcome, format_procedure(fn));
  }
  CheckSqlTypes(fn, fit, result, types, count);
}

}  // namespace

extern "C" {

// The call handler of LANGUAGE corvanta: the UDF comes from the function's
// own body, read once per backend (a change to pg_proc clears that cache).
PG_FUNCTION_INFO_V1(corvanta_language_handler);
Datum corvanta_language_handler(PG_FUNCTION_ARGS) {
  CallSite* site = CallSiteOf(fcinfo);
  if (!site->resolved) {
    BindCallSite(site, fcinfo->flinfo->fn_oid, BindFromBody);
  }
  return CallBound(fcinfo, site);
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
  if (!Check(path, symbol, &outcome)) {
    Report(outcome, "corvanta_udf.create_function");
  }
  PG_RETURN_VOID();
}

}  // extern "C"

namespace {

// What corvanta_udf.library_file reports of one library path: fixed buffers,
// so that the frame that builds the tuple (and may ereport) holds nothing
// with a destructor.
struct LibraryFile {
  char resolved[2 * MAXPGPATH] = "";
  char build_id[256] = "";          // of the file now at the path
  bool identified = false;          // build_id is known (maybe empty)
  bool loaded = false;              // this backend has the path loaded
  char loaded_build_id[256] = "";   // of the file it loaded
  bool current = false;             // the loaded file is still the one there
  char problem[kMessageSize] = "";  // why something is unknown or stale
};

void Copy(char* to, size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

void DescribeLibraryFile(const char* path, LibraryFile* out) noexcept {
  try {
    if (auto problem = corvanta::host::LibraryPathProblem(path)) {
      Copy(out->problem, sizeof out->problem, *problem);
      return;
    }
    Copy(out->resolved, sizeof out->resolved,
         corvanta::host::ResolvedPath(path));
    std::string error;
    if (auto identity = UdfLibrary::IdentityAt(path, &error)) {
      Copy(out->build_id, sizeof out->build_id, identity->build_id);
      out->identified = true;
    } else {
      Copy(out->problem, sizeof out->problem, error);
    }
    if (libraries == nullptr) return;
    auto it = libraries->find(path);
    if (it == libraries->end()) return;
    out->loaded = true;
    Copy(out->loaded_build_id, sizeof out->loaded_build_id,
         it->second->identity().build_id);
    std::optional<std::string> replaced = it->second->ReplacedOnDisk();
    out->current = !replaced;
    if (replaced) Copy(out->problem, sizeof out->problem, *replaced);
  } catch (...) {
    Copy(out->problem, sizeof out->problem, "out of memory");
  }
}

// A text datum, or NULL for an empty string when `empty_is_null`.
Datum TextOrNull(const char* text, bool empty_is_null, bool* null) {
  *null = empty_is_null && text[0] == '\0';
  return *null ? Datum(0) : CStringGetTextDatum(text);
}

}  // namespace

extern "C" {

// corvanta_udf.list_at_library(): the path list_at calls in this backend now
// (the setting, or what a parallel worker reads; an error where list_at
// would raise one).
PG_FUNCTION_INFO_V1(corvanta_list_at_library);
Datum corvanta_list_at_library(PG_FUNCTION_ARGS) {
  PG_RETURN_TEXT_P(cstring_to_text(ListAtLibrary()));
}

// corvanta_udf.library_file(path, OUT resolved, OUT build_id, OUT loaded,
// OUT loaded_build_id, OUT current, OUT problem): the file now at `path`
// (symbolic links resolved, its build-id) and whether this backend loaded
// it and still runs the file that is there. Unknown values are NULL, and
// problem says why (a refused path, a file that cannot be read, a loaded
// file replaced on disk).
PG_FUNCTION_INFO_V1(corvanta_library_file);
Datum corvanta_library_file(PG_FUNCTION_ARGS) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE) {
    ereport(ERROR, (errmsg("corvanta_udf.library_file must return a record")));
  }
  const char* path = text_to_cstring(PG_GETARG_TEXT_PP(0));
  auto* file = static_cast<LibraryFile*>(palloc(sizeof(LibraryFile)));
  new (file) LibraryFile();  // trivially destructible
  DescribeLibraryFile(path, file);
  Datum values[6];
  bool nulls[6];
  values[0] = TextOrNull(file->resolved, true, &nulls[0]);
  values[1] = TextOrNull(file->build_id, false, &nulls[1]);
  nulls[1] = !file->identified;
  values[2] = BoolGetDatum(file->loaded);
  nulls[2] = false;
  values[3] = TextOrNull(file->loaded_build_id, false, &nulls[3]);
  nulls[3] = !file->loaded;
  values[4] = BoolGetDatum(file->current);
  nulls[4] = !file->loaded;
  values[5] = TextOrNull(file->problem, true, &nulls[5]);
  PG_RETURN_DATUM(
      HeapTupleGetDatum(heap_form_tuple(BlessTupleDesc(desc), values, nulls)));
}

}  // extern "C"
