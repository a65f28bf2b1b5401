// SPDX-License-Identifier: Apache-2.0
// A DuckDB extension, built on the stable C extension API, that runs Corvanta
// UDF libraries unchanged, through their exported symbols, a chunk at a time.
//
//   SET allow_unsigned_extensions = true;   -- or the -unsigned option
//   LOAD
//   '/usr/lib/x86_64-linux-gnu/corvanta-udf/corvanta_udf.duckdb_extension';
//   SELECT list_at('x,y,z', 1, ',');                                -- y
//   SELECT corvanta_load('/path/libupper_udf.so', 'upper_ascii',
//                        'string(string)');                 -- upper_ascii
//   SELECT upper_ascii('hello');                                    -- HELLO
//
// On load it registers list_at (VARCHAR and BLOB overloads) from the
// list_at library in the extension's own folder, and corvanta_load(path,
// symbol, signature[, sql_name]), which registers any other UDF (signature
// grammar: host/udf_call.h) for the whole database, wherever DuckDB itself
// would load code from a file (LoadingRefused).
//
// Values: a NULL string, timestamp or date argument is a null pointer; a
// NULL integer argument makes the result NULL without a call. Integers
// arrive as BIGINT (INTEGER and smaller widen implicitly); an int32 outside
// its range is an error naming the argument. A TIMESTAMP is microseconds
// since 1970-01-01 00:00:00 UTC, a DATE days since 1970-01-01, both checked
// against the ranges of host/udf_call.h; an infinite one, or one outside,
// is an error in the words of host/time_range.h. A result whose data pointer
// the UDF left alone is NULL ("missing"); one it set is the value, '' or
// longer. Every string argument BLOB gives a BLOB result, every one VARCHAR
// (or none) a VARCHAR result; a VARCHAR result is checked to be UTF-8, except
// list_at's, which is by construction (DuckDB's VARCHAR input is UTF-8, and
// an element ends where a UTF-8 delimiter starts).
//
// DuckDB calls a scalar function of the C API with flat vectors: it
// flattens constant and dictionary vectors itself before the call (and marks
// the result constant when every input was), so one flat pass reads all
// three.
//
// Each thread of execution has its own pool (thread_local: the stable C API
// has no per-thread state for scalar functions), reset once a chunk's
// results are copied out, and sooner when they grow large. The rows' path
// takes no lock.

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define DUCKDB_EXTENSION_NAME corvanta_udf
#include <duckdb_extension.h>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/own_folder.h"
#include "host/time_range.h"
#include "host/udf_call.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf.h"

// The API struct: defined by the entry point macro below.
DUCKDB_EXTENSION_EXTERN

namespace {

using corvanta::base::ByteMemoryPool;
using corvanta::host::ArgKind;
using corvanta::host::BoundUdf;
using corvanta::host::Signature;
using corvanta::host::UdfLibrary;
using corvanta::host::UdfResult;
using corvanta::host::UdfValue;

// One registered UDF: the bound UDF (which keeps its library loaded while
// the function exists) and what the registry compares a new request with.
struct Binding {
  std::string sql_name;
  BoundUdf udf;
  // The library's path with every symbolic link resolved: two paths to one
  // file name the same library.
  std::string real_path;
  // Whether a VARCHAR result is checked to be UTF-8 (see above).
  bool check_utf8;
  // Whether any NULL argument makes the result NULL, as for list_at: then
  // DuckDB's default NULL propagation is right, and may fold a NULL constant
  // without a call.
  bool null_in_null_out;
};

// What one overload reads: its binding and whether its strings are BLOBs.
struct Overload {
  std::shared_ptr<const Binding> binding;
  bool blob;
};

void DestroyOverload(void* overload) {
  delete static_cast<Overload*>(overload);
}

// The pool of this thread, released when the thread ends (DuckDB ends
// workers when `threads` is lowered).
ByteMemoryPool& ThreadPool() {
  thread_local ByteMemoryPool pool(0);
  return pool;
}

// A chunk's results past this many bytes reset the pool before the next row,
// so that a chunk of large results holds one of them at a time.
constexpr size_t kResetAfter = size_t{1} << 20;

// Resets the pool when a chunk is done, however it ends.
class PoolReset {
 public:
  explicit PoolReset(ByteMemoryPool* pool) : pool_(pool) {}
  ~PoolReset() { pool_->Reset(); }
  PoolReset(const PoolReset&) = delete;
  PoolReset& operator=(const PoolReset&) = delete;

