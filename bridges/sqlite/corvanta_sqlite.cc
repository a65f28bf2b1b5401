// SPDX-License-Identifier: Apache-2.0
// A SQLite loadable extension that runs Corvanta UDF libraries unchanged,
// through their exported symbols, the way an engine does.
//
//   .load /usr/lib/x86_64-linux-gnu/corvanta-udf/libcorvanta_sqlite
//   SELECT list_at('x,y,z', 1, ',');                               -- y
//   SELECT corvanta_load('/path/libupper_udf.so', 'upper_ascii');  --
//                                                           upper_ascii
//   SELECT upper_ascii('hello');                                   -- HELLO
//
// On load it registers list_at from the list_at library in the extension's
// own folder. corvanta_load(path, symbol[, signature[, sql_name[,
// innocuous]]]) registers any other UDF (signature grammar:
// host/udf_call.h; left out or NULL, the library's manifest gives it), and
// corvanta_load(path) every function the library's manifest declares,
// returning their names one a line, wherever
// SQL's own load_extension() would be allowed (LoadingRefused). Loaded again
// into a connection, the extension keeps what it registered. Asked for the
// same UDF under the same name again, it returns the name; a name and arity
// that SQL calls already reach are refused, since SQLite cannot replace a
// function while a statement runs, and a new overload would change what they
// call.
//
// Values: a NULL string, timestamp or date argument is a null pointer; a
// NULL integer argument makes the result NULL without a call; an integer
// outside its kind's range is an error naming the argument. A timestamp is
// an integer, microseconds since 1970-01-01 00:00:00 UTC (the host's ts_); a
// date is an integer, days since 1970-01-01, or text YYYY-MM-DD. A result whose
// data pointer the UDF left alone is NULL ("missing"); one it set is the value,
// '' or longer. Blob arguments give a blob result, otherwise text; bytes are
// exact.
//
// Each registered function has its own pool on its connection, reset once a
// row's result is copied out. std::bad_alloc becomes SQLite's out-of-memory
// error, any other exception an SQL error; nothing crosses into SQLite.
//
// Registered functions are deterministic and innocuous, since a UDF may have
// no side effects: a schema may call them with trusted_schema off.
// corvanta_load's fifth argument, 0, leaves one not innocuous.

#include <dlfcn.h>
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/bound_udf.h"
#include "host/bridge_args.h"
#include "host/list_at_udf.h"
#include "host/load_request.h"
#include "host/own_folder.h"
#include "host/pool_reset.h"
#include "host/sql_name.h"
#include "host/time_values.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

SQLITE_EXTENSION_INIT1

