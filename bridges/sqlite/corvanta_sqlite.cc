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
// own folder. corvanta_load(path, symbol, signature[, sql_name]) registers
// any other UDF (signature grammar: host/udf_call.h), wherever SQL's own
// load_extension() would be allowed (LoadingRefused). Asked for the same UDF
// under the same name again, it returns the name; a name and arity that SQL
// calls already reach are refused, since SQLite cannot replace a function
// while a statement runs, and a new overload would change what they call.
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

#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_call.h"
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
// takes itself out.
struct Registry {
  std::map<std::string, Binding*> bindings;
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
          std::shared_ptr<Registry> owner)
      : sql_name(std::move(name)),
        udf(std::move(bound)),
        real_path(std::move(resolved_path)),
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

  std::string sql_name;
  BoundUdf udf;
  // The library's path with every symbolic link resolved: two paths to one
  // file name the same library.
  std::string real_path;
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

// Registers `symbol` of `library` as the SQL function `sql_name` and records
// it in `registry`; an error message on failure. SQLite replaces a function of
// the same name and arity only while no statement runs, so from corvanta_load
// (always inside one) a name already in use fails with SQLITE_BUSY.
std::optional<std::string> Register(
    sqlite3* db, const std::shared_ptr<Registry>& registry,
    const std::shared_ptr<const UdfLibrary>& library, std::string real_path,
    const std::string& symbol, const Signature& signature,
    const std::string& sql_name) {
  std::string error;
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(library, symbol, signature, &error);
  if (!udf) return error;
  auto binding = std::make_unique<Binding>(sql_name, std::move(*udf),
                                           std::move(real_path), registry);
  registry->bindings[binding->key] = binding.get();
  const size_t arity = signature.args.size();
  // On failure SQLite calls DestroyBinding itself, and the binding leaves the
  // registry.
  const int rc = sqlite3_create_function_v2(
      db, sql_name.c_str(), static_cast<int>(arity),
      SQLITE_UTF8 | SQLITE_DETERMINISTIC, binding.release(), CallBinding,
      nullptr, nullptr, DestroyBinding);
  if (rc == SQLITE_BUSY) return AlreadyAFunction(sql_name, arity);
  if (rc != SQLITE_OK) {
    // sqlite3_errmsg() may still hold an older message: SQLite sets none for
    // some of these failures.
    return "cannot register " + Named(sql_name, arity) + ": " +
           sqlite3_errstr(rc);
  }
  return std::nullopt;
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
                                          "sql_name"};

// SQLite refuses longer function names.
constexpr size_t kMaxSqlName = 255;

// corvanta_load(library_path, symbol, signature[, sql_name]): returns the SQL
// name it registered, or that it had registered before for the same UDF.
void CorvantaLoad(sqlite3_context* context, int argc, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(context);
  const auto fail = [&](const std::string& message) {
    ReportError(context, "corvanta_load: " + message);
  };
  try {
    if (auto refusal = LoadingRefused(db)) return fail(*refusal);
    std::string values[4];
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

    const std::shared_ptr<Registry> registry =
        *static_cast<std::shared_ptr<Registry>*>(sqlite3_user_data(context));
    std::string real_path = corvanta::host::ResolvedPath(path);
    const auto registered = registry->bindings.find(Key(sql_name, arity));
    if (registered != registry->bindings.end()) {
      const Binding& binding = *registered->second;
      if (binding.real_path == real_path && binding.udf.symbol() == symbol &&
          binding.udf.signature().args == signature->args) {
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
          "; choose another sql_name");
    }
    if (Taken(db, sql_name, arity).value_or(false)) {
      return fail(AlreadyAFunction(sql_name, arity));
    }
    auto library = Open(path, &error);
    if (!library) return fail("cannot load " + path + ": " + error);
    if (auto failure = Register(db, registry, *library, std::move(real_path),
                                symbol, *signature, sql_name)) {
      return fail(*failure);
    }
    sqlite3_result_text64(context, sql_name.data(), sql_name.size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

void DestroyRegistryShare(void* share) {
  delete static_cast<std::shared_ptr<Registry>*>(share);
}

int Init(sqlite3* db, char** error_message) {
  auto fail = [&](const std::string& message) {
    *error_message = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
  };
  auto registry = std::make_shared<Registry>();
  // Not callable from triggers or views: it loads code. Each arity holds a
  // share of the registry, released when SQLite drops the function.
  for (const int arity : {3, 4}) {
    if (sqlite3_create_function_v2(
            db, "corvanta_load", arity, SQLITE_UTF8 | SQLITE_DIRECTONLY,
            new std::shared_ptr<Registry>(registry), CorvantaLoad, nullptr,
            nullptr, DestroyRegistryShare) != SQLITE_OK) {
      return fail(sqlite3_errmsg(db));
    }
  }

  const std::string path = corvanta::host::LoadedFolder(
                               reinterpret_cast<const void*>(&CorvantaLoad)) +
                           "/" CORVANTA_LIST_AT_LIBRARY_FILE;
  std::string error;
  auto library = Open(path, &error);
  if (!library) return fail("cannot load " + path + ": " + error);
  std::optional<Signature> signature =
      corvanta::host::ParseSignature("string(string, int32, string)", &error);
  if (auto failure =
          Register(db, registry, *library, corvanta::host::ResolvedPath(path),
                   "list_at", *signature, "list_at")) {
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