 private:
  ByteMemoryPool* pool_;
};

// A string of up to kInlined bytes lives inside its duckdb_string_t, the
// bytes after it zero (DuckDB compares an inlined string_t as 16 bytes).
constexpr uint32_t kInlined = 12;

// The bytes of a DuckDB string, read in place (the layout of duckdb_string_t
// is part of the stable C API: up to 12 bytes inline, longer ones behind a
// pointer).
inline void ReadString(const duckdb_string_t& value, const char** data,
                       uint32_t* size) {
  *size = value.value.inlined.length;
  *data =
      *size <= kInlined ? value.value.inlined.inlined : value.value.pointer.ptr;
}

// Writes such a string into the output vector's slot itself: the same bytes
// duckdb_vector_assign_string_element_len would write, without a call into
// DuckDB per row (about 10 of a short row's 65 ns in bench/duckdb_bench.cc).
inline void WriteInlined(duckdb_string_t* slot, const char* data,
                         uint32_t size) {
  // Stored in place: a value built on the stack and copied as 16 bytes
  // stalled on reading back its narrower stores.
  slot->value.inlined.length = size;
  std::memset(slot->value.inlined.inlined, 0, kInlined);
  if (size != 0) std::memcpy(slot->value.inlined.inlined, data, size);
}

inline bool RowValid(const uint64_t* validity, idx_t row) {
  return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

// Where UTF-8 `text` goes wrong: the byte offset of the first byte that
// starts no valid character, or nothing.
std::optional<size_t> InvalidUtf8(const char* text, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return i;
    }
    if (size - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || (code >= 0xD800 && code <= 0xDFFF) ||
        code > 0x10FFFF) {
      return i;
    }
    i += length;
  }
  return std::nullopt;
}

// An argument that cannot be passed: the error names it. Off the rows' path.
[[gnu::cold]] std::string ArgumentError(const Binding& binding, size_t index,
                                        const std::string& problem) {
  return binding.sql_name + ": argument " + std::to_string(index + 1) + " (" +
         corvanta::host::KindName(binding.udf.signature().args[index]) + ") " +
         problem;
}

// A TIMESTAMP (microseconds since 1970) or DATE (days since 1970) that no
// UDF value holds, in the words of host/time_range.h: DuckDB's infinities by
// name, any other value as its time, never as DuckDB's number.
[[gnu::cold]] std::string TimeArgumentError(const Binding& binding,
                                            size_t index, int64_t value) {
  const ArgKind kind = binding.udf.signature().args[index];
  std::string text;
  if (kind == ArgKind::kTimestamp) {
    text = duckdb_is_finite_timestamp(duckdb_timestamp{value})
               ? corvanta::host::UnixMicrosecondsText(value)
           : value > 0 ? "infinity"
                       : "-infinity";
  } else {
    const auto days = static_cast<int32_t>(value);
    text = duckdb_is_finite_date(duckdb_date{days})
               ? corvanta::host::UnixDaysText(days)
           : days > 0 ? "infinity"
                      : "-infinity";
  }
  // DuckDB's errors have no separate detail: it ends the message.
  return ArgumentError(binding, index,
                       corvanta::host::TimeOutsideRange(kind, text) + ". " +
                           corvanta::host::TimeRangeDetail(kind));
}