namespace {

using corvanta::base::ByteMemoryPool;
using corvanta::host::ArgKind;
using corvanta::host::BoundUdf;
using corvanta::host::LoadRequest;
using corvanta::host::NameUse;
using corvanta::host::PoolReset;
using corvanta::host::UdfLibrary;
using corvanta::host::UdfResult;
using corvanta::host::UdfValue;

struct Binding;

// How this bridge's messages speak of where its functions live.
constexpr corvanta::host::BridgeScope kScope = {
    "SQLite", "this connection", "on this connection", "open a new connection"};

// What this extension registered on one connection, by SQL name and number
// of arguments (Key). corvanta_load and every binding share it, so it lives
// until the connection has dropped the last of them; a binding that SQLite
// destroys (the connection closes, or the application replaces the function)
// takes itself out. `loaders` holds the arities of corvanta_load that use it
// now. Loading the extension again into the connection finds the registry
// through corvanta_load (ExistingRegistry) and keeps it.
struct Registry {
  std::map<std::string, Binding*> bindings;
  std::multiset<int> loaders;
};

// A function's name as SQLite compares it (host::FoldedName), and its
// arity.
std::string Key(const std::string& sql_name, size_t arity) {
  return corvanta::host::FoldedName(sql_name) + '/' + std::to_string(arity);
}

// One registered SQL function: the bound UDF (which keeps its library
// loaded while the function exists) and its pool.
struct Binding {
  Binding(std::string name, BoundUdf bound, std::string resolved_path,
          bool is_innocuous, std::shared_ptr<Registry> owner)
      : sql_name(std::move(name)),
        udf(std::move(bound)),
        real_path(std::move(resolved_path)),
        innocuous(is_innocuous),
        registry(std::move(owner)),
        key(Key(sql_name, udf.arity())) {}
  ~Binding() {
    const auto entry = registry->bindings.find(key);
    if (entry != registry->bindings.end() && entry->second == this) {
      registry->bindings.erase(entry);
    }
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  // Whether this is the UDF `request` asks for, registered as innocuous or
  // not.
  bool Is(const LoadRequest& request, bool is_innocuous) const {
    return corvanta::host::IsRequested(udf, real_path, request) &&
           innocuous == is_innocuous;
  }

  std::string sql_name;
  BoundUdf udf;
  // The library's path with every symbolic link resolved: two paths to one
  // file name the same library.
  std::string real_path;
  // SQLITE_INNOCUOUS: usable in the schema when trusted_schema is off.
  bool innocuous;
  ByteMemoryPool pool{0};
  std::shared_ptr<Registry> registry;
  std::string key;
};

void ReportError(sqlite3_context* context, const std::string& message) {
  sqlite3_result_error(context, message.c_str(),
                       static_cast<int>(message.size()));
}

// An argument that cannot be passed: the error names it. Off the per-row
// path.
[[gnu::cold]] void ReportArgument(sqlite3_context* context,
                                  const Binding& binding, int index,
                                  const std::string& problem) {
  ReportError(context, corvanta::host::ArgumentProblem(
                           binding.sql_name, binding.udf.signature(),
                           static_cast<size_t>(index), problem));
}

// Text quoted for an error message, cut short.
std::string Quoted(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
  if (text == nullptr) return "''";
  constexpr size_t kShown = 40;
  return "'" + std::string(text, size < kShown ? size : kShown) +
         (size > kShown ? "...'" : "'");
}

// How reading one argument ended: with its value, with a NULL result and no
// call (a NULL integer), or with an error already set on the context.
enum class Read { kValue, kNullResult, kReported };

// A string argument, read in place: a blob makes the result a blob.
Read ReadString(sqlite3_context* context, sqlite3_value* value, int type,
                UdfValue* arg, bool* blob) {
  const void* bytes;
  if (type == SQLITE_BLOB) {
    *blob = true;
    bytes = sqlite3_value_blob(value);
  } else {
    bytes = sqlite3_value_text(value);
  }
  const int size = sqlite3_value_bytes(value);
  if (bytes == nullptr && size != 0) {
    sqlite3_result_error_nomem(context);
    return Read::kReported;
  }
  arg->data = static_cast<const char*>(bytes);
  arg->size = static_cast<uint32_t>(size);
  arg->null = false;
  return Read::kValue;
}

// A date argument given as text YYYY-MM-DD.
Read ReadDateText(sqlite3_context* context, const Binding& binding, int index,
                  sqlite3_value* value, UdfValue* arg) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  if (text == nullptr && size != 0) {
    sqlite3_result_error_nomem(context);
    return Read::kReported;
  }
  const std::optional<int32_t> date = corvanta::host::ParseIsoDate(
      std::string_view(text == nullptr ? "" : text, static_cast<size_t>(size)));
  if (!date) {
    ReportArgument(context, binding, index,
                   "is " + Quoted(value) +
                       ", not a date YYYY-MM-DD of the years 0001 to 9999");
    return Read::kReported;
  }
  arg->integer = *date;
  arg->null = false;
  return Read::kValue;
}

// The whole number `value` holds, if any. Text that reads as a number
// converts, as SQLite's own functions do; a real converts only when it is a
// whole number.
std::optional<sqlite3_int64> WholeNumber(sqlite3_value* value) {
  const int numeric = sqlite3_value_numeric_type(value);
  if (numeric == SQLITE_INTEGER) return sqlite3_value_int64(value);
  if (numeric != SQLITE_FLOAT) return std::nullopt;
  const double real = sqlite3_value_double(value);
  // 2^63 as a double: anything at or past it overflows int64.
  if (real >= -9223372036854775808.0 && real < 9223372036854775808.0 &&
      static_cast<double>(static_cast<sqlite3_int64>(real)) == real) {
    return static_cast<sqlite3_int64>(real);
  }
  return std::nullopt;
}

// An integer, timestamp or date argument given as a number, checked against
// its kind's range (host/bridge_args.h); a date becomes the packed date_.
Read ReadInteger(sqlite3_context* context, const Binding& binding, int index,
                 ArgKind kind, sqlite3_value* value, UdfValue* arg) {
  const std::optional<sqlite3_int64> integer = WholeNumber(value);
  if (!integer) {
    const std::string unit = corvanta::host::IntegerUnit(kind);
    ReportArgument(context, binding, index,
                   kind == ArgKind::kDate ? "is neither an integer (" + unit +
                                                ") nor text YYYY-MM-DD"
                   : unit.empty() ? "is not an integer"
                                  : "is not an integer (" + unit + ")");
    return Read::kReported;
  }
  if (!corvanta::host::IntegerInRange(kind, *integer)) {
    ReportArgument(context, binding, index,
                   corvanta::host::IntegerOutsideRange(kind, *integer));
    return Read::kReported;
  }
  arg->integer = kind == ArgKind::kDate
                     ? *corvanta::host::DateFromUnixDays(*integer)
                     : *integer;
  arg->null = false;
  return Read::kValue;
}

// Reads argument `index` into *arg: a NULL string, timestamp or date is a
// null pointer, a NULL integer a NULL result.
Read ReadArgument(sqlite3_context* context, const Binding& binding, int index,
                  sqlite3_value* value, UdfValue* arg, bool* blob) {
  const ArgKind kind = binding.udf.signature().args[static_cast<size_t>(index)];
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) {
    return kind == ArgKind::kInt32 || kind == ArgKind::kInt64
               ? Read::kNullResult
               : Read::kValue;
  }
  if (kind == ArgKind::kString) {
    return ReadString(context, value, type, arg, blob);
  }
  if (kind == ArgKind::kDate && type == SQLITE_TEXT) {
    return ReadDateText(context, binding, index, value, arg);
  }
  return ReadInteger(context, binding, index, kind, value, arg);
}

