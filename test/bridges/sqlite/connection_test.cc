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