// Reads argument `i` of `row` into *arg. False when the result is NULL
// without a call (a NULL integer); an error in *error when the value cannot
// be passed.
inline bool ReadArgument(const Binding& binding, ArgKind kind, size_t i,
                         const void* data, const uint64_t* validity, idx_t row,
                         UdfValue* arg, std::string* error) {
  *arg = UdfValue{};
  if (!RowValid(validity, row)) {
    return kind == ArgKind::kString || kind == ArgKind::kTimestamp ||
           kind == ArgKind::kDate;
  }
  switch (kind) {
    case ArgKind::kString:
      ReadString(static_cast<const duckdb_string_t*>(data)[row], &arg->data,
                 &arg->size);
      break;
    case ArgKind::kInt32: {
      const int64_t value = static_cast<const int64_t*>(data)[row];
      if (value < INT32_MIN || value > INT32_MAX) {
        *error = ArgumentError(binding, i,
                               "is " + std::to_string(value) +
                                   ", outside -2147483648..2147483647");
        return false;
      }
      arg->integer = value;
      break;
    }
    case ArgKind::kInt64:
      arg->integer = static_cast<const int64_t*>(data)[row];
      break;
    case ArgKind::kTimestamp: {
      const int64_t value = static_cast<const int64_t*>(data)[row];
      // INT64_MAX is DuckDB's infinity, not an instant (-infinity is
      // -INT64_MAX, below the range anyway).
      if (value < corvanta::host::kMinTimestamp || value == INT64_MAX) {
        *error = TimeArgumentError(binding, i, value);
        return false;
      }
      arg->integer = value;
      break;
    }
    case ArgKind::kDate: {
      // DuckDB's infinities, INT32_MAX and -INT32_MAX, lie outside too.
      const int32_t days = static_cast<const int32_t*>(data)[row];
      const std::optional<int32_t> date =
          corvanta::host::DateFromUnixDays(days);
      if (!date) {
        *error = TimeArgumentError(binding, i, days);
        return false;
      }
      arg->integer = *date;
      break;
    }
  }
  arg->null = false;
  return true;
}

// The scalar function every overload runs: one pass over the chunk, the
// arguments read in place, each result copied once out of the pool: into
// its slot when it is short enough to be inlined, otherwise into the output
// vector's string heap (duckdb_vector_assign_string_element_len: the C API
// has no other way to put bytes in that heap, nor to hand it the pool's).
void CallBinding(duckdb_function_info info, duckdb_data_chunk input,
                 duckdb_vector output) {
  const auto& overload = *static_cast<const Overload*>(
      duckdb_scalar_function_get_extra_info(info));
  const Binding& binding = *overload.binding;
  const std::vector<ArgKind>& kinds = binding.udf.signature().args;
  const size_t arity = kinds.size();
  const idx_t rows = duckdb_data_chunk_get_size(input);

  const void* data[corvanta::host::kMaxUdfArguments];
  const uint64_t* validity[corvanta::host::kMaxUdfArguments];
  for (size_t i = 0; i < arity; ++i) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(input, i);
    data[i] = duckdb_vector_get_data(vector);
    validity[i] = duckdb_vector_get_validity(vector);
  }
  auto* out = static_cast<duckdb_string_t*>(duckdb_vector_get_data(output));
  uint64_t* out_validity = nullptr;
  const auto set_null = [&](idx_t row) {
    if (out_validity == nullptr) {
      duckdb_vector_ensure_validity_writable(output);
      out_validity = duckdb_vector_get_validity(output);
    }
    duckdb_validity_set_row_invalid(out_validity, row);
  };

  ByteMemoryPool& pool = ThreadPool();
  PoolReset reset(&pool);
  size_t pooled = 0;
  UdfValue args[corvanta::host::kMaxUdfArguments];
  std::string error;
  for (idx_t row = 0; row < rows; ++row) {
    bool call = true;
    for (size_t i = 0; i < arity; ++i) {
      if (!ReadArgument(binding, kinds[i], i, data[i], validity[i], row,
                        &args[i], &error)) {
        if (!error.empty()) {
          duckdb_scalar_function_set_error(info, error.c_str());
          return;
        }
        call = false;
        break;
      }
    }
    if (!call) {
      set_null(row);
      continue;
    }
    if (pooled > kResetAfter) {
      pool.Reset();
      pooled = 0;
    }
    UdfResult result;
    binding.udf.Invoke(&pool, args, &result);
    switch (result.status) {
      case UdfResult::Status::kValue:
        if (binding.check_utf8 && !overload.blob) {
          if (auto bad = InvalidUtf8(result.data, result.size)) {
            error = binding.sql_name + " returned invalid UTF-8 text: byte " +
                    std::to_string(*bad + 1) + " of " +
                    std::to_string(result.size) + " starts no valid character";
            duckdb_scalar_function_set_error(info, error.c_str());
            return;
          }
        }
        if (result.size <= kInlined) {
          WriteInlined(&out[row], result.data, result.size);
        } else {
          duckdb_vector_assign_string_element_len(output, row, result.data,
                                                  result.size);
        }
        pooled += result.size;
        break;
      case UdfResult::Status::kNoValue:
        set_null(row);
        break;
      case UdfResult::Status::kOutOfMemory:
        error = binding.sql_name + ": out of memory";
        duckdb_scalar_function_set_error(info, error.c_str());
        return;
      case UdfResult::Status::kError:
        error = binding.sql_name + ": " + result.error;
        duckdb_scalar_function_set_error(info, error.c_str());
        return;
    }
  }
}

