// The sheets of a database of 10 tables of 50,000 rows each (about the first 5,000 of each are read) beside
// its peer in the same run: the sqlite3 program printing the same first 5,000 rows of each table as CSV.
// Goal: the sheets in under 30 ms. Prints the figure, the goal and the ratio at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/json.h"
#include "bench/setup.h"
#include "base/process.h"
#include "outline/sqlite.h"

namespace {

constexpr int tables = 10, rowsPerTable = 50000, shown = 5000;

// database holds the file for the whole run, made once with sqlite3, and the peer's query.
struct database {
  vasp::benchDir dir{"sqlite"};
  std::string path, bytes, query;
  bool ok = false;
  database() {
    path = dir.path + "/bench.db";
    std::string sql = "BEGIN;\n";
    for (int t = 0; t < tables; t++) {
      std::string n = std::to_string(t).insert(0, 1, 't');
      sql += "CREATE TABLE " + n + " (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT, n INTEGER);\n"
             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
             std::to_string(rowsPerTable) + ") INSERT INTO " + n +
             " SELECT NULL, 'person ' || i, i * 0.37, printf('note %d for row %d', i % 97, i), i * 7919 FROM k;\n";
      query += "SELECT * FROM " + n + " LIMIT " + std::to_string(shown) + ";";
    }
    sql += "COMMIT;\n";
    vasp::runOptions o;
    o.input = sql;
    if (auto r = vasp::run("sqlite3", {path}, o); !r) {
      std::fprintf(stderr, "making the database: %s\n", r.error().text().c_str());
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
    ok = true;
  }
};

const database& shared() {
  static const database d;
  return d;
}

// sheetsOf checks once that every table gave its column names and at least the rows the peer prints.
bool complete(const std::vector<vasp::docSheet>& sheets) {
  if (sheets.size() != size_t(tables)) return false;
  for (auto& s : sheets)
    if (s.rows.size() < size_t(shown) + 1) return false;
  return true;
}

// The file's bytes are in memory already, as the store hands them to the reader.
void sqliteSheets(benchmark::State& state) {
  auto& d = shared();
  if (!d.ok || !complete(vasp::sqliteSheets(d.bytes))) state.SkipWithError("the sheets are not all there");
  size_t rows = 0;
  for (auto _ : state) {
    auto sheets = vasp::sqliteSheets(d.bytes);
    rows = 0;
    for (auto& s : sheets) rows += s.rows.size();
    benchmark::DoNotOptimize(sheets.data());
  }
  state.counters["rows"] = double(rows);
  state.counters["file_mb"] = double(d.bytes.size()) / 1e6;
}

// The same, with reading the file and writing the sheets as the JSON the sheet read answers.
void sqliteSheetsFileToJSON(benchmark::State& state) {
  auto& d = shared();
  size_t bytes = 0;
  for (auto _ : state) {
    std::ifstream in(d.path, std::ios::binary);
    std::string data(std::filesystem::file_size(d.path), '\0');
    in.read(data.data(), std::streamsize(data.size()));
    std::string json = vasp::toJSON(vasp::sqliteSheets(data));
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["json_bytes"] = double(bytes);
}

// The peer: sqlite3 started on the file, printing the first 5,000 rows of each table as CSV.
void sqlite3Csv(benchmark::State& state) {
  auto& d = shared();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = vasp::run("sqlite3", {"-csv", d.path, d.query});
    if (!out) {
      state.SkipWithError(out.error().text().c_str());
      break;
    }
    bytes = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["csv_bytes"] = double(bytes);
}

// The child's time is not this process's CPU time, so all three are timed by the clock.
BENCHMARK(sqliteSheets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sqliteSheetsFileToJSON)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sqlite3Csv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vasp::runBenches(argc, argv, [](auto& t) {
    if (t.contains("sqliteSheets"))
      std::printf("sqliteSheets: %.2f ms (goal < 30 ms)\n", t["sqliteSheets"].real * 1e3);
    if (t.contains("sqlite3Csv"))
      for (auto name : {"sqliteSheets", "sqliteSheetsFileToJSON"})
        if (t.contains(name)) std::printf("%s / sqlite3Csv: %.2f real\n", name, t[name].real / t["sqlite3Csv"].real);
  });
}