// Hands the call's outcome to SQLite: the result copied out of the pool, a
// NULL, or the error.
void SetResult(sqlite3_context* context, const Binding& binding,
               const UdfResult& result, bool blob) {
  switch (result.status) {
    case UdfResult::Status::kValue:
      if (blob) {
        sqlite3_result_blob64(context, result.data, result.size,
                              SQLITE_TRANSIENT);
      } else {
        sqlite3_result_text64(context, result.data, result.size,
                              SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      return;
    case UdfResult::Status::kNoValue:
      sqlite3_result_null(context);
      return;
    case UdfResult::Status::kOutOfMemory:
      sqlite3_result_error_nomem(context);
      return;
    case UdfResult::Status::kError:
      ReportError(context, binding.sql_name + ": " + result.error);
      return;
  }
}

// The SQL function every binding runs. The rows' path allocates nothing:
// the arguments are read in place, the result is copied once, into SQLite's
// value.
void CallBinding(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* binding = static_cast<Binding*>(sqlite3_user_data(context));
  UdfValue args[corvanta::host::kMaxUdfArguments];
  bool blob = false;
  for (int i = 0; i < argc; ++i) {
    switch (ReadArgument(context, *binding, i, argv[i], &args[i], &blob)) {
      case Read::kValue:
        continue;
      case Read::kNullResult:
        sqlite3_result_null(context);
        return;
      case Read::kReported:
        return;
    }
  }
  PoolReset reset(&binding->pool);
  UdfResult result;
  binding->udf.Invoke(&binding->pool, args, &result);
  SetResult(context, *binding, result, blob);
}

void DestroyBinding(void* binding) { delete static_cast<Binding*>(binding); }

// "substr with 3 arguments"
std::string Named(const std::string& sql_name, size_t arity) {
  return sql_name + " with " + std::to_string(arity) +
         (arity == 1 ? " argument" : " arguments");
}

std::string AlreadyAFunction(const std::string& sql_name, size_t arity) {
  return *corvanta::host::NameUseProblem({NameUse::State::kTaken, ""},
                                         Named(sql_name, arity), kScope);
}

// The flags of every function a binding registers. A UDF may have no side
// effects, so it is innocuous unless the operator says otherwise.
int BindingFlags(bool innocuous) {
  return SQLITE_UTF8 | SQLITE_DETERMINISTIC |
         (innocuous ? SQLITE_INNOCUOUS : 0);
}

// Registers `binding` as its SQL function and records it in its registry, in
// place of any other binding under its key; an error message on failure.
// SQLite replaces a function of the same name and arity only while no
// statement runs, so from corvanta_load (always inside one) a name already in
// use fails with SQLITE_BUSY.
std::optional<std::string> Install(sqlite3* db,
                                   std::unique_ptr<Binding> binding) {
  Binding*& entry = binding->registry->bindings[binding->key];
  Binding* const previous = entry;
  entry = binding.get();
  // Copies: on failure SQLite calls DestroyBinding itself, and the binding
  // leaves the registry; the function it would have replaced is still there.
  const std::string sql_name = binding->sql_name;
  const std::string key = binding->key;
  const size_t arity = binding->udf.arity();
  const int flags = BindingFlags(binding->innocuous);
  const std::shared_ptr<Registry> registry = binding->registry;
  const int rc = sqlite3_create_function_v2(
      db, sql_name.c_str(), static_cast<int>(arity), flags, binding.release(),
      CallBinding, nullptr, nullptr, DestroyBinding);
  if (rc == SQLITE_OK) return std::nullopt;
  if (previous != nullptr) registry->bindings[key] = previous;
  if (rc == SQLITE_BUSY) return AlreadyAFunction(sql_name, arity);
  // sqlite3_errmsg() may still hold an older message: SQLite sets none for
  // some of these failures.
  return "cannot register " + Named(sql_name, arity) + ": " +
         sqlite3_errstr(rc);
}

// The binding of what `request` asks for in `library`, not yet registered,
// or nothing with the reason in *error.
std::unique_ptr<Binding> Bind(const std::shared_ptr<Registry>& registry,
                              const std::shared_ptr<const UdfLibrary>& library,
                              LoadRequest request, bool innocuous,
                              std::string* error) {
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(library, request.symbol, request.signature, error);
  if (!udf) return nullptr;
  return std::make_unique<Binding>(std::move(request.sql_name), std::move(*udf),
                                   std::move(request.real_path), innocuous,
                                   registry);
}

std::string Text(sqlite3_value* value) {
  const auto* text = sqlite3_value_text(value);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_value_bytes(value)));
}