// A logical type, destroyed with its scope.
class LogicalType {
 public:
  explicit LogicalType(duckdb_type type)
      : type_(duckdb_create_logical_type(type)) {}
  ~LogicalType() { duckdb_destroy_logical_type(&type_); }
  LogicalType(const LogicalType&) = delete;
  LogicalType& operator=(const LogicalType&) = delete;
  duckdb_logical_type get() const { return type_; }

 private:
  duckdb_logical_type type_;
};

duckdb_type DuckdbType(ArgKind kind, bool blob) {
  switch (kind) {
    case ArgKind::kString:
      return blob ? DUCKDB_TYPE_BLOB : DUCKDB_TYPE_VARCHAR;
    case ArgKind::kInt32:
    case ArgKind::kInt64:
      return DUCKDB_TYPE_BIGINT;
    case ArgKind::kTimestamp:
      return DUCKDB_TYPE_TIMESTAMP;
    case ArgKind::kDate:
      return DUCKDB_TYPE_DATE;
  }
  return DUCKDB_TYPE_INVALID;
}

// The scalar function of one overload of `binding`; null when DuckDB cannot
// make one.
duckdb_scalar_function MakeOverload(
    const std::shared_ptr<const Binding>& binding, bool blob) {
  duckdb_scalar_function function = duckdb_create_scalar_function();
  if (function == nullptr) return nullptr;
  duckdb_scalar_function_set_name(function, binding->sql_name.c_str());
  bool pointers = false;
  for (const ArgKind kind : binding->udf.signature().args) {
    LogicalType type(DuckdbType(kind, blob));
    duckdb_scalar_function_add_parameter(function, type.get());
    pointers = pointers || kind == ArgKind::kString ||
               kind == ArgKind::kTimestamp || kind == ArgKind::kDate;
  }
  LogicalType result(blob ? DUCKDB_TYPE_BLOB : DUCKDB_TYPE_VARCHAR);
  duckdb_scalar_function_set_return_type(function, result.get());
  // A UDF is a pure function: DuckDB's default (consistent, no side effects)
  // stands. A NULL string, timestamp or date reaches the UDF as a null
  // pointer, as in the other bridges, so DuckDB must not fold a NULL argument
  // into a NULL result itself; with integers alone its default NULL
  // propagation gives what the bridge would.
  if (pointers && !binding->null_in_null_out) {
    duckdb_scalar_function_set_special_handling(function);
  }
  duckdb_scalar_function_set_extra_info(function, new Overload{binding, blob},
                                        DestroyOverload);
  duckdb_scalar_function_set_function(function, CallBinding);
  return function;
}

// Registers `binding` on `connection` (for the whole database): a VARCHAR
// overload, and a BLOB one when the UDF takes a string. An error message on
// failure.
std::optional<std::string> RegisterBinding(
    duckdb_connection connection,
    const std::shared_ptr<const Binding>& binding) {
  duckdb_scalar_function_set set =
      duckdb_create_scalar_function_set(binding->sql_name.c_str());
  if (set == nullptr) return std::string("cannot make a function set");
  bool strings = false;
  for (const ArgKind kind : binding->udf.signature().args) {
    strings = strings || kind == ArgKind::kString;
  }
  std::optional<std::string> failure;
  for (const bool blob : {false, true}) {
    if (blob && !strings) break;
    duckdb_scalar_function function = MakeOverload(binding, blob);
    if (function == nullptr ||
        duckdb_add_scalar_function_to_set(set, function) != DuckDBSuccess) {
      failure = "cannot make the function " + binding->sql_name;
    }
    duckdb_destroy_scalar_function(&function);
  }
  if (!failure &&
      duckdb_register_scalar_function_set(connection, set) != DuckDBSuccess) {
    failure = "DuckDB refused to register " + binding->sql_name;
  }
  duckdb_destroy_scalar_function_set(&set);
  return failure;
}

