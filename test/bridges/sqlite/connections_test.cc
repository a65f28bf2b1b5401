// SPDX-License-Identifier: Apache-2.0
// The SQLite extension in a program of its own, as an application uses it:
// the switches it sets to allow loading extensions, its authorizer, and what
// a connection frees when it closes. corvanta_load must work exactly where
// SQL's own load_extension() does.
//
// Nothing else in this program loads the example UDF library, so whether it
// is mapped shows whether corvanta_load loaded it, and whether closing the
// connection unloaded it again.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const kExtension = CORVANTA_SQLITE_EXTENSION_PATH;
const char* const kUpper = UPPER_UDF_PATH;

bool UpperLoaded() {
  void* handle = dlopen(kUpper, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The first column of the first row, or the error; "NULL" for NULL.
std::string Query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  std::string result;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    result = text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
  } else {
    result = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  return result;
}

// "ok", or the error of the first statement of `sql` that fails.
std::string Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) {
    return "ok";
  }
  const std::string message = std::string("error: ") + error;
  sqlite3_free(error);
  return message;
}

std::string LoadUpper(sqlite3* db, const std::string& path = kUpper) {
  return Query(db, "SELECT corvanta_load('" + path +
                       "', 'upper_ascii', 'string(string)')");
}

class Connection {
 public:
  Connection() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }

  // Loads the extension through the C API, which needs its switch alone.
  void LoadExtension() {
    int enabled = 0;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &enabled);
    ASSERT_EQ(enabled, 1) << "load the extension with the C API's switch on";
    char* error = nullptr;
    const int rc = sqlite3_load_extension(db_, kExtension, nullptr, &error);
    const std::string message = error == nullptr ? "" : error;
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // Every statement is finalized, so the connection closes for good.
  void Close() {
    if (db_ != nullptr) {
      EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);
    }
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

void CApiOnly(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
}
void Both(sqlite3* db) { sqlite3_enable_load_extension(db, 1); }
void CApiOff(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}
void BothOff(sqlite3* db) { sqlite3_enable_load_extension(db, 0); }
void Nothing(sqlite3* /*db*/) {}

struct SwitchCase {
  const char* name;
  void (*before_load)(sqlite3*);  // the extension itself needs the C API's
  void (*after_load)(sqlite3*);
  const char* result;  // of LoadUpper
};

TEST(CorvantaLoad, WorksWhereSqlMayLoadExtensions) {
  const SwitchCase cases[] = {
      // What SQLite advises: the C API may load extensions, SQL may not
      // (load_extension() says "not authorized").
      {"C API only", CApiOnly, Nothing,
       "error: corvanta_load: loading extensions is enabled on this "
       "connection for the C API only, not for SQL (load_extension() says: "
       "not authorized)"},
      {"both (sqlite3_enable_load_extension)", Both, Nothing, "upper_ascii"},
      {"both, then the C API's off", Both, CApiOff,
       "error: corvanta_load: loading extensions is not enabled on this "
       "connection"},
      {"both, then both off", Both, BothOff,
       "error: corvanta_load: loading extensions is not enabled on this "
       "connection"},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    c.before_load(connection.get());
    connection.LoadExtension();
    c.after_load(connection.get());
    const bool allowed = std::string(c.result) == "upper_ascii";
    if (!allowed) {
      // The premise: SQL's own load_extension() is refused here too.
      EXPECT_EQ(Query(connection.get(),
                      "SELECT load_extension('" + std::string(kUpper) + "')"),
                "error: not authorized");
    }
    EXPECT_EQ(LoadUpper(connection.get()), c.result);
    EXPECT_EQ(UpperLoaded(), allowed);
    if (allowed) {
      EXPECT_EQ(Query(connection.get(), "SELECT upper_ascii('abc')"), "ABC");
    }
    connection.Close();
    EXPECT_FALSE(UpperLoaded());
  }
}

// Answers `answer` when asked about load_extension(), SQLITE_OK otherwise,
// and counts the questions about it.
struct Authorizer {
  int answer;
  int asked = 0;
};

int Authorize(void* data, int action, const char* /*a1*/, const char* a2,
              const char* /*a3*/, const char* /*a4*/) {
  auto* authorizer = static_cast<Authorizer*>(data);
  if (action == SQLITE_FUNCTION && std::string(a2) == "load_extension") {
    ++authorizer->asked;
    return authorizer->answer;
  }
  return SQLITE_OK;
}

