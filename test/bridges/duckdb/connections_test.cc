// SPDX-License-Identifier: Apache-2.0
// The DuckDB extension with several connections to one database, as an
// application opens them: what corvanta_load registers is the database's,
// registrations from many threads at once, and list_at queries running on
// several connections at once.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// One in-memory database with the extension loaded.
class Database {
 public:
  Database() {
    duckdb_config config;
    EXPECT_EQ(duckdb_create_config(&config), DuckDBSuccess);
    duckdb_set_config(config, "allow_unsigned_extensions", "true");
    char* error = nullptr;
    EXPECT_EQ(duckdb_open_ext(nullptr, &db_, config, &error), DuckDBSuccess)
        << (error ? error : "");
    duckdb_destroy_config(&config);
    duckdb_connection connection = Connect();
    EXPECT_EQ(Query(connection, std::string("LOAD '") +
                                    CORVANTA_DUCKDB_EXTENSION_PATH + "'"),
              "");
    duckdb_disconnect(&connection);
  }
  // With one thread, so that no DuckDB worker outlives the test: the
  // extension keeps the instance alive until the process ends, and
  // LeakSanitizer's check at exit can crash on threads that run meanwhile.
  ~Database() {
    duckdb_connection connection = Connect();
    Query(connection, "SET threads = 1");
    duckdb_disconnect(&connection);
    duckdb_close(&db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  duckdb_connection Connect() {
    duckdb_connection connection = nullptr;
    EXPECT_EQ(duckdb_connect(db_, &connection), DuckDBSuccess);
    return connection;
  }

  // The first column of the first row as text, "NULL", or "Error: ...".
  static std::string Query(duckdb_connection connection,
                           const std::string& sql) {
    duckdb_result result;
    std::string value;
    if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
      value = std::string("Error: ") + duckdb_result_error(&result);
    } else if (duckdb_column_count(&result) > 0 &&
               duckdb_row_count(&result) > 0) {
      char* text = duckdb_value_varchar(&result, 0, 0);
      value = text == nullptr ? "NULL" : text;
      duckdb_free(text);
    }
    duckdb_destroy_result(&result);
    return value;
  }

 private:
  duckdb_database db_ = nullptr;
};

std::string Load(const std::string& sql_name,
                 const std::string& path = UPPER_UDF_PATH) {
  return "SELECT corvanta_load('" + path +
         "', 'upper_ascii', 'string(string)', '" + sql_name + "')";
}

TEST(DuckdbConnections, WhatOneRegistersEveryOtherCalls) {
  Database db;
  duckdb_connection one = db.Connect();
  duckdb_connection two = db.Connect();
  EXPECT_EQ(Database::Query(one, Load("shout")), "shout");
  EXPECT_EQ(Database::Query(two, "SELECT shout('from two')"), "FROM TWO");
  // The same UDF under the same name from the other connection: the name.
  EXPECT_EQ(Database::Query(two, Load("shout")), "shout");
  EXPECT_EQ(Database::Query(one, "SELECT list_at('x,y', 1, ',')"), "y");
  duckdb_disconnect(&one);
  duckdb_disconnect(&two);
}

// A library replaced on disk after the database loaded it (a new build
// renamed into place): the database keeps the code it loaded, and loading
// the library again says so; a database opened after that loads the new file.
TEST(DuckdbConnections, SayWhenTheLibraryWasReplacedOnDisk) {
  char dir[] = "/tmp/corvanta-replaced-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path folder(dir);
  const std::string path = folder / "upper.so";
  std::filesystem::copy_file(UPPER_UDF_PATH, path);
  {
    Database db;
    duckdb_connection one = db.Connect();
    EXPECT_EQ(Database::Query(one, Load("shout", path)), "shout");
    std::filesystem::copy_file(UPPER_UDF_PATH, folder / "next.so");
    std::filesystem::rename(folder / "next.so", path);
    const std::string again = Database::Query(one, Load("shout", path));
    EXPECT_NE(again.find("corvanta_load: " + path +
                         " was replaced on disk after it was loaded "
                         "(build-id "),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("; this database keeps the library it loaded"),
              std::string::npos)
        << again;
    EXPECT_EQ(Database::Query(one, "SELECT shout('keeps')"), "KEEPS");
    duckdb_disconnect(&one);
  }
  Database db;
  duckdb_connection one = db.Connect();
  EXPECT_EQ(Database::Query(one, Load("shout", path)), "shout");
  duckdb_disconnect(&one);
  std::filesystem::remove_all(folder);
}

TEST(DuckdbConnections, RegistrationsFromManyThreadsAtOnce) {
  Database db;
  constexpr int kThreads = 8;
  std::vector<std::string> own(kThreads), shared(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&db, &own, &shared, t] {
      duckdb_connection connection = db.Connect();
      own[t] = Database::Query(connection, Load("up_" + std::to_string(t)));
      shared[t] = Database::Query(connection, Load("up_shared"));
      duckdb_disconnect(&connection);
    });
  }
  for (std::thread& thread : threads) thread.join();
  duckdb_connection connection = db.Connect();
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "up_" + std::to_string(t);
    EXPECT_EQ(own[t], name);
    EXPECT_EQ(shared[t], "up_shared");
    EXPECT_EQ(Database::Query(connection, "SELECT " + name + "('abc')"), "ABC");
  }
  duckdb_disconnect(&connection);
}

TEST(DuckdbConnections, ListAtQueriesOnSeveralConnectionsAtOnce) {
  Database db;
  duckdb_connection setup = db.Connect();
  ASSERT_EQ(Database::Query(setup, "SET threads = 4"), "");
  ASSERT_EQ(Database::Query(
                setup,
                "CREATE TABLE rows AS SELECT i, printf('%d,%d,%d', i, i * 3, "
                "i * 7) AS v FROM range(300000) r(i)"),
            "300000");
  const std::string sum =
      "SELECT sum(hash(list_at(v, (i % 4)::INTEGER, ','))) FROM rows";
  const std::string reference =
      "SELECT sum(hash(CASE WHEN i % 4 < 3 THEN split_part(v, ',', (i % 4 + "
      "1)::INTEGER) END)) FROM rows";
  const std::string expected = Database::Query(setup, reference);
  ASSERT_EQ(expected.rfind("Error", 0), std::string::npos) << expected;
  constexpr int kConnections = 4;
  constexpr int kRuns = 3;
  std::vector<std::vector<std::string>> got(kConnections);
  std::vector<std::thread> threads;
  threads.reserve(kConnections);
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&db, &got, &sum, c] {
      duckdb_connection connection = db.Connect();
      for (int run = 0; run < kRuns; ++run) {
        got[c].push_back(Database::Query(connection, sum));
      }
      duckdb_disconnect(&connection);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int c = 0; c < kConnections; ++c) {
    ASSERT_EQ(got[c].size(), static_cast<size_t>(kRuns));
    for (const std::string& value : got[c]) EXPECT_EQ(value, expected) << c;
  }
  duckdb_disconnect(&setup);
}

}  // namespace