// Prepares `sql` on `db`; the prepared statement (null when the text was
// empty) or SQLite's message.
struct Prepared {
  int rc;
  sqlite3_stmt* statement;
  std::string message;
};

Prepared Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return {rc, statement, rc == SQLITE_OK ? "" : sqlite3_errmsg(db)};
}

// Why SQL may not load code on this connection, or nothing when it may.
//
// corvanta_load loads code as SQL's load_extension() does, so it is allowed
// exactly where that is, and SQLite itself is asked. load_extension() needs
// two switches: the C API's (SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, which
// sqlite3_db_config reads) and the SQL function's own, which only
// sqlite3_enable_load_extension() sets and nothing reads. SQLite advises
// applications to set the first alone, so the first cannot stand for both.
// load_extension(NULL) answers for the second: it fails with "not
// authorized" unless that switch is on, and a NULL file loads nothing (so
// SQLite 3.40's loadExt reads).
//
// Compiling a statement that names load_extension() also asks the
// application's authorizer, as any SQL naming it would: SQLITE_DENY fails the
// compilation, and SQLITE_IGNORE turns the call into a NULL, which the run of
// load_extension(NULL) cannot tell from a permitted call. So a first statement
// gives load_extension() an argument that names no column: it compiles only
// when the authorizer has dropped the call, arguments and all.
//
// The trap: an authorizer may act instead of answering. The sqlite3 shell's
// -safe mode ends the process, with its own message, when SQL names
// load_extension(), and then corvanta_load ends it too, as load_extension()
// itself would. There is no asking around it: SQLite has no getter for the
// authorizer, so it cannot be set aside and put back, and an answer that
// skipped it would skip the application's policy.
//
// Triggers and views never get here: like load_extension(), corvanta_load is
// SQLITE_DIRECTONLY.
std::optional<std::string> LoadingRefused(sqlite3* db) {
  int enabled = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1,
                        &enabled) != SQLITE_OK ||
      enabled == 0) {
    return std::string("loading extensions is not enabled on this connection");
  }
  Prepared dropped =
      Prepare(db, "SELECT load_extension(NULL, corvanta_load_no_column)");
  sqlite3_finalize(dropped.statement);
  if (dropped.rc == SQLITE_OK) {
    return std::string(
        "the authorizer turns load_extension() into NULL on this connection, "
        "so SQL may not load extensions");
  }
  // This compiles, so the error it leaves is gone too.
  Prepared probe = Prepare(db, "SELECT load_extension(NULL)");
  if (probe.rc != SQLITE_OK) {
    sqlite3_finalize(probe.statement);
    return "SQL may not call load_extension() on this connection (" +
           probe.message + ")";
  }
  const int rc = sqlite3_step(probe.statement);
  const std::string message = rc == SQLITE_ROW ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(probe.statement);
  if (rc == SQLITE_ROW) return std::nullopt;
  if (rc == SQLITE_ERROR) {
    return "loading extensions is enabled on this connection for the C API "
           "only, not for SQL (load_extension() says: " +
           message + ")";
  }
  return "cannot tell whether SQL may load extensions on this connection: " +
         message;
}

