// SPDX-License-Identifier: Apache-2.0
// Runs a SQL file through the pinned DuckDB's C API and compares what it
// prints with an expected file: the DuckDB extension's tests against the
// real engine.
//
//   duckdb_sql_runner [--config NAME=VALUE]... [--var NAME=VALUE]...
//                     FILE.sql FILE.expected
//
// Opens an in-memory database with allow_unsigned_extensions on (a
// --config may override it, or set any other option DuckDB takes when it
// opens), then runs the file's statements one by one. A statement ends with
// a line that ends in ';'; lines starting with "--" are comments, echoed. For
// each statement it prints the statement, then its rows (columns separated
// by '|': VARCHAR quoted, with bytes outside printable ASCII as \xNN; BLOB as
// X'hex'; NULL; anything else as DuckDB writes it), or "Error: " and DuckDB's
// message. Every @NAME in the SQL is replaced by the VALUE of --var NAME=VALUE,
// and every VALUE in the output by @NAME, so that paths of this build do not
// appear in the expected file; an expected line ending in " [...]" matches
// any line that starts with the text before it. On a difference it prints
// both versions of the first line that differs and the whole output, and
// fails.

#include <duckdb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void ReplaceAll(std::string* text, const std::string& from,
                const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string Quoted(const char* data, size_t size) {
  std::string out = "'";
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out + "'";
}

std::string Hex(const void* data, size_t size) {
  std::string out = "X'";
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out + "'";
}

std::string Cell(duckdb_result* result, idx_t column, idx_t row) {
  if (duckdb_value_is_null(result, column, row)) return "NULL";
  switch (duckdb_column_type(result, column)) {
    case DUCKDB_TYPE_VARCHAR: {
      duckdb_string text = duckdb_value_string(result, column, row);
      std::string cell = Quoted(text.data, text.size);
      duckdb_free(text.data);
      return cell;
    }
    case DUCKDB_TYPE_BLOB: {
      duckdb_blob blob = duckdb_value_blob(result, column, row);
      std::string cell = Hex(blob.data, blob.size);
      duckdb_free(blob.data);
      return cell;
    }
    default: {
      char* text = duckdb_value_varchar(result, column, row);
      std::string cell = text == nullptr ? "?" : text;
      duckdb_free(text);
      return cell;
    }
  }
}

// A line of the expected file matches the same line, or, when it ends in
// " [...]", any line that starts with the text before that mark (for
// messages that hold numbers of this build, such as a file's size).
bool Matches(const std::string& expected, const std::string& got) {
  static const std::string kMark = " [...]";
  if (expected.size() >= kMark.size() &&
      expected.compare(expected.size() - kMark.size(), kMark.size(), kMark) ==
          0) {
    return got.compare(0, expected.size() - kMark.size(), expected, 0,
                       expected.size() - kMark.size()) == 0;
  }
  return got == expected;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> configs = {
      {"allow_unsigned_extensions", "true"}};
  std::vector<std::pair<std::string, std::string>> vars;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--config" || arg == "--var") && i + 1 < argc) {
      const std::string pair = argv[++i];
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) {
        std::cerr << arg << " " << pair << ": expected NAME=VALUE\n";
        return 2;
      }
      (arg == "--config" ? configs : vars)
          .emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::cerr << "usage: " << argv[0]
              << " [--config NAME=VALUE]... [--var NAME=VALUE]... FILE.sql "
                 "FILE.expected\n";
    return 2;
  }
  // Longer names first, so that @a_b is not read as @a followed by _b.
  std::sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) {
    return a.first.size() > b.first.size();
  });

  duckdb_config config;
  if (duckdb_create_config(&config) != DuckDBSuccess) return 2;
  for (const auto& [name, value] : configs) {
    if (duckdb_set_config(config, name.c_str(), value.c_str()) !=
        DuckDBSuccess) {
      std::cerr << "DuckDB does not take the option " << name << "\n";
      return 2;
    }
  }
  duckdb_database db;
  char* open_error = nullptr;
  if (duckdb_open_ext(nullptr, &db, config, &open_error) != DuckDBSuccess) {
    std::cerr << "cannot open DuckDB: " << (open_error ? open_error : "")
              << "\n";
    return 2;
  }
  duckdb_destroy_config(&config);
  duckdb_connection connection;
  if (duckdb_connect(db, &connection) != DuckDBSuccess) return 2;

  std::string out;
  std::istringstream lines(ReadFile(files[0]));
  std::string line;
  std::string statement;
  while (std::getline(lines, line)) {
    if (statement.empty() && (line.empty() || line.rfind("--", 0) == 0)) {
      out += line + "\n";
      continue;
    }
    statement += line + "\n";
    const size_t end = line.find_last_not_of(" \t");
    if (end == std::string::npos || line[end] != ';') continue;
    out += statement;
    std::string sql = statement;
    statement.clear();
    for (const auto& [name, value] : vars) ReplaceAll(&sql, "@" + name, value);
    duckdb_result result;
    if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
      const char* message = duckdb_result_error(&result);
      out +=
          std::string("Error: ") + (message ? message : "(no message)") + "\n";
      duckdb_destroy_result(&result);
      continue;
    }
    const idx_t columns = duckdb_column_count(&result);
    const idx_t rows = duckdb_row_count(&result);
    for (idx_t row = 0; row < rows; ++row) {
      for (idx_t column = 0; column < columns; ++column) {
        if (column > 0) out += '|';
        out += Cell(&result, column, row);
      }
      out += '\n';
    }
    duckdb_destroy_result(&result);
  }
  if (!statement.empty()) out += statement + "(no ';' at the end)\n";
  // The extension keeps the database instance, and so DuckDB's worker
  // threads, alive until the process ends (docs/duckdb.md); LeakSanitizer's
  // check at exit can crash on threads that run meanwhile. One thread ends
  // the workers first.
  duckdb_result ignored;
  duckdb_query(connection, "SET threads = 1", &ignored);
  duckdb_destroy_result(&ignored);
  duckdb_disconnect(&connection);
  duckdb_close(&db);

  for (const auto& [name, value] : vars) ReplaceAll(&out, value, "@" + name);
  std::istringstream got(out);
  std::istringstream want(ReadFile(files[1]));
  std::string got_line;
  std::string want_line;
  for (int number = 1;; ++number) {
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    const bool more_want = static_cast<bool>(std::getline(want, want_line));
    if (!more_got && !more_want) return 0;
    if (!more_got || !more_want || !Matches(want_line, got_line)) {
      std::cerr << "line " << number
                << " differs\n  expected: " << (more_want ? want_line : "(end)")
                << "\n  got:      " << (more_got ? got_line : "(end)") << "\n";
      break;
    }
  }
  std::cerr << "--- the whole output:\n" << out;
  return 1;
}