TEST(CorvantaLoad, AsksTheAuthorizerAboutLoadExtension) {
  struct {
    const char* name;
    int answer;
    const char* result;
  } const cases[] = {
      {"SQLITE_OK", SQLITE_OK, "upper_ascii"},
      {"SQLITE_DENY", SQLITE_DENY,
       "error: corvanta_load: SQL may not call load_extension() on this "
       "connection (not authorized to use function: load_extension)"},
      // SQLite then compiles load_extension(...) as NULL: nothing loads.
      {"SQLITE_IGNORE", SQLITE_IGNORE,
       "error: corvanta_load: the authorizer turns load_extension() into NULL "
       "on this connection, so SQL may not load extensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    Both(connection.get());
    connection.LoadExtension();
    Authorizer authorizer{c.answer};
    sqlite3_set_authorizer(connection.get(), Authorize, &authorizer);
    EXPECT_EQ(LoadUpper(connection.get()), c.result);
    EXPECT_GT(authorizer.asked, 0);
    EXPECT_EQ(UpperLoaded(), c.answer == SQLITE_OK);
    connection.Close();
  }
}

TEST(CorvantaLoad, RegistersEachFunctionOncePerConnection) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("corvanta_connection_test." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string link = (folder / "libupper_link.so").string();
  std::filesystem::create_symlink(std::filesystem::absolute(kUpper), link);

  Connection first, second;
  for (Connection* connection : {&first, &second}) {
    Both(connection->get());
    connection->LoadExtension();
  }
  EXPECT_EQ(LoadUpper(first.get()), "upper_ascii");
  // Again, and through another path to the same file: the same function.
  EXPECT_EQ(LoadUpper(first.get()), "upper_ascii");
  EXPECT_EQ(LoadUpper(first.get(), link), "upper_ascii");
  EXPECT_EQ(Query(first.get(), "SELECT upper_ascii('once')"), "ONCE");
  // Each connection has its own functions.
  EXPECT_EQ(LoadUpper(second.get(), link), "upper_ascii");
  first.Close();
  EXPECT_TRUE(UpperLoaded()) << "the second connection still uses it";
  EXPECT_EQ(Query(second.get(), "SELECT upper_ascii('still')"), "STILL");
  second.Close();
  EXPECT_FALSE(UpperLoaded());
  std::filesystem::remove_all(folder);
}

void ApplicationsUpper(sqlite3_context* context, int /*argc*/,
                       sqlite3_value** /*argv*/) {
  sqlite3_result_text(context, "the application's", -1, SQLITE_STATIC);
}

TEST(CorvantaLoad, ForgetsAFunctionTheApplicationReplaced) {
  Connection connection;
  Both(connection.get());
  connection.LoadExtension();
  EXPECT_EQ(LoadUpper(connection.get()), "upper_ascii");
  // No statement runs, so SQLite replaces the UDF and drops the library.
  ASSERT_EQ(sqlite3_create_function_v2(connection.get(), "upper_ascii", 1,
                                       SQLITE_UTF8, nullptr, ApplicationsUpper,
                                       nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(UpperLoaded());
  EXPECT_EQ(LoadUpper(connection.get()),
            "error: corvanta_load: upper_ascii with 1 argument is already a "
            "function on this connection (SQLite's own, the application's or "
            "another extension's); choose another sql_name");
  EXPECT_EQ(Query(connection.get(), "SELECT upper_ascii('x')"),
            "the application's");
}

// Each way an application loads an extension: the C API (the shell's .load),
// and SQL's load_extension(), which runs inside a statement.
void LoadThroughCApi(Connection* connection) { connection->LoadExtension(); }
void LoadThroughSql(Connection* connection) {
  EXPECT_EQ(Query(connection->get(),
                  "SELECT load_extension('" + std::string(kExtension) + "')"),
            "NULL");
}

TEST(CorvantaLoad, LoadingTheExtensionAgainKeepsItsFunctions) {
  const struct {
    const char* name;
    void (*load_again)(Connection*);
  } cases[] = {{"sqlite3_load_extension", LoadThroughCApi},
               {"load_extension()", LoadThroughSql}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    Both(connection.get());
    connection.LoadExtension();
    EXPECT_EQ(LoadUpper(connection.get()), "upper_ascii");
    c.load_again(&connection);
    c.load_again(&connection);
    // The same UDF again, as before the second load.
    EXPECT_EQ(LoadUpper(connection.get()), "upper_ascii");
    EXPECT_EQ(Query(connection.get(),
                    "SELECT upper_ascii('kept') || list_at('x,y', 1, ',')"),
              "KEPTy");
    // And another under that name is still refused as this extension's own.
    EXPECT_EQ(
        Query(connection.get(), "SELECT corvanta_load('" + std::string(kUpper) +
                                    "', 'upper_ascii', 'string(int64)')")
            .rfind("error: corvanta_load: upper_ascii with 1 argument is "
                   "already registered on this connection: upper_ascii "
                   "from ",
                   0),
        0u);
    connection.Close();
    EXPECT_FALSE(UpperLoaded());
  }
}

// Loaded by SQL's load_extension(), the extension's init runs inside that
// statement, where SQLite refuses to replace a function. Registering
// corvanta_load and then failing on list_at would leave corvanta_load behind
// in an extension that SQLite unloads, and closing the connection would call
// into unmapped code.
TEST(CorvantaLoad, AFailedLoadRegistersNothing) {
  Connection connection;
  Both(connection.get());
  ASSERT_EQ(sqlite3_create_function_v2(connection.get(), "list_at", 3,
                                       SQLITE_UTF8, nullptr, ApplicationsUpper,
                                       nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Query(connection.get(),
                  "SELECT load_extension('" + std::string(kExtension) + "')"),
            "error: error during initialization: list_at with 3 arguments is "
            "already a function on this connection, and SQLite replaces one "
            "only while no statement runs; load the extension outside a "
            "statement (sqlite3_load_extension(), the shell's .load)");
  EXPECT_EQ(LoadUpper(connection.get()),
            "error: no such function: corvanta_load");
  EXPECT_EQ(Query(connection.get(), "SELECT list_at('x,y', 1, ',')"),
            "the application's");
  connection.Close();
}

// Reads and writes one database whose schema calls list_at and a UDF that
// corvanta_load registered, in a generated column, a CHECK, an index and a
// view, as an application does that follows SQLite's advice and turns
// trusted_schema off.
class TrustedSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(sqlite3_open(database_.c_str(), &maker_), SQLITE_OK);
    Both(maker_);
    ASSERT_EQ(sqlite3_load_extension(maker_, kExtension, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(LoadUpper(maker_), "upper_ascii");
    EXPECT_EQ(
        Exec(
            maker_,
            "CREATE TABLE t(a TEXT, first TEXT AS (list_at(a, 0, ',')),"
            "  loud TEXT AS (upper_ascii(a)),"
            "  CHECK (list_at(a, 1, ',') IS NOT NULL));"
            "CREATE INDEX t_first ON t(list_at(a, 0, ','), upper_ascii(a));"
            "CREATE VIEW v AS"
            "  SELECT upper_ascii(first) || list_at(a, 1, ',') AS shown FROM t;"
            "INSERT INTO t(a) VALUES ('b,1'), ('a,2');"),
        "ok");
    EXPECT_EQ(sqlite3_close(maker_), SQLITE_OK);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A new connection, trusted_schema off, the extension loaded, upper_ascii
  // registered (`more` is the rest of corvanta_load's arguments), and then
  // the database attached: SQLite
  // checks the functions of a CHECK, a generated column or an index when it
  // reads the schema, of a view each time it is used.
  sqlite3* Open(const std::string& more) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    EXPECT_EQ(Exec(db_, "PRAGMA trusted_schema = OFF"), "ok");
    EXPECT_EQ(Query(db_, "PRAGMA trusted_schema"), "0");
    Both(db_);
    EXPECT_EQ(sqlite3_load_extension(db_, kExtension, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(Query(db_, "SELECT corvanta_load('" + std::string(kUpper) +
                             "', 'upper_ascii', 'string(string)'" + more + ")"),
              "upper_ascii");
    attached_ = Exec(db_, "ATTACH '" + database_ + "' AS s");
    return db_;
  }
  void Close() { EXPECT_EQ(sqlite3_close(db_), SQLITE_OK); }

  // What EXPLAIN QUERY PLAN says of `sql`, one line a step.
  static std::string Plan(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1,
                                 &statement, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string plan;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!plan.empty()) plan += '\n';
      plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
    }
    sqlite3_finalize(statement);
    return plan;
  }

  const std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() /
      ("corvanta_trusted_schema." + std::to_string(getpid()));
  const std::string database_ = (folder_ / "schema.db").string();
  sqlite3* maker_ = nullptr;
  sqlite3* db_ = nullptr;
  std::string attached_;
};

TEST_F(TrustedSchema, InnocuousFunctionsServeTheSchema) {
  sqlite3* db = Open("");
  EXPECT_EQ(attached_, "ok");
  EXPECT_EQ(Query(db,
                  "SELECT group_concat(shown, ' ') FROM"
                  " (SELECT shown FROM v ORDER BY shown)"),
            "A2 B1");
  EXPECT_EQ(Exec(db, "INSERT INTO t(a) VALUES ('c,3')"), "ok");
  EXPECT_EQ(Exec(db, "INSERT INTO t(a) VALUES ('no second')"),
            "error: CHECK constraint failed: list_at(a, 1, ',') IS NOT NULL");
  EXPECT_EQ(Query(db, "SELECT loud FROM t WHERE first = 'c'"), "C,3");
  const std::string where =
      " FROM t WHERE list_at(a, 0, ',') = 'c' AND upper_ascii(a) = 'C,3'";
  EXPECT_EQ(Plan(db, "SELECT a" + where),
            "SEARCH t USING INDEX t_first (<expr>=? AND <expr>=?)");
  EXPECT_EQ(Query(db, "SELECT count(*)" + where), "1");
  EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
  Close();
}

// corvanta_load's fifth argument 0 leaves the function as SQLite's own are
// by default: a schema that calls it is not read while trusted_schema is off.
TEST_F(TrustedSchema, AFunctionNotInnocuousIsRefusedThere) {
  sqlite3* db = Open(", 'upper_ascii', 0");
  EXPECT_EQ(attached_,
            "error: malformed database schema (t) - unsafe use of "
            "upper_ascii()");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM t"), "error: no such table: t");
  EXPECT_EQ(
      Exec(db, "PRAGMA trusted_schema = ON; ATTACH '" + database_ + "' AS s"),
      "ok");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM v"), "2");
  Close();
}

}  // namespace

// A file that is not a whole shared object (the first 3000 bytes of one) is
// refused with the loader's reason before it is mapped; mapping it ended the
// process with SIGBUS once its code was touched.
TEST(CorvantaLoad, RefusesATruncatedLibrary) {
  Connection connection;
  Both(connection.get());
  connection.LoadExtension();
  const std::string path = TRUNCATED_LIBRARY_PATH;
  const std::string result =
      Query(connection.get(), "SELECT corvanta_load('" + path +
                                  "', 'list_at', 'string(string, int32, "
                                  "string)', 'cut_list_at')");
  EXPECT_EQ(result.rfind("error: corvanta_load: cannot load " + path + ": " +
                             path + ": truncated: segment ",
                         0),
            0u)
      << result;
  EXPECT_NE(result.find(", the file has 3000"), std::string::npos) << result;
  EXPECT_EQ(Query(connection.get(), "SELECT list_at('x,y', 1, ',')"), "y");
}

// A library replaced on disk after a connection loaded it (a new build
// renamed into place): the connection keeps the code it loaded, and loading
// the library again on it says so; a new connection loads the new file.
TEST(CorvantaLoad, SaysWhenTheLibraryWasReplacedOnDisk) {
  char dir[] = "/tmp/corvanta-replaced-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path folder(dir);
  const std::string path = folder / "upper.so";
  std::filesystem::copy_file(kUpper, path);
  Connection first;
  Both(first.get());
  first.LoadExtension();
  EXPECT_EQ(LoadUpper(first.get(), path), "upper_ascii");
  EXPECT_EQ(LoadUpper(first.get(), path), "upper_ascii") << "unchanged";
  std::filesystem::copy_file(kUpper, folder / "next.so");
  std::filesystem::rename(folder / "next.so", path);
  const std::string again = LoadUpper(first.get(), path);
  EXPECT_EQ(again.rfind("error: corvanta_load: " + path +
                            " was replaced on disk after it was loaded "
                            "(build-id ",
                        0),
            0u)
      << again;
  EXPECT_NE(again.find("; this connection keeps the library it loaded: open "
                       "a new connection"),
            std::string::npos)
      << again;
  EXPECT_EQ(Query(first.get(), "SELECT upper_ascii('keeps')"), "KEEPS");
  Connection second;
  Both(second.get());
  second.LoadExtension();
  EXPECT_EQ(LoadUpper(second.get(), path), "upper_ascii");
  EXPECT_EQ(Query(second.get(), "SELECT upper_ascii('new')"), "NEW");
  std::filesystem::remove_all(folder);
}