// DuckDB folds function names to lower case for ASCII letters only.
std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A query on the extension's connection, with its result.
class Query {
 public:
  Query(duckdb_connection connection, const std::string& sql,
        const std::vector<std::string>& parameters) {
    duckdb_prepared_statement statement = nullptr;
    if (duckdb_prepare(connection, sql.c_str(), &statement) != DuckDBSuccess) {
      error_ = duckdb_prepare_error(statement);
      duckdb_destroy_prepare(&statement);
      return;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
      duckdb_bind_varchar_length(statement, i + 1, parameters[i].data(),
                                 parameters[i].size());
    }
    if (duckdb_execute_prepared(statement, &result_) != DuckDBSuccess) {
      const char* message = duckdb_result_error(&result_);
      error_ = message == nullptr ? "the query failed" : message;
    } else {
      chunk_ = duckdb_fetch_chunk(result_);
    }
    ran_ = true;
    duckdb_destroy_prepare(&statement);
  }
  ~Query() {
    if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
    if (ran_) duckdb_destroy_result(&result_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  const std::string& error() const { return error_; }
  // Column `column` of the first row, a BOOLEAN; nothing without a row or
  // for NULL.
  std::optional<bool> Boolean(idx_t column) const {
    if (chunk_ == nullptr || duckdb_data_chunk_get_size(chunk_) == 0) {
      return std::nullopt;
    }
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk_, column);
    if (!RowValid(duckdb_vector_get_validity(vector), 0)) return std::nullopt;
    return *static_cast<const bool*>(duckdb_vector_get_data(vector));
  }

 private:
  duckdb_result result_{};
  duckdb_data_chunk chunk_ = nullptr;
  bool ran_ = false;
  std::string error_;
};

// What this extension registered on one database, by folded SQL name, and
// the connection it registers through. corvanta_load calls may come from
// several connections at once: the mutex orders them (never the rows' path).
//
// The trap: the connection keeps the database instance alive, so once
// loaded the instance lives until the process ends. The stable C API gives
// an extension no other handle through which a later SQL call could
// register a function.
struct Registry {
  std::mutex mutex;
  duckdb_connection connection = nullptr;
  std::map<std::string, std::shared_ptr<const Binding>> bindings;
};

// Why SQL may not load code in this database, or nothing when it may.
//
// corvanta_load opens a file and runs its code, as LOAD does for an
// extension: it is allowed exactly where DuckDB would load an unsigned
// extension from a path. enable_external_access = false forbids DuckDB any
// file outside the database (LOAD included), and a false
// allow_unsigned_extensions forbids code that no key has signed; a UDF
// library is such code. Both settings are database-wide, and DuckDB never
// turns either back on while the database runs, so a refusal stands.
std::optional<std::string> LoadingRefused(duckdb_connection connection) {
  // DuckDB's own function, by its full name: a macro of the same name in
  // the database (CREATE MACRO current_setting ...) would otherwise answer.
  Query query(connection,
              "SELECT "
              "system.main.current_setting('enable_external_access')::BOOLEAN, "
              "system.main.current_setting('allow_unsigned_extensions')::"
              "BOOLEAN",
              {});
  if (!query.error().empty()) {
    return "cannot tell whether this database may load code: " + query.error();
  }
  if (!query.Boolean(0).value_or(false)) {
    return std::string(
        "enable_external_access is false in this database, so SQL may not "
        "load code from files");
  }
  if (!query.Boolean(1).value_or(false)) {
    return std::string(
        "allow_unsigned_extensions is false in this database, so SQL may not "
        "load unsigned code");
  }
  return std::nullopt;
}

// Whether a function, macro or other catalog function of `sql_name` exists
// in this database: DuckDB's own, the application's or another extension's.
std::optional<std::string> Taken(duckdb_connection connection,
                                 const std::string& sql_name) {
  // DuckDB's own functions by their full names, as in LoadingRefused. Names
  // compare as DuckDB's catalog compares them, ASCII letters folded and no
  // others (lower() would fold 'Ü' and the Kelvin sign too, and refuse
  // names the catalog holds apart).
  Query query(connection,
              "SELECT EXISTS (SELECT 1 FROM system.main.duckdb_functions() "
              "WHERE system.main.translate(function_name, "
              "'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') "
              "= $1)",
              {Folded(sql_name)});
  if (!query.error().empty()) {
    return "cannot tell whether " + sql_name +
           " is a function: " + query.error();
  }
  if (query.Boolean(0).value_or(false)) {
    return sql_name +
           " is already a function in this database (DuckDB's own, the "
           "application's or another extension's); choose another sql_name";
  }
  return std::nullopt;
}

std::optional<std::shared_ptr<const UdfLibrary>> Open(const std::string& path,
                                                      std::string* error) {
  std::optional<UdfLibrary> library = UdfLibrary::Open(path, error);
  if (!library) return std::nullopt;
  return std::make_shared<const UdfLibrary>(std::move(*library));
}

// Binds and registers `symbol` of `library` as `sql_name`, recording it.
// `builtin` is list_at from the library beside the extension, whose
// results need no UTF-8 check and whose NULLs propagate. The registry's
// mutex is held.
std::optional<std::string> Register(
    Registry* registry, const std::shared_ptr<const UdfLibrary>& library,
    std::string real_path, const std::string& symbol,
    const Signature& signature, const std::string& sql_name, bool builtin) {
  std::string error;
  std::optional<BoundUdf> udf =
      BoundUdf::Bind(library, symbol, signature, &error);
  if (!udf) return error;
  auto binding = std::make_shared<const Binding>(Binding{
      sql_name, std::move(*udf), std::move(real_path), !builtin, builtin});
  if (auto failure = RegisterBinding(registry->connection, binding)) {
    return failure;
  }
  registry->bindings[Folded(sql_name)] = std::move(binding);
  return std::nullopt;
}

constexpr const char* kLoadArguments[] = {"library_path", "symbol", "signature",
                                          "sql_name"};

// corvanta_load for one row's arguments: the SQL name registered (or
// registered before for the same UDF), or an error.
struct LoadOutcome {
  std::string name;
  std::string error;
};

LoadOutcome LoadOne(Registry* registry, const std::string* values,
                    const bool* nulls, size_t argc) {
  const auto fail = [](const std::string& message) {
    return LoadOutcome{"", "corvanta_load: " + message};
  };
  for (size_t i = 0; i < argc; ++i) {
    const std::string argument =
        "argument " + std::to_string(i + 1) + " (" + kLoadArguments[i] + ")";
    if (nulls[i]) return fail(argument + " is NULL");
    // The loader, dlsym and DuckDB's catalog read C strings: text after a
    // NUL would be checked here and ignored there.
    if (values[i].find('\0') != std::string::npos) {
      return fail(argument + " contains a NUL byte");
    }
  }
  std::lock_guard<std::mutex> lock(registry->mutex);
  if (auto refusal = LoadingRefused(registry->connection)) {
    return fail(*refusal);
  }
  const std::string& path = values[0];
  const std::string& symbol = values[1];
  const std::string& sql_name = argc > 3 ? values[3] : symbol;
  if (sql_name.empty()) return fail("the SQL name is empty");
  if (auto problem = corvanta::host::LibraryPathProblem(path)) {
    return fail(*problem);
  }
  std::string error;
  const std::optional<Signature> signature =
      corvanta::host::ParseSignature(values[2], &error);
  if (!signature) return fail(error);

  std::string real_path = corvanta::host::ResolvedPath(path);
  const auto registered = registry->bindings.find(Folded(sql_name));
  if (registered != registry->bindings.end()) {
    const Binding& binding = *registered->second;
    if (binding.real_path == real_path && binding.udf.symbol() == symbol &&
        binding.udf.signature().args == signature->args) {
      if (auto replaced = binding.udf.library().ReplacedOnDisk()) {
        return fail(*replaced +
                    "; this database keeps the library it "
                    "loaded: close the database and open it again");
      }
      return LoadOutcome{sql_name, ""};
    }
    return fail(binding.sql_name + " is already registered in this database: " +
                binding.udf.symbol() + " from " + binding.udf.library().path() +
                ", " + corvanta::host::ToString(binding.udf.signature()) +
                "; choose another sql_name");
  }
  if (auto taken = Taken(registry->connection, sql_name)) return fail(*taken);
  auto library = Open(path, &error);
  if (!library) return fail("cannot load " + path + ": " + error);
  if (auto failure = Register(registry, *library, std::move(real_path), symbol,
                              *signature, sql_name, /*builtin=*/false)) {
    return fail(*failure);
  }
  return LoadOutcome{sql_name, ""};
}

// corvanta_load(library_path, symbol, signature[, sql_name]) as a scalar
// function: volatile (it has an effect, and must run for every row), and
// with NULLs handled here, to name the NULL argument.
void CorvantaLoad(duckdb_function_info info, duckdb_data_chunk input,
                  duckdb_vector output) {
  auto* registry =
      static_cast<Registry*>(duckdb_scalar_function_get_extra_info(info));
  try {
    const idx_t argc = duckdb_data_chunk_get_column_count(input);
    const idx_t rows = duckdb_data_chunk_get_size(input);
    for (idx_t row = 0; row < rows; ++row) {
      std::string values[4];
      bool nulls[4] = {false, false, false, false};
      for (idx_t i = 0; i < argc && i < 4; ++i) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(input, i);
        if (!RowValid(duckdb_vector_get_validity(vector), row)) {
          nulls[i] = true;
          continue;
        }
        const char* data;
        uint32_t size;
        ReadString(static_cast<const duckdb_string_t*>(
                       duckdb_vector_get_data(vector))[row],
                   &data, &size);
        values[i].assign(data, size);
      }
      const LoadOutcome outcome =
          LoadOne(registry, values, nulls, static_cast<size_t>(argc));
      if (!outcome.error.empty()) {
        duckdb_scalar_function_set_error(info, outcome.error.c_str());
        return;
      }
      duckdb_vector_assign_string_element_len(output, row, outcome.name.data(),
                                              outcome.name.size());
    }
  } catch (const std::bad_alloc&) {
    duckdb_scalar_function_set_error(info, "corvanta_load: out of memory");
  }
}