// Whether SQL calls of `sql_name` with `arity` arguments already reach some
// function: SQLite's own (a variadic one included), the application's or
// another extension's. A new overload would silently change what they mean.
// Nothing when the connection cannot tell (no function_list pragma, or an
// authorizer that refuses it); SQLite then refuses at least a function of the
// same arity itself.
NameUse Taken(sqlite3* db, const std::string& sql_name, size_t arity) {
  Prepared query = Prepare(db,
                           "SELECT 1 FROM pragma_function_list "
                           "WHERE name = ?1 AND narg IN (?2, -1)");
  if (query.rc != SQLITE_OK) {
    sqlite3_finalize(query.statement);
    return {NameUse::State::kUnknown, ""};
  }
  // The pragma lists names folded as Key folds them.
  const std::string folded = corvanta::host::FoldedName(sql_name);
  sqlite3_bind_text64(query.statement, 1, folded.data(), folded.size(),
                      SQLITE_TRANSIENT, SQLITE_UTF8);
  sqlite3_bind_int64(query.statement, 2, static_cast<sqlite3_int64>(arity));
  const int rc = sqlite3_step(query.statement);
  sqlite3_finalize(query.statement);
  if (rc == SQLITE_ROW) return {NameUse::State::kTaken, ""};
  if (rc == SQLITE_DONE) return {NameUse::State::kFree, ""};
  return {NameUse::State::kUnknown, ""};
}

// What each arity of corvanta_load holds: a share of the connection's
// registry, counted in its `loaders` while SQLite keeps the function.
struct LoaderShare {
  LoaderShare(std::shared_ptr<Registry> owner, int loader_arity)
      : registry(std::move(owner)), arity(loader_arity) {
    registry->loaders.insert(arity);
  }
  ~LoaderShare() { registry->loaders.erase(registry->loaders.find(arity)); }
  LoaderShare(const LoaderShare&) = delete;
  LoaderShare& operator=(const LoaderShare&) = delete;

  std::shared_ptr<Registry> registry;
  int arity;
};

void DestroyLoader(void* share) { delete static_cast<LoaderShare*>(share); }

// A loading extension's question to the connection's corvanta_load: which
// registry it uses. It travels as an SQLite pointer value (bound with
// sqlite3_bind_pointer under kRegistryQuestion), which SQL cannot make, and
// only the corvanta_load of this very file answers it: `module` is the
// asker's address of kModule.
struct RegistryQuestion {
  const void* module;
  std::shared_ptr<Registry> answer;
};
constexpr char kRegistryQuestion[] = "corvanta_registry_question";
const char kModule = 0;

// corvanta_load's optional fifth argument: 1 (the default) registers the
// function as innocuous, 0 leaves it usable only where SQLite trusts the
// schema. False when the value is neither.
bool ReadInnocuous(sqlite3_value* value, bool* innocuous) {
  if (sqlite3_value_numeric_type(value) != SQLITE_INTEGER) return false;
  const sqlite3_int64 flag = sqlite3_value_int64(value);
  *innocuous = flag == 1;
  return flag == 0 || flag == 1;
}

// SQLite refuses longer function names.
constexpr size_t kMaxSqlName = 255;

