// SPDX-License-Identifier: Apache-2.0
// list_at in DuckDB against DuckDB's own split_part, net of reading the
// column, in one process, the queries interleaved.
//
// Usage: duckdb_bench EXTENSION [ROWS [RUNS]]   (default 1000000 rows, 7 runs)
//
// Three tables, each read by three queries:
//   SELECT sum(strlen(v)) FROM t                       -- reading the column
//   SELECT sum(strlen(list_at(v, I, D))) FROM t        -- list_at
//   SELECT sum(strlen(split_part(v, D, I + 1))) FROM t -- split_part
// - short: ROWS distinct 39-byte rows (four 9-digit fields joined by ','),
//   field 2 (I = 2);
// - 1 KiB: ROWS / 4 rows of 1024 bytes, 86 elements joined by '::', the
//   last one;
// - 16 MiB: one value of 1,525,202 11-byte elements ("abcdefghij,"), the
//   last one.
// The short and 1 KiB tables run on one thread and on one per CPU the
// process may run on (its affinity, so `taskset -c 8-9` gives 2; SET
// threads); the 16 MiB value, one row, on one. DuckDB splits a table's scan
// by row group (122,880 rows), so 1M rows keep at most 9 threads busy, and
// 250k rows 3. Each run times
// the three queries in turn; a figure is the median over RUNS of the time
// minus that of the reading query (ns per row, or GB/s of the value), and
// the ratio list_at / split_part is taken within each run, then its median,
// smallest and largest printed.

#include <duckdb.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

duckdb_connection connection;

void Run(const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), duckdb_result_error(&result));
    std::exit(1);
  }
  duckdb_destroy_result(&result);
}

// The result of a one-value query, as text.
std::string Value(const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), duckdb_result_error(&result));
    std::exit(1);
  }
  char* text = duckdb_value_varchar(&result, 0, 0);
  std::string value = text == nullptr ? "NULL" : text;
  duckdb_free(text);
  duckdb_destroy_result(&result);
  return value;
}

double Seconds(const std::string& sql) {
  const auto start = std::chrono::steady_clock::now();
  Run(sql);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The CPUs this process may run on. DuckDB's default is the machine's count,
// which under taskset or a cpuset runs more threads than CPUs.
unsigned AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

struct Spread {
  double median, low, high;
};

Spread Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

struct Case {
  const char* name;
  const char* table;
  const char* list_at;
  const char* split_part;
  double rows;   // for ns per row
  double bytes;  // for GB/s; 0: report ns per row
};

void Measure(const Case& c, int threads, int runs) {
  Run("SET threads = " + std::to_string(threads));
  const std::string read = std::string("SELECT sum(strlen(v)) FROM ") + c.table;
  const std::string ours =
      std::string("SELECT sum(strlen(") + c.list_at + ")) FROM " + c.table;
  const std::string theirs =
      std::string("SELECT sum(strlen(") + c.split_part + ")) FROM " + c.table;
  // Both give the same bytes, or the comparison means nothing.
  if (Value(ours) != Value(theirs)) {
    std::fprintf(stderr, "%s: list_at and split_part disagree\n", c.name);
    std::exit(1);
  }
  std::vector<double> base, ours_net, theirs_net, ratio;
  for (int run = 0; run < runs; ++run) {
    const double b = Seconds(read);
    const double o = Seconds(ours) - b;
    const double t = Seconds(theirs) - b;
    base.push_back(b);
    ours_net.push_back(o);
    theirs_net.push_back(t);
    ratio.push_back(o / t);
  }
  const Spread r = Of(ratio);
  const Spread o = Of(ours_net);
  const Spread t = Of(theirs_net);
  const Spread b = Of(base);
  if (c.bytes > 0) {
    std::printf(
        "| %s | %d | %.2f GB/s | %.2f GB/s | %.3fx (%.3f-%.3f) | %.1f ms |\n",
        c.name, threads, c.bytes / o.median / 1e9, c.bytes / t.median / 1e9,
        r.median, r.low, r.high, b.median * 1e3);
  } else {
    std::printf(
        "| %s | %d | %.1f ns | %.1f ns | %.3fx (%.3f-%.3f) | %.1f ns |\n",
        c.name, threads, o.median / c.rows * 1e9, t.median / c.rows * 1e9,
        r.median, r.low, r.high, b.median / c.rows * 1e9);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EXTENSION [ROWS [RUNS]]\n", argv[0]);
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  if (rows < 10 || runs < 1) return 2;

  const unsigned cores = AllowedCpus();
  duckdb_config config;
  duckdb_create_config(&config);
  duckdb_set_config(config, "allow_unsigned_extensions", "true");
  duckdb_set_config(config, "threads", std::to_string(cores).c_str());
  duckdb_database db;
  char* error = nullptr;
  if (duckdb_open_ext(nullptr, &db, config, &error) != DuckDBSuccess) {
    std::fprintf(stderr, "cannot open DuckDB: %s\n", error ? error : "");
    return 1;
  }
  duckdb_destroy_config(&config);
  duckdb_connect(db, &connection);
  Run(std::string("LOAD '") + argv[1] + "'");
  Run("CREATE TABLE short AS SELECT printf('%09d,%09d,%09d,%09d', i, i * 7, "
      "i * 13 % 1000000000, i * 31 % 1000000000) AS v FROM range(" +
      std::to_string(rows) + ") r(i)");
  // 85 elements of 10 bytes and a last one of 4, joined by '::': 1024 bytes.
  Run("CREATE TABLE kib AS SELECT repeat(printf('%010d', i) || '::', 85) || "
      "printf('%04d', i % 10000) AS v FROM range(" +
      std::to_string(rows / 4) + ") r(i)");
  Run("CREATE TABLE big AS SELECT repeat('abcdefghij,', 1525201) || "
      "'abcdefghij' AS v");
  const std::string version = Value("SELECT version()");
  std::printf("DuckDB %s, %ld rows, %d runs, %s threads at most (%u CPUs)\n\n",
              version.c_str(), rows, runs,
              Value("SELECT current_setting('threads')").c_str(), cores);
  std::printf(
      "| rows | threads | list_at | split_part | list_at / split_part "
      "(median, range) | reading the column |\n|---|---|---|---|---|---|\n");
  const Case short_rows{"39-byte, field 2",        "short",
                        "list_at(v, 2, ',')",      "split_part(v, ',', 3)",
                        static_cast<double>(rows), 0};
  const Case kib_rows{"1 KiB `::`, last of 86",      "kib",
                      "list_at(v, 85, '::')",        "split_part(v, '::', 86)",
                      static_cast<double>(rows / 4), 0};
  const Case big{
      "one 16 MiB, last of 1525202", "big", "list_at(v, 1525201, ',')",
      "split_part(v, ',', 1525202)", 1,     16777221.0};
  std::vector<int> thread_counts = {1};
  if (cores > 1) thread_counts.push_back(static_cast<int>(cores));
  for (const int threads : thread_counts) {
    Measure(short_rows, threads, runs);
    Measure(kib_rows, threads, runs);
  }
  Measure(big, 1, runs);
  duckdb_disconnect(&connection);
  duckdb_close(&db);
  return 0;
}