std::optional<std::string> RegisterLoad(Registry* registry) {
  duckdb_scalar_function_set set =
      duckdb_create_scalar_function_set("corvanta_load");
  if (set == nullptr) return std::string("cannot make corvanta_load");
  std::optional<std::string> failure;
  for (const size_t arity : {3, 4}) {
    duckdb_scalar_function function = duckdb_create_scalar_function();
    duckdb_scalar_function_set_name(function, "corvanta_load");
    LogicalType text(DUCKDB_TYPE_VARCHAR);
    for (size_t i = 0; i < arity; ++i) {
      duckdb_scalar_function_add_parameter(function, text.get());
    }
    duckdb_scalar_function_set_return_type(function, text.get());
    duckdb_scalar_function_set_volatile(function);
    duckdb_scalar_function_set_special_handling(function);
    // The registry outlives every function: it is never destroyed (see
    // Registry).
    duckdb_scalar_function_set_extra_info(function, registry, nullptr);
    duckdb_scalar_function_set_function(function, CorvantaLoad);
    if (duckdb_add_scalar_function_to_set(set, function) != DuckDBSuccess) {
      failure = "cannot make corvanta_load";
    }
    duckdb_destroy_scalar_function(&function);
  }
  if (!failure && duckdb_register_scalar_function_set(registry->connection,
                                                      set) != DuckDBSuccess) {
    failure = "DuckDB refused to register corvanta_load";
  }
  duckdb_destroy_scalar_function_set(&set);
  return failure;
}