// corvanta_load's arguments as a request (host/load_request.h) and its
// innocuous flag, or nothing with the reason in *error.
std::optional<LoadRequest> ReadRequest(int argc, sqlite3_value** argv,
                                       bool* innocuous, std::string* error) {
  std::string values[corvanta::host::kMaxLoadArguments];
  bool nulls[corvanta::host::kMaxLoadArguments] = {};
  for (int i = 0; i < argc; ++i) {
    nulls[i] = sqlite3_value_type(argv[i]) == SQLITE_NULL;
    if (!nulls[i]) values[i] = Text(argv[i]);
  }
  const auto count = static_cast<size_t>(argc);
  if (auto problem =
          corvanta::host::LoadArgumentProblem(values, nulls, count)) {
    *error = std::move(*problem);
    return std::nullopt;
  }
  *innocuous = true;
  if (argc > 4 && !ReadInnocuous(argv[4], innocuous)) {
    *error =
        "argument 5 (innocuous) is " + Quoted(argv[4]) + ", neither 0 nor 1";
    return std::nullopt;
  }
  const std::string& sql_name = argc > 3 ? values[3] : values[1];
  if (sql_name.size() > kMaxSqlName) {
    *error = "the SQL name is " + std::to_string(sql_name.size()) +
             " bytes long; SQLite allows function names of at most " +
             std::to_string(kMaxSqlName) + " bytes";
    return std::nullopt;
  }
  return corvanta::host::ReadLoadRequest(values, nulls, count, error);
}

// Why `request` (its signature known) cannot be registered anew on `db`,
// or nothing: *again is set when this registry has the same UDF under its
// name already, which needs no registering.
std::optional<std::string> NewNameProblem(
    sqlite3* db, const std::shared_ptr<Registry>& registry,
    const LoadRequest& request, bool innocuous, bool* again) {
  *again = false;
  const size_t arity = request.signature.args.size();
  const auto registered = registry->bindings.find(Key(request.sql_name, arity));
  if (registered != registry->bindings.end()) {
    const Binding& binding = *registered->second;
    const bool same = binding.Is(request, innocuous);
    *again = same;
    return corvanta::host::LoadAgainProblem(
        binding.udf, Named(binding.sql_name, arity), same,
        binding.innocuous && innocuous ? ""
        : binding.innocuous            ? ", innocuous"
                                       : ", not innocuous",
        kScope);
  }
  if (Taken(db, request.sql_name, arity).state == NameUse::State::kTaken) {
    return AlreadyAFunction(request.sql_name, arity);
  }
  return std::nullopt;
}

// Registers what `request` asks for on `db`, unless this registry has the
// same already; why not, or nothing. A request with a signature is compared
// with the registry before its library is opened (a library replaced on
// disk is then reported, not loaded again); one without learns its arity
// from the library's manifest first.
std::optional<std::string> Load(sqlite3* db,
                                const std::shared_ptr<Registry>& registry,
                                LoadRequest request, bool innocuous) {
  std::string error;
  std::shared_ptr<const UdfLibrary> library;
  if (!request.given) {
    library = corvanta::host::OpenShared(request.path, &error);
    if (!library) return error;
    if (!corvanta::host::ResolveRequest(*library, &request, &error)) {
      return error;
    }
  }
  bool again = false;
  if (auto problem = NewNameProblem(db, registry, request, innocuous, &again)) {
    return problem;
  }
  if (again) return std::nullopt;
  if (!library) {
    library = corvanta::host::OpenShared(request.path, &error);
    if (!library) return error;
    if (!corvanta::host::ResolveRequest(*library, &request, &error)) {
      return error;
    }
  }
  std::unique_ptr<Binding> binding =
      Bind(registry, library, std::move(request), innocuous, &error);
  if (!binding) return error;
  return Install(db, std::move(binding));
}

// corvanta_load(library_path): registers every function the library's
// manifest declares, innocuous, under its symbol, and sets *names to them
// one a line; why not, or nothing. Every name is checked before the first
// is registered; one registered already for the same UDF stays as it is.
std::optional<std::string> LoadAll(sqlite3* db,
                                   const std::shared_ptr<Registry>& registry,
                                   const std::string& path,
                                   std::string* names) {
  if (auto problem = corvanta::host::LibraryPathProblem(path)) return problem;
  std::string error;
  auto library = corvanta::host::OpenShared(path, &error);
  if (!library) return error;
  std::optional<std::vector<LoadRequest>> requests =
      corvanta::host::DeclaredRequests(path, *library, &error);
  if (!requests) return error;
  std::vector<std::string> registered;
  std::vector<bool> again(requests->size());
  for (size_t i = 0; i < requests->size(); ++i) {
    bool same = false;
    if (auto problem =
            NewNameProblem(db, registry, (*requests)[i], true, &same)) {
      return problem;
    }
    again[i] = same;
    registered.push_back((*requests)[i].sql_name);
  }
  for (size_t i = 0; i < requests->size(); ++i) {
    if (again[i]) continue;
    std::unique_ptr<Binding> binding =
        Bind(registry, library, std::move((*requests)[i]), true, &error);
    if (!binding) return error;
    if (auto failure = Install(db, std::move(binding))) return failure;
  }
  *names = corvanta::host::NameLines(registered);
  return std::nullopt;
}

