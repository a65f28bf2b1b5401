// SPDX-License-Identifier: Apache-2.0
// list_at in SQL: ns per row over a table of rows in SQLite, against the same
// call through the loader.
//
// Usage: sqlite_bench EXTENSION LIST_AT_LIBRARY [ROWS]   (default 1000000)
//
// Rows are distinct 39-byte lists (five 7-byte fields joined by ','), and
// field 2 is selected. In SQL the cost of list_at is the time of
//   SELECT list_at(v, 2, ',') FROM t
// minus that of a query that only reads the column,
//   SELECT v FROM t
// both stepped to the end with the value read. Through the loader, one call
// per row on a pool reset every 1024 rows. SQLite's own substr on the same
// rows gives the scale of any function call in SQL. The three queries run
// interleaved; each figure is the median of 7 runs, printed with the
// smallest and largest.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "support/loaded_udf.h"
#include "support/string_refs.h"
#include "udf/corvanta_udf.h"

namespace {

constexpr int kRuns = 7;

struct Figure {
  double median, low, high;
};

Figure Summarize(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds[seconds.size() / 2], seconds.front(), seconds.back()};
}

template <typename F>
double Seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

template <typename F>
Figure Measure(F&& run) {
  std::vector<double> seconds;
  for (int i = 0; i < kRuns; ++i) seconds.push_back(Seconds(run));
  return Summarize(std::move(seconds));
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

std::string Row(uint64_t i) {
  std::string row;
  for (int field = 0; field < 5; ++field) {
    if (field != 0) row += ',';
    uint64_t x = i * 5 + static_cast<uint64_t>(field) + 0x9E3779B97F4A7C15ULL;
    for (int c = 0; c < 7; ++c) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      row += static_cast<char>('a' + (x >> 59) % 26);
    }
  }
  return row;
}

// Steps `sql` to the end, reading column 0's text; returns its total size.
size_t Drain(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql);
  size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_text(stmt, 0) != nullptr) {
      bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
    }
  }
  Check(rc, db, sql);
  sqlite3_finalize(stmt);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: sqlite_bench EXTENSION LIST_AT_LIBRARY [ROWS]\n");
    return 2;
  }
  const uint64_t rows =
      argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
  std::vector<std::string> data;
  data.reserve(rows);
  for (uint64_t i = 0; i < rows; ++i) data.push_back(Row(i));

  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Check(sqlite3_enable_load_extension(db, 1), db, "enable_load_extension");
  char* error = nullptr;
  if (sqlite3_load_extension(db, argv[1], nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error);
    return 1;
  }
  Check(sqlite3_exec(db, "CREATE TABLE t(v TEXT); BEGIN", nullptr, nullptr,
                     nullptr),
        db, "create");
  sqlite3_stmt* insert = nullptr;
  Check(
      sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr),
      db, "prepare");
  for (const std::string& row : data) {
    sqlite3_bind_text(insert, 1, row.data(), static_cast<int>(row.size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");

  // Field 2 of every row is 7 bytes.
  if (Drain(db, "SELECT list_at(v, 2, ',') FROM t") != 7 * rows) {
    std::fprintf(stderr, "list_at in SQL selected the wrong bytes\n");
    return 1;
  }
  // The three queries interleaved, a round at a time, so that the machine's
  // drift reaches them alike. SQLite's own substr, which needs no search for
  // a fixed layout, is the peer.
  std::vector<double> read_s, select_s, substr_s;
  for (int i = 0; i < kRuns; ++i) {
    read_s.push_back(Seconds([&] { Drain(db, "SELECT v FROM t"); }));
    select_s.push_back(
        Seconds([&] { Drain(db, "SELECT list_at(v, 2, ',') FROM t"); }));
    substr_s.push_back(
        Seconds([&] { Drain(db, "SELECT substr(v, 17, 7) FROM t"); }));
  }
  const Figure read = Summarize(read_s);
  const Figure select = Summarize(select_s);
  const Figure substr = Summarize(substr_s);

  const auto list_at = reinterpret_cast<void (*)(
      corvanta::base::UDFContext*, corvanta::base::StringRef*, int32_t,
      corvanta::base::StringRef*, corvanta::base::StringRef*)>(
      corvanta::test::LoadedSymbol(argv[2], "list_at"));
  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  corvanta::base::StringRef del = corvanta::test::RefOf(",", 1);
  size_t selected = 0;
  const Figure direct = Measure([&] {
    for (uint64_t i = 0; i < rows; ++i) {
      corvanta::base::StringRef list = corvanta::test::RefOf(data[i]);
      corvanta::base::StringRef out;
      list_at(&ctx, &list, 2, &del, &out);
      selected += out.size_;
      if (i % 1024 == 1023) pool.Reset();
    }
    pool.Reset();
  });
  if (selected != 7 * rows * kRuns) {
    std::fprintf(stderr,
                 "list_at through the loader selected the wrong bytes\n");
    return 1;
  }

  const double per_row = 1e9 / static_cast<double>(rows);
  std::printf("%llu rows of 39 bytes, field 2; median of %d runs (min-max)\n",
              static_cast<unsigned long long>(rows), kRuns);
  std::printf("SELECT v FROM t                   %6.1f ns/row (%.1f-%.1f)\n",
              read.median * per_row, read.low * per_row, read.high * per_row);
  std::printf("SELECT list_at(v, 2, ',') FROM t  %6.1f ns/row (%.1f-%.1f)\n",
              select.median * per_row, select.low * per_row,
              select.high * per_row);
  std::printf("list_at in SQL (difference)       %6.1f ns/row\n",
              (select.median - read.median) * per_row);
  std::printf("SELECT substr(v, 17, 7) FROM t    %6.1f ns/row (%.1f-%.1f)\n",
              substr.median * per_row, substr.low * per_row,
              substr.high * per_row);
  std::printf("substr in SQL (difference)        %6.1f ns/row\n",
              (substr.median - read.median) * per_row);
  std::printf("list_at / substr, net            %6.2fx\n",
              (select.median - read.median) / (substr.median - read.median));
  std::printf("list_at through the loader        %6.1f ns/call (%.1f-%.1f)\n",
              direct.median * per_row, direct.low * per_row,
              direct.high * per_row);
  sqlite3_close(db);
  return 0;
}