std::optional<std::string> Init(duckdb_database* database) {
  // Never destroyed, and reachable from here for as long as the process
  // runs (see Registry).
  static auto* registries = new std::vector<Registry*>;
  auto* registry = new Registry;
  registries->push_back(registry);
  if (duckdb_connect(*database, &registry->connection) != DuckDBSuccess) {
    return std::string("cannot open a connection to the database");
  }
  if (auto failure = RegisterLoad(registry)) return failure;

  const std::string path = corvanta::host::PathFrom(
      corvanta::host::LoadedFolder(reinterpret_cast<const void*>(&CorvantaLoad))
          .value_or("."),
      CORVANTA_LIST_AT_LIBRARY_FILE);
  std::string error;
  auto library = Open(path, &error);
  if (!library) return "cannot load " + path + ": " + error;
  std::optional<Signature> signature =
      corvanta::host::ParseSignature("string(string, int32, string)", &error);
  std::lock_guard<std::mutex> lock(registry->mutex);
  return Register(registry, *library, corvanta::host::ResolvedPath(path),
                  "list_at", *signature, "list_at", /*builtin=*/true);
}

}  // namespace

// The macro defines the API struct as `= {0}`, which clang's
// -Wmissing-field-initializers reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
DUCKDB_EXTENSION_ENTRYPOINT_CUSTOM(duckdb_extension_info info,
                                   duckdb_extension_access* access) {
  duckdb_database* database = access->get_database(info);
  if (database == nullptr) return false;  // DuckDB set the error
  try {
    if (auto failure = Init(database)) {
      access->set_error(info, failure->c_str());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    access->set_error(info, e.what());
    return false;
  }
}
#pragma GCC diagnostic pop