// corvanta_load(library_path, symbol[, signature[, sql_name[, innocuous]]]):
// returns the SQL name it registered, or that it had registered before for
// the same UDF. corvanta_load(library_path): the names of every function of
// the library's manifest, one a line.
void CorvantaLoad(sqlite3_context* context, int argc, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(context);
  const std::shared_ptr<Registry>& registry =
      static_cast<LoaderShare*>(sqlite3_user_data(context))->registry;
  if (auto* question = static_cast<RegistryQuestion*>(
          sqlite3_value_pointer(argv[0], kRegistryQuestion))) {
    if (question->module == &kModule) question->answer = registry;
    return;
  }
  const auto fail = [&](const std::string& message) {
    ReportError(context, "corvanta_load: " + message);
  };
  try {
    if (auto refusal = LoadingRefused(db)) return fail(*refusal);
    std::string error;
    if (argc == 1) {
      const bool null = sqlite3_value_type(argv[0]) == SQLITE_NULL;
      const std::string path = null ? std::string() : Text(argv[0]);
      if (auto problem = corvanta::host::LoadArgumentProblem(&path, &null, 1)) {
        return fail(*problem);
      }
      std::string names;
      if (auto failure = LoadAll(db, registry, path, &names)) {
        return fail(*failure);
      }
      sqlite3_result_text64(context, names.data(), names.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
    bool innocuous = true;
    std::optional<LoadRequest> request =
        ReadRequest(argc, argv, &innocuous, &error);
    if (!request) return fail(error);
    const std::string sql_name = request->sql_name;
    if (auto failure = Load(db, registry, std::move(*request), innocuous)) {
      return fail(*failure);
    }
    sqlite3_result_text64(context, sql_name.data(), sql_name.size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

// The registry of this extension's functions on `db`, if this file's
// corvanta_load is registered there (the extension was loaded before), else
// nothing.
std::shared_ptr<Registry> ExistingRegistry(sqlite3* db) {
  RegistryQuestion question{&kModule, nullptr};
  Prepared ask = Prepare(db, "SELECT corvanta_load(?1, NULL, NULL)");
  if (ask.rc == SQLITE_OK) {
    sqlite3_bind_pointer(ask.statement, 1, &question, kRegistryQuestion,
                         nullptr);
    sqlite3_step(ask.statement);
  }
  sqlite3_finalize(ask.statement);
  return std::move(question.answer);
}

bool StatementRunning(sqlite3* db) {
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr);
       statement != nullptr; statement = sqlite3_next_stmt(db, statement)) {
    if (sqlite3_stmt_busy(statement) != 0) return true;
  }
  return false;
}

// Why the functions `names` cannot all be registered now, or nothing. SQLite
// replaces a function only while no statement runs on the connection, as one
// does when SQL's load_extension() loads this extension; so then each must be
// new (or SQLite's answer unknown, since the connection cannot tell).
std::optional<std::string> CannotRegisterNow(
    sqlite3* db, const std::vector<std::pair<std::string, int>>& names) {
  if (!StatementRunning(db)) return std::nullopt;
  for (const auto& [name, arity] : names) {
    const NameUse use = Taken(db, name, static_cast<size_t>(arity));
    if (use.state != NameUse::State::kFree) {
      const std::string shown = Named(name, static_cast<size_t>(arity));
      return (use.state == NameUse::State::kTaken
                  ? shown + " is already a function " + kScope.where
                  : *corvanta::host::NameUseProblem(use, shown, kScope)) +
             ", and SQLite replaces one only while no statement runs; load "
             "the extension outside a statement (sqlite3_load_extension(), "
             "the shell's .load)";
    }
  }
  return std::nullopt;
}

// Keeps this extension mapped for the rest of the process. SQLite unloads an
// extension whose init fails, and a function the init registered and could
// not take back would then call into unmapped code.
void KeepLoaded() {
  Dl_info info;
  if (dladdr(&kModule, &info) != 0 && info.dli_fname != nullptr) {
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

// Takes back the arities of corvanta_load that a failing init registered.
void RemoveLoaders(sqlite3* db, const std::vector<int>& arities) {
  for (const int arity : arities) {
    if (sqlite3_create_function_v2(db, "corvanta_load", arity, SQLITE_UTF8,
                                   nullptr, nullptr, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      KeepLoaded();
    }
  }
}

// Registers the arities of corvanta_load in `arities`, then `list_at` when
// given: all of them, or none and the reason.
std::optional<std::string> RegisterAll(
    sqlite3* db, const std::shared_ptr<Registry>& registry,
    const std::vector<int>& arities, std::unique_ptr<Binding> list_at) {
  std::vector<int> registered;
  for (const int arity : arities) {
    // Not callable from a schema: it loads code. On failure SQLite destroys
    // the share itself.
    const int rc = sqlite3_create_function_v2(
        db, "corvanta_load", arity, SQLITE_UTF8 | SQLITE_DIRECTONLY,
        new LoaderShare(registry, arity), CorvantaLoad, nullptr, nullptr,
        DestroyLoader);
    if (rc != SQLITE_OK) {
      RemoveLoaders(db, registered);
      return "cannot register " + Named("corvanta_load", arity) + ": " +
             sqlite3_errstr(rc);
    }
    registered.push_back(arity);
  }
  if (list_at == nullptr) return std::nullopt;
  std::optional<std::string> failure = Install(db, std::move(list_at));
  if (failure) RemoveLoaders(db, registered);
  return failure;
}

// list_at from the list_at library in the extension's own folder, unless the
// connection has it from there already; nothing with the reason in *error
// when it cannot be bound.
std::optional<std::unique_ptr<Binding>> ListAt(
    const std::shared_ptr<Registry>& registry, std::string* error) {
  LoadRequest request;
  request.path = corvanta::host::PathFrom(
      corvanta::host::LoadedFolder(&kModule).value_or("."),
      CORVANTA_LIST_AT_LIBRARY_FILE);
  request.real_path = corvanta::host::ResolvedPath(request.path);
  request.symbol = request.sql_name = corvanta::host::kListAtSymbol;
  request.signature = corvanta::host::ListAtSignature();
  const auto entry = registry->bindings.find(
      Key(request.sql_name, request.signature.args.size()));
  if (entry != registry->bindings.end() && entry->second->Is(request, true)) {
    return std::unique_ptr<Binding>();
  }
  auto library = corvanta::host::OpenShared(request.path, error);
  if (!library) return std::nullopt;
  std::unique_ptr<Binding> binding =
      Bind(registry, library, std::move(request), true, error);
  if (!binding) return std::nullopt;
  return binding;
}

// Registers what the connection lacks of corvanta_load and list_at. Loaded
// again, the extension keeps the registry, and with it every function
// corvanta_load registered. Everything that can fail comes before the first
// registration: an init that fails leaves nothing registered, since SQLite
// then unloads the extension, and a function left behind would call into it.
int Init(sqlite3* db, char** error_message) {
  auto fail = [&](const std::string& message) {
    *error_message = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
  };
  std::shared_ptr<Registry> registry = ExistingRegistry(db);
  if (!registry) registry = std::make_shared<Registry>();
  std::vector<int> arities;
  std::vector<std::pair<std::string, int>> names;
  for (const int arity : {1, 2, 3, 4, 5}) {
    if (registry->loaders.count(arity) == 0) {
      arities.push_back(arity);
      names.emplace_back("corvanta_load", arity);
    }
  }
  std::string error;
  std::optional<std::unique_ptr<Binding>> list_at = ListAt(registry, &error);
  if (!list_at) return fail(error);
  if (*list_at != nullptr) names.emplace_back("list_at", 3);
  if (names.empty()) return SQLITE_OK;
  if (auto refusal = CannotRegisterNow(db, names)) return fail(*refusal);
  if (auto failure = RegisterAll(db, registry, arities, std::move(*list_at))) {
    return fail(*failure);
  }
  return SQLITE_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int
sqlite3_corvantasqlite_init(sqlite3* db, char** error_message,
                            const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  try {
    return Init(db, error_message);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& e) {
    *error_message = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}
