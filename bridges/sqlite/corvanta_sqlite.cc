// SPDX-License-Identifier: Apache-2.0
// A SQLite loadable extension that runs Corvanta UDF libraries unchanged,
// through their exported symbols, the way an engine does.
//
//   .load /usr/lib/x86_64-linux-gnu/corvanta-udf/libcorvanta_sqlite
//   SELECT list_at('x,y,z', 1, ',');                               -- y
//   SELECT corvanta_load('/path/libupper_udf.so', 'upper_ascii',
//                        'string(string)');                        --
//                        upper_ascii
//   SELECT upper_ascii('hello');                                   -- HELLO
//
// On load it registers list_at from the list_at library in the extension's
// own folder. corvanta_load(path, symbol, signature[, sql_name[, innocuous]])
// registers any other UDF (signature grammar: host/signature.h), wherever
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
#include "host/signature.h"
#include "host/time_values.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

SQLITE_EXTENSION_INIT1

namespace {

using corvanta::base::ByteMemoryPool;
using corvanta::host::ArgKind;
using corvanta::host::BoundUdf;
using corvanta::host::Signature;
using corvanta::host::UdfLibrary;
using corvanta::host::UdfResult;
using corvanta::host::UdfValue;

struct Binding;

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

// SQLite folds function names to lower case for ASCII letters only and
// compares every other byte as it is; so does the key.
std::string Key(const std::string& sql_name, size_t arity) {
  std::string key = sql_name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key + '/' + std::to_string(arity);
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

  // Whether this is the UDF `symbol` of the file at `resolved_path`, called
  // by `signature` and registered as innocuous or not.
  bool Is(const std::string& resolved_path, const std::string& symbol,
          const Signature& signature, bool is_innocuous) const {
    return real_path == resolved_path && udf.symbol() == symbol &&
           udf.signature().args == signature.args && innocuous == is_innocuous;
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

// Resets the pool when a row is done, however it ends.
class PoolReset {
 public:
  explicit PoolReset(ByteMemoryPool* pool) : pool_(pool) {}
  ~PoolReset() { pool_->Reset(); }
  PoolReset(const PoolReset&) = delete;
  PoolReset& operator=(const PoolReset&) = delete;

 private:
  ByteMemoryPool* pool_;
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
  ReportError(
      context,
      binding.sql_name + ": argument " + std::to_string(index + 1) + " (" +
          corvanta::host::KindName(
              binding.udf.signature().args[static_cast<size_t>(index)]) +
          ") " + problem);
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

// The SQL function every binding runs. The rows' path allocates nothing:
// the arguments are read in place, the result is copied once, into SQLite's
// value.
void CallBinding(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* binding = static_cast<Binding*>(sqlite3_user_data(context));
  const std::vector<ArgKind>& kinds = binding->udf.signature().args;
  UdfValue args[corvanta::host::kMaxUdfArguments];
  bool blob = false;
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* value = argv[i];
    const int type = sqlite3_value_type(value);
    if (kinds[i] == ArgKind::kString) {
      if (type == SQLITE_NULL) continue;  // a null StringRef*
      const void* bytes;
      if (type == SQLITE_BLOB) {
        blob = true;
        bytes = sqlite3_value_blob(value);
      } else {
        bytes = sqlite3_value_text(value);
      }
      const int size = sqlite3_value_bytes(value);
      if (bytes == nullptr && size != 0) {
        sqlite3_result_error_nomem(context);
        return;
      }
      args[i].data = static_cast<const char*>(bytes);
      args[i].size = static_cast<uint32_t>(size);
      args[i].null = false;
      continue;
    }
    if (type == SQLITE_NULL) {
      if (kinds[i] == ArgKind::kTimestamp || kinds[i] == ArgKind::kDate) {
        continue;  // a null pointer
      }
      sqlite3_result_null(context);
      return;
    }
    if (kinds[i] == ArgKind::kDate && type == SQLITE_TEXT) {
      const auto* text =
          reinterpret_cast<const char*>(sqlite3_value_text(value));
      const int size = sqlite3_value_bytes(value);
      if (text == nullptr && size != 0) {
        sqlite3_result_error_nomem(context);
        return;
      }
      const std::optional<int32_t> date =
          corvanta::host::ParseIsoDate(std::string_view(
              text == nullptr ? "" : text, static_cast<size_t>(size)));
      if (!date) {
        ReportArgument(context, *binding, i,
                       "is " + Quoted(value) +
                           ", not a date YYYY-MM-DD of the years 0001 to "
                           "9999");
        return;
      }
      args[i].integer = *date;
      args[i].null = false;
      continue;
    }
    // Text that reads as a number converts, as SQLite's own functions do;
    // a real converts only when it is a whole number.
    const int numeric = sqlite3_value_numeric_type(value);
    sqlite3_int64 integer = 0;
    bool whole = numeric == SQLITE_INTEGER;
    if (whole) {
      integer = sqlite3_value_int64(value);
    } else if (numeric == SQLITE_FLOAT) {
      const double real = sqlite3_value_double(value);
      // 2^63 as a double: anything at or past it overflows int64.
      whole = real >= -9223372036854775808.0 && real < 9223372036854775808.0 &&
              static_cast<double>(static_cast<sqlite3_int64>(real)) == real;
      if (whole) integer = static_cast<sqlite3_int64>(real);
    }
    if (!whole) {
      ReportArgument(context, *binding, i,
                     kinds[i] == ArgKind::kDate
                         ? "is neither an integer (days since 1970-01-01) "
                           "nor text YYYY-MM-DD"
                     : kinds[i] == ArgKind::kTimestamp
                         ? "is not an integer (microseconds since "
                           "1970-01-01 00:00:00 UTC)"
                         : "is not an integer");
      return;
    }
    if (kinds[i] == ArgKind::kInt32 &&
        (integer < INT32_MIN || integer > INT32_MAX)) {
      ReportArgument(context, *binding, i,
                     "is " + std::to_string(integer) +
                         ", outside -2147483648..2147483647");
      return;
    }
    if (kinds[i] == ArgKind::kTimestamp &&
        integer < corvanta::host::kMinTimestamp) {
      ReportArgument(context, *binding, i,
                     "is " + std::to_string(integer) +
                         ", outside 0..9223372036854775807 (microseconds "
                         "since 1970-01-01 00:00:00 UTC)");
      return;
    }
    if (kinds[i] == ArgKind::kDate) {
      const std::optional<int32_t> date =
          corvanta::host::DateFromUnixDays(integer);
      if (!date) {
        ReportArgument(context, *binding, i,
                       "is " + std::to_string(integer) +
                           ", outside -719162..2932896 (days since "
                           "1970-01-01: 0001-01-01 to 9999-12-31)");
        return;
      }
      integer = *date;
    }
    args[i].integer = integer;
    args[i].null = false;
  }

  PoolReset reset(&binding->pool);
  UdfResult result;
  binding->udf.Invoke(&binding->pool, args, &result);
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
      ReportError(context, binding->sql_name + ": " + result.error);
      return;
  }
}

void DestroyBinding(void* binding) { delete static_cast<Binding*>(binding); }

// "substr with 3 arguments"
std::string Named(const std::string& sql_name, size_t arity) {
  return sql_name + " with " + std::to_string(arity) +
         (arity == 1 ? " argument" : " arguments");
}

std::string AlreadyAFunction(const std::string& sql_name, size_t arity) {
  return Named(sql_name, arity) +
         " is already a function on this connection (SQLite's own, the "
         "application's or another extension's); choose another sql_name";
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

// The binding of `symbol` of `library` as `sql_name`, not yet registered, or
// nothing with the reason in *error.
std::unique_ptr<Binding> Bind(const std::shared_ptr<Registry>& registry,
                              const std::shared_ptr<const UdfLibrary>& library,
                              std::string real_path, const std::string& symbol,
                              const Signature& signature,
                              const std::string& sql_name, bool innocuous,
                              std::string* error) {
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(library, symbol, signature, error);
  if (!udf) return nullptr;
  return std::make_unique<Binding>(sql_name, std::move(*udf),
                                   std::move(real_path), innocuous, registry);
}

std::optional<std::shared_ptr<const UdfLibrary>> Open(const std::string& path,
                                                      std::string* error) {
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, error);
  if (!library) return std::nullopt;
  return std::make_shared<const UdfLibrary>(std::move(*library));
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
std::optional<bool> Taken(sqlite3* db, const std::string& sql_name,
                          size_t arity) {
  Prepared query = Prepare(db,
                           "SELECT 1 FROM pragma_function_list "
                           "WHERE name = ?1 AND narg IN (?2, -1)");
  if (query.rc != SQLITE_OK) {
    sqlite3_finalize(query.statement);
    return std::nullopt;
  }
  // The pragma lists names folded as Key folds them.
  std::string folded = Key(sql_name, arity);
  folded.resize(folded.rfind('/'));
  sqlite3_bind_text64(query.statement, 1, folded.data(), folded.size(),
                      SQLITE_TRANSIENT, SQLITE_UTF8);
  sqlite3_bind_int64(query.statement, 2, static_cast<sqlite3_int64>(arity));
  const int rc = sqlite3_step(query.statement);
  sqlite3_finalize(query.statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::nullopt;
}

constexpr const char* kLoadArguments[] = {"library_path", "symbol", "signature",
                                          "sql_name", "innocuous"};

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

// corvanta_load(library_path, symbol, signature[, sql_name[, innocuous]]):
// returns the SQL name it registered, or that it had registered before for
// the same UDF.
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
    std::string values[5];
    for (int i = 0; i < argc; ++i) {
      const std::string argument =
          "argument " + std::to_string(i + 1) + " (" + kLoadArguments[i] + ")";
      if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
        return fail(argument + " is NULL");
      }
      values[i] = Text(argv[i]);
      // The loader, dlsym and SQLite read C strings: text after a NUL
      // would be checked here and ignored there.
      if (values[i].find('\0') != std::string::npos) {
        return fail(argument + " contains a NUL byte");
      }
    }
    const std::string& path = values[0];
    const std::string& symbol = values[1];
    const std::string& sql_name = argc > 3 ? values[3] : symbol;
    bool innocuous = true;
    if (argc > 4 && !ReadInnocuous(argv[4], &innocuous)) {
      return fail("argument 5 (innocuous) is " + Quoted(argv[4]) +
                  ", neither 0 nor 1");
    }
    if (sql_name.empty()) return fail("the SQL name is empty");
    if (sql_name.size() > kMaxSqlName) {
      return fail("the SQL name is " + std::to_string(sql_name.size()) +
                  " bytes long; SQLite allows function names of at most " +
                  std::to_string(kMaxSqlName) + " bytes");
    }
    if (auto problem = corvanta::host::LibraryPathProblem(path)) {
      return fail(*problem);
    }
    std::string error;
    const std::optional<Signature> signature =
        corvanta::host::ParseSignature(values[2], &error);
    if (!signature) return fail(error);
    const size_t arity = signature->args.size();

    std::string real_path = corvanta::host::ResolvedPath(path);
    const auto registered = registry->bindings.find(Key(sql_name, arity));
    if (registered != registry->bindings.end()) {
      const Binding& binding = *registered->second;
      if (binding.Is(real_path, symbol, *signature, innocuous)) {
        if (auto replaced = binding.udf.library().ReplacedOnDisk()) {
          return fail(*replaced +
                      "; this connection keeps the library it "
                      "loaded: open a new connection");
        }
        sqlite3_result_text64(context, sql_name.data(), sql_name.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
      }
      return fail(
          Named(binding.sql_name, arity) +
          " is already registered on this connection: " + binding.udf.symbol() +
          " from " + binding.udf.library().path() + ", " +
          corvanta::host::ToString(binding.udf.signature()) +
          (binding.innocuous && innocuous ? ""
           : binding.innocuous            ? ", innocuous"
                                          : ", not innocuous") +
          "; choose another sql_name");
    }
    if (Taken(db, sql_name, arity).value_or(false)) {
      return fail(AlreadyAFunction(sql_name, arity));
    }
    auto library = Open(path, &error);
    if (!library) return fail("cannot load " + path + ": " + error);
    std::unique_ptr<Binding> binding =
        Bind(registry, *library, std::move(real_path), symbol, *signature,
             sql_name, innocuous, &error);
    if (!binding) return fail(error);
    if (auto failure = Install(db, std::move(binding))) return fail(*failure);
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
    const std::optional<bool> taken =
        Taken(db, name, static_cast<size_t>(arity));
    if (taken.value_or(true)) {
      return (taken ? Named(name, static_cast<size_t>(arity)) +
                          " is already a function on this connection"
                    : "cannot tell whether " +
                          Named(name, static_cast<size_t>(arity)) +
                          " is already a function on this connection") +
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
  const std::string path = corvanta::host::LoadedFolder(&kModule) +
                           "/" CORVANTA_LIST_AT_LIBRARY_FILE;
  std::string real_path = corvanta::host::ResolvedPath(path);
  const std::optional<Signature> signature =
      corvanta::host::ParseSignature("string(string, int32, string)", error);
  if (!signature) return std::nullopt;
  const auto entry = registry->bindings.find(Key("list_at", 3));
  if (entry != registry->bindings.end() &&
      entry->second->Is(real_path, "list_at", *signature, true)) {
    return std::unique_ptr<Binding>();
  }
  auto library = Open(path, error);
  if (!library) {
    *error = "cannot load " + path + ": " + *error;
    return std::nullopt;
  }
  std::unique_ptr<Binding> binding =
      Bind(registry, *library, std::move(real_path), "list_at", *signature,
           "list_at", true, error);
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
  for (const int arity : {3, 4, 5}) {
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
