// SPDX-License-Identifier: Apache-2.0
#include "registry.h"

#include <new>
#include <utility>
#include <vector>

#include "call.h"
#include "check_queries.h"
#include "host/list_at_udf.h"
#include "host/load_request.h"
#include "host/sql_name.h"
#include "string_layout.h"

namespace corvanta {
namespace duckdb_bridge {
namespace {

using host::ArgKind;
using host::LoadRequest;

// How this bridge's messages speak of where its functions live.
constexpr host::BridgeScope kScope = {"DuckDB", "this database",
                                      "in this database",
                                      "close the database and open it again"};

void DestroyOverload(void* overload) {
  delete static_cast<Overload*>(overload);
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

// Binds and registers what `request` asks for in `library`, recording it.
// `builtin` is list_at from the library beside the extension, whose
// results need no UTF-8 check and whose NULLs propagate. The registry's
// mutex is held.
std::optional<std::string> Register(
    Registry* registry, const std::shared_ptr<const host::UdfLibrary>& library,
    LoadRequest request, bool builtin) {
  std::string error;
  std::optional<host::BoundUdf> udf =
      host::BoundUdf::Bind(library, request.symbol, request.signature, &error);
  if (!udf) return error;
  const std::string key = host::FoldedName(request.sql_name);
  auto binding = std::make_shared<const Binding>(
      Binding{std::move(request.sql_name), std::move(*udf),
              std::move(request.real_path), !builtin, builtin});
  if (auto failure = RegisterBinding(registry->connection, binding)) {
    return failure;
  }
  registry->bindings[key] = std::move(binding);
  return std::nullopt;
}

// Why `request` (its signature known) cannot be registered anew, the
// registry's mutex held, or nothing: *again is set when the registry has the
// same UDF under its name already, which needs no registering.
std::optional<std::string> NewNameProblem(Registry* registry,
                                          const LoadRequest& request,
                                          bool* again) {
  *again = false;
  const auto registered =
      registry->bindings.find(host::FoldedName(request.sql_name));
  if (registered != registry->bindings.end()) {
    const Binding& binding = *registered->second;
    *again = host::IsRequested(binding.udf, binding.real_path, request);
    return host::LoadAgainProblem(binding.udf, binding.sql_name, *again, "",
                                  kScope);
  }
  return host::NameUseProblem(Taken(registry->connection, request.sql_name),
                              request.sql_name, kScope);
}

// corvanta_load for one request, the registry's mutex held: nothing when the
// request's SQL name is registered (now, or before for the same UDF), else
// why not. A request with a signature is compared with the registry before
// its library is opened; one without needs the library's manifest first.
std::optional<std::string> Load(Registry* registry, LoadRequest request) {
  std::string error;
  std::shared_ptr<const host::UdfLibrary> library;
  if (!request.given) {
    library = host::OpenShared(request.path, &error);
    if (!library) return error;
    if (!host::ResolveRequest(*library, &request, &error)) return error;
  }
  bool again = false;
  if (auto problem = NewNameProblem(registry, request, &again)) return problem;
  if (again) return std::nullopt;
  if (!library) {
    library = host::OpenShared(request.path, &error);
    if (!library) return error;
    if (!host::ResolveRequest(*library, &request, &error)) return error;
  }
  return Register(registry, library, std::move(request), /*builtin=*/false);
}

// corvanta_load(library_path), the registry's mutex held: registers every
// function the library's manifest declares under its symbol and sets *names
// to them one a line; why not, or nothing. Every name is checked before the
// first is registered; one registered already for the same UDF stays.
std::optional<std::string> LoadAll(Registry* registry, const std::string& path,
                                   std::string* names) {
  if (auto problem = host::LibraryPathProblem(path)) return problem;
  std::string error;
  auto library = host::OpenShared(path, &error);
  if (!library) return error;
  std::optional<std::vector<LoadRequest>> requests =
      host::DeclaredRequests(path, *library, &error);
  if (!requests) return error;
  std::vector<std::string> registered;
  std::vector<bool> again(requests->size());
  for (size_t i = 0; i < requests->size(); ++i) {
    bool same = false;
    if (auto problem = NewNameProblem(registry, (*requests)[i], &same)) {
      return problem;
    }
    again[i] = same;
    registered.push_back((*requests)[i].sql_name);
  }
  for (size_t i = 0; i < requests->size(); ++i) {
    if (again[i]) continue;
    if (auto failure = Register(registry, library, std::move((*requests)[i]),
                                /*builtin=*/false)) {
      return failure;
    }
  }
  *names = host::NameLines(registered);
  return std::nullopt;
}

// corvanta_load for one row's arguments (values[i] unless nulls[i]): the SQL
// name registered (or registered before for the same UDF), or with the path
// alone the names of the library's functions one a line; or an error.
struct LoadOutcome {
  std::string name;
  std::string error;
};

LoadOutcome LoadOne(Registry* registry, const std::string* values,
                    const bool* nulls, size_t argc) {
  const auto fail = [](const std::string& message) {
    return LoadOutcome{"", "corvanta_load: " + message};
  };
  if (auto problem = host::LoadArgumentProblem(values, nulls, argc)) {
    return fail(*problem);
  }
  std::lock_guard<std::mutex> lock(registry->mutex);
  if (auto refusal = LoadingRefused(registry->connection)) {
    return fail(*refusal);
  }
  std::string error;
  if (argc == 1) {
    std::string names;
    if (auto failure = LoadAll(registry, values[0], &names)) {
      return fail(*failure);
    }
    return LoadOutcome{std::move(names), ""};
  }
  std::optional<LoadRequest> request =
      host::ReadLoadRequest(values, nulls, argc, &error);
  if (!request) return fail(error);
  std::string name = request->sql_name;
  if (auto failure = Load(registry, std::move(*request))) return fail(*failure);
  return LoadOutcome{std::move(name), ""};
}

// The arities of corvanta_load: library_path[, symbol[, signature[,
// sql_name]]].
constexpr size_t kLoadArities[] = {1, 2, 3, 4};
constexpr size_t kMostLoadArguments = 4;

// corvanta_load(library_path[, symbol[, signature[, sql_name]]]) as a scalar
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
      std::string values[kMostLoadArguments];
      bool nulls[kMostLoadArguments] = {};
      for (idx_t i = 0; i < argc && i < kMostLoadArguments; ++i) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(input, i);
        nulls[i] = !RowValid(duckdb_vector_get_validity(vector), row);
        if (nulls[i]) continue;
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

}  // namespace

std::optional<std::string> RegisterLoad(Registry* registry) {
  duckdb_scalar_function_set set =
      duckdb_create_scalar_function_set("corvanta_load");
  if (set == nullptr) return std::string("cannot make corvanta_load");
  std::optional<std::string> failure;
  for (const size_t arity : kLoadArities) {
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

std::optional<std::string> RegisterListAt(Registry* registry,
                                          const std::string& path) {
  std::string error;
  auto library = host::OpenShared(path, &error);
  if (!library) return error;
  LoadRequest request;
  request.path = path;
  request.real_path = host::ResolvedPath(path);
  request.symbol = request.sql_name = host::kListAtSymbol;
  request.signature = host::ListAtSignature();
  std::lock_guard<std::mutex> lock(registry->mutex);
  return Register(registry, library, std::move(request), /*builtin=*/true);
}

}  // namespace duckdb_bridge
}  // namespace corvanta
