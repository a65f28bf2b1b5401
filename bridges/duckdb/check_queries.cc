// SPDX-License-Identifier: Apache-2.0
#include "check_queries.h"

#include <vector>

#include "string_layout.h"

namespace corvanta {
namespace duckdb_bridge {
namespace {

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

}  // namespace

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

host::NameUse Taken(duckdb_connection connection, const std::string& sql_name) {
  // DuckDB's own functions by their full names, as in LoadingRefused. Names
  // compare as DuckDB's catalog compares them (host::FoldedName): translate(),
  // not lower(), which would fold non-ASCII letters too.
  Query query(connection,
              "SELECT EXISTS (SELECT 1 FROM system.main.duckdb_functions() "
              "WHERE system.main.translate(function_name, "
              "'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') "
              "= $1)",
              {host::FoldedName(sql_name)});
  if (!query.error().empty()) {
    return {host::NameUse::State::kUnknown, query.error()};
  }
  return {query.Boolean(0).value_or(false) ? host::NameUse::State::kTaken
                                           : host::NameUse::State::kFree,
          ""};
}

}  // namespace duckdb_bridge
}  // namespace corvanta
