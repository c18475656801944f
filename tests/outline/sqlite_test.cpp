// The database reader against files made by the real sqlite3 program: values of every storage kind, row ids,
// overflow pages, reserved space, deep trees and the row cap, then damaged and foreign files.
#include "outline/sqlite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/process.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;
using rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh directory from mkdtemp, and TearDown removes it with everything inside.
class sqliteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sqlite_test_XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the template's own buffer is passed.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // make runs sql in sqlite3 over a new database file and gives the file's path.
  std::string make(const std::string& name, const std::string& sql, std::vector<std::string> args = {}) {
    std::string path = (dir_ / name).string();
    // The database path goes last, so extra arguments such as "-cmd" come before it. The SQL is
    // fed to sqlite3 on its standard input.
    args.push_back(path);
    runOptions o;
    o.input = sql;
    auto r = run("sqlite3", args, o);
    // EXPECT rather than ASSERT, because this helper returns a path: a failed run is reported, and
    // the later reads of the file then fail.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return path;
  }

  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // expectSame compares rows with what `sqlite3 -json` prints for query: texts and integers exactly, reals
  // by value, NULL as "".
  static void expectSame(const std::string& path, const std::string& query, const rows& got) {
    auto out = run("sqlite3", {"-json", path, query});
    ASSERT_TRUE(out.has_value()) << out.error().text();
    boost::json::array want;
    // When the query prints nothing, want stays an empty array, so got must have no rows.
    if (!out->empty()) {
      auto v = parseJSON(*out);
      ASSERT_TRUE(v.has_value());
      want = v->as_array();
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      auto& obj = want[i].as_object();
      ASSERT_EQ(got[i].size(), obj.size()) << "row " << i;
      size_t j = 0;
      // The columns are matched by position, relying on boost::json::object keeping keys in the
      // order sqlite3 printed them.
      for (auto& [k, v] : obj) {
        SCOPED_TRACE("row " + std::to_string(i) + " column " + std::string(k));
        const std::string& cell = got[i][j++];
        // A real is parsed back with strtod and compared within a few units in the last place.
        // Text formatting therefore does not matter here.
        if (v.is_double()) EXPECT_DOUBLE_EQ(std::strtod(cell.c_str(), nullptr), v.as_double()) << cell;
        else if (v.is_int64()) EXPECT_EQ(cell, std::to_string(v.as_int64()));
        else if (v.is_uint64()) EXPECT_EQ(cell, std::to_string(v.as_uint64()));
        else if (v.is_string()) EXPECT_EQ(cell, std::string(v.as_string()));
        else EXPECT_EQ(cell, "") << "null";
      }
    }
  }

  static const docSheet* find(const std::vector<docSheet>& sheets, std::string_view name) {
    for (auto& s : sheets)
      if (s.name == name) return &s;
    ADD_FAILURE() << "no sheet " << name;
    return nullptr;
  }

  // body drops the first row, which holds the column names. A missing sheet or one with no rows
  // gives no rows.
  static rows body(const docSheet* s) { return s && !s->rows.empty() ? rows(s->rows.begin() + 1, s->rows.end()) : rows{}; }

  fs::path dir_;
};

// The integers sit at the edges of the 1, 2, 3, 4, 6 and 8 byte forms SQLite stores, and 0 and 1
// have forms of their own. Reals, NULL, UTF-8 text, an empty string and explicit row ids 100 and
// -5 are mixed in.
TEST_F(sqliteFiles, readsEveryKindOfValueAsSqlite3Does) {
  auto path = make("values.db", R"(
    CREATE TABLE vals (id INTEGER PRIMARY KEY, v, note TEXT);
    INSERT INTO vals (v) VALUES (0), (1), (2), (-1), (127), (-128), (128), (-32768), (32768), (8388607), (-8388609),
      (2147483647), (-2147483649), (140737488355327), (-140737488355329), (9223372036854775807),
      (-9223372036854775808), (0.5), (1e21), (1e-7), (-2.5), (3.141592653589793), (NULL), ('text é ✓'), ('');
    INSERT INTO vals (id, v, note) VALUES (100, 'later', 'n'), (-5, 'negative id', NULL);
  )");
  auto sheets = sqliteSheets(bytes(path));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].rows[0], (std::vector<std::string>{"id", "v", "note"}));
  // Ordering by rowid puts -5 first, matching the order in which the reader is expected to walk
  // the table.
  expectSame(path, "SELECT * FROM vals ORDER BY rowid", body(&sheets[0]));
}

// The expected strings show the formatting. 1e20 prints in full, while 1e21 switches to "1e+21".
// Small values print as "1e-07" and "-1e-05", but 0.0001 stays plain. 1.0/3 keeps 16 digits.
// Blobs, empty ones included, become their byte count.
TEST_F(sqliteFiles, writesRealsAndBlobsAsText) {
  auto path = make("kinds.db", R"(
    CREATE TABLE k (v);
    INSERT INTO k VALUES (0.5), (1e21), (1e20), (1e-7), (0.0001), (-0.00001), (0.1), (1.0/3), (123.456),
      (x''), (x'00010203040506070809'), (zeroblob(5000)), (1), (-1);
  )");
  auto sheets = sqliteSheets(bytes(path));
  ASSERT_EQ(sheets.size(), 1u);
  rows want = {{"v"}, {"0.5"}, {"1e+21"}, {"100000000000000000000"}, {"1e-07"}, {"0.0001"}, {"-1e-05"}, {"0.1"},
               {"0.3333333333333333"}, {"123.456"}, {"0 bytes"}, {"10 bytes"}, {"5000 bytes"}, {"1"}, {"-1"}};
  EXPECT_EQ(sheets[0].rows, want);
}

// Only ordinary tables appear: the index, the view and the sqlite_sequence table that
// AUTOINCREMENT makes are absent. The WITHOUT ROWID table gives only its header. INTEGER PRIMARY
// KEY columns, declared inline or as PRIMARY KEY (seq), show the row id. Quoted table and column
// names come back unquoted.
TEST_F(sqliteFiles, listsOrdinaryTablesWithRowIdsFilledIn) {
  auto path = make("schema.db", R"(
    CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);
    INSERT INTO t (name) VALUES ('a'), ('b');
    CREATE TABLE counted (n INTEGER PRIMARY KEY AUTOINCREMENT, x);
    INSERT INTO counted (x) VALUES ('one');
    CREATE TABLE keyed (k TEXT PRIMARY KEY, v) WITHOUT ROWID;
    INSERT INTO keyed VALUES ('a', 1), ('b', 2);
    CREATE INDEX t_name ON t (name);
    CREATE VIEW tv AS SELECT * FROM t;
    CREATE TABLE "odd ""name""" ("first name" TEXT, [last, name] TEXT DEFAULT 'x, (y', `n` DECIMAL(10, 2),
      seq INTEGER, PRIMARY KEY (seq), UNIQUE ("first name"), CHECK (n > 0));
    INSERT INTO "odd ""name""" VALUES ('Ada', 'Lovelace', 1.5, NULL);
    CREATE TABLE copied AS SELECT name, id FROM t;
  )");
  EXPECT_EQ(toJSON(sqliteSheets(bytes(path))),
            R"([{"name":"t","rows":[["id","name"],["1","a"],["2","b"]]},)"
            R"({"name":"counted","rows":[["n","x"],["1","one"]]},)"
            R"({"name":"keyed","rows":[["k","v"]]},)"
            R"({"name":"odd \"name\"","rows":[["first name","last, name","n","seq"],["Ada","Lovelace","1.5","1"]]},)"
            R"({"name":"copied","rows":[["name","id"],["a","1"],["b","2"]]}])"
            "\n");
}

// Every length is stored under each layout. The usable part of a page, the page size less its
// reserved tail, changes how much of a record stays on its leaf and how the rest is spread over
// overflow pages.
TEST_F(sqliteFiles, followsOverflowPagesWithAnyUsableSize) {
  struct {
    int pageSize, reserved;
  } layouts[] = {{4096, 0}, {4096, 8}, {512, 0}, {1024, 32}, {65536, 0}};
  std::vector<size_t> lengths = {1, 400, 476, 477, 1000, 4061, 4062, 10000, 70000, 200000};
  for (auto& l : layouts) {
    SCOPED_TRACE("page size " + std::to_string(l.pageSize) + ", reserved " + std::to_string(l.reserved));
    std::string sql = "PRAGMA page_size=" + std::to_string(l.pageSize) + "; CREATE TABLE long (n, s);\n";
    std::vector<std::string> texts;
    for (size_t len : lengths) {
      std::string t(len, ' ');
      // The text is letters only, so it needs no quoting in SQL. It also differs from one length
      // to the next.
      for (size_t i = 0; i < len; i++) t[i] = char('a' + (i * 7 + len) % 26);
      texts.push_back(t);
      sql += "INSERT INTO long VALUES (" + std::to_string(len) + ", '" + t + "');\n";
    }
    std::vector<std::string> args;
    // The reserved tail is set with sqlite3's .filectrl through -cmd, before the script runs.
    if (l.reserved) args = {"-cmd", ".filectrl reserve_bytes " + std::to_string(l.reserved)};
    auto data = bytes(make("long" + std::to_string(l.pageSize) + "_" + std::to_string(l.reserved) + ".db", sql, args));
    // Byte 20 of the file header holds the reserved bytes per page. This checks that the requested
    // layout took effect.
    ASSERT_EQ((unsigned char)data[20], l.reserved);
    auto sheets = sqliteSheets(data);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].rows.size(), lengths.size() + 1);
    for (size_t i = 0; i < lengths.size(); i++) {
      EXPECT_EQ(sheets[0].rows[i + 1][0], std::to_string(lengths[i]));
      // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print texts of up to
      // 200,000 bytes.
      EXPECT_TRUE(sheets[0].rows[i + 1][1] == texts[i]) << "text of " << lengths[i] << " bytes differs";
    }
  }
}

// Rows of the kinds the deep-tree tests use: each about 100 bytes, so small pages hold few.
std::string filler(const std::string& table, int count) {
  // A recursive CTE counts from 1 to count. The label is "row N" padded with 80 copies of 'x', and
  // the score is i * 0.25.
  return "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, label TEXT, score REAL);\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ")"
         " INSERT INTO " + table + " SELECT i, printf('row %d %.80c', i, 'x'), i * 0.25 FROM n;\n";
}

TEST_F(sqliteFiles, walksDeepTreesAndStopsAfterAboutFiveThousandRows) {
  // Small 512-byte pages hold only a few rows each, so both tables grow interior levels.
  auto path = make("deep.db", "PRAGMA page_size=512;\n" + filler("mid", 3000) + filler("big", 20000));
  auto sheets = sqliteSheets(bytes(path));
  ASSERT_EQ(sheets.size(), 2u);
  // 3000 rows of 100 bytes in 512-byte pages need two levels of interior pages; all are read.
  expectSame(path, "SELECT * FROM mid ORDER BY rowid", body(&sheets[0]));
  // The big table stops at the end of the leaf page that took it past the cap, in row id order.
  rows big = body(&sheets[1]);
  // The cap is passed, but by fewer than 10 rows: the reader finishes the leaf page it is on, then
  // stops.
  EXPECT_GT(big.size(), sqliteMaxRows);
  EXPECT_LT(big.size(), sqliteMaxRows + 10);
  // LIMIT checks that the rows read are exactly the lowest row ids, in order.
  expectSame(path, "SELECT * FROM big ORDER BY rowid LIMIT " + std::to_string(big.size()), big);
}

// Both UTF-16 byte orders must give the same UTF-8 table name and texts. The integer 42 comes back
// as "42" because the column has TEXT affinity.
TEST_F(sqliteFiles, decodesUtf16Databases) {
  for (std::string enc : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(enc);
    auto path = make(enc + ".db", "PRAGMA encoding='" + enc + "'; CREATE TABLE wörds (w TEXT);"
                                  "INSERT INTO wörds VALUES ('héllo'), ('𝄞 clef'), (42);");
    EXPECT_EQ(toJSON(sqliteSheets(bytes(path))), R"([{"name":"wörds","rows":[["w"],["héllo"],["𝄞 clef"],["42"]]}])" "\n");
  }
}

// Each damaged copy changes one thing from a file that reads fine. Together with an empty input, a
// copy shorter than the 100-byte header, and the magic text followed by zeros, all must give no
// sheets.
TEST_F(sqliteFiles, givesNothingForWhatIsNoUsableDatabase) {
  auto data = bytes(make("plain.db", "PRAGMA page_size=512; CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
  ASSERT_EQ(sqliteSheets(data).size(), 1u);
  std::string reserved = data, tiny = data, odd = data, wrong = data;
  reserved[20] = 1;  // 511 usable bytes
  // Bytes 16 and 17 hold the page size, and 0 is not a valid value.
  odd[16] = 0, odd[17] = 0;
  // Changing the first byte spoils the header's magic string.
  wrong[0] = 's';
  for (auto& c : {std::string(), data.substr(0, 99), reserved, odd, wrong, std::string("SQLite format 3") + std::string(200, '\0')})
    EXPECT_TRUE(sqliteSheets(c).empty());
}

// pageOf gives the offset of a page in the file.
size_t pageOf(const std::string& data, uint32_t page) {
  // Bytes 16 and 17 hold the page size, big-endian, with 1 meaning 65536. Pages are numbered from
  // 1, so page 1 starts at offset 0.
  size_t size = (unsigned char)data[16] << 8 | (unsigned char)data[17];
  return (page - 1) * (size == 1 ? 65536 : size);
}

void put32(std::string& data, size_t at, uint32_t v) {
  // This writes v big-endian, which is how SQLite stores page numbers.
  for (int i = 0; i < 4; i++) data[at + i] = char(v >> (24 - 8 * i));
}

TEST_F(sqliteFiles, survivesPagesThatPointAtThemselves) {
  auto path = make("cycle.db", "PRAGMA page_size=512;\n" + filler("mid", 3000));
  // sqlite_schema gives the root page number of the table.
  auto root = run("sqlite3", {path, "SELECT rootpage FROM sqlite_schema WHERE name = 'mid'"});
  ASSERT_TRUE(root.has_value());
  uint32_t page = uint32_t(std::stoul(*root));
  std::string data = bytes(path);
  auto full = sqliteSheets(data).at(0).rows;
  size_t head = pageOf(data, page);
  ASSERT_EQ(data[head], 5) << "the root is an interior page";
  // The root's first child becomes the root itself: that branch is skipped, the others still read.
  size_t cell = head + ((unsigned char)data[head + 12] << 8 | (unsigned char)data[head + 13]);
  // An interior page's header is 12 bytes, so bytes 12 and 13 give the offset of the first cell.
  // That cell starts with its 4-byte left child page number, overwritten here with the root's own
  // page.
  put32(data, cell, page);
  auto cut = sqliteSheets(data).at(0).rows;
  ASSERT_GT(cut.size(), 1u);
  ASSERT_LT(cut.size(), full.size());
  EXPECT_EQ(cut[0], full[0]);
  // The rows that remain equal the last rows of the full read, since the skipped first branch held
  // the lowest row ids.
  EXPECT_TRUE(std::equal(cut.begin() + 1, cut.end(), full.end() - long(cut.size() - 1)));
  // A right-most child pointing back at its page ends there too.
  put32(data, head + 8, page);
  // Bytes 8 to 11 of an interior page's header hold the right-most child pointer.
  EXPECT_LT(sqliteSheets(data).at(0).rows.size(), cut.size());
}

TEST_F(sqliteFiles, cutsPayloadsShortWhereTheirOverflowChainLeavesTheFile) {
  std::string text(5000, 'q');
  auto data = bytes(make("chain.db", "PRAGMA page_size=1024; CREATE TABLE t (s); INSERT INTO t VALUES ('" + text + "');"));
  // Page 1 is the schema, page 2 the table's leaf, pages 3 on the overflow chain.
  ASSERT_EQ(sqliteSheets(data).at(0).rows.at(1).at(0), text);
  // Cutting the file to 2 pages plus 100 bytes leaves page 3, where the overflow chain starts,
  // incomplete.
  auto cut = sqliteSheets(data.substr(0, 2 * 1024 + 100)).at(0).rows.at(1).at(0);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), text.size());
  EXPECT_EQ(cut, text.substr(0, cut.size()));
  // The first overflow page leading to a page far past the end keeps that page's part only.
  std::string far = data;
  // An overflow page starts with the 4-byte number of the next page. Pointing it far past the file
  // keeps page 3's 1020 bytes, that is 1024 less the link, and ends the chain there.
  put32(far, pageOf(far, 3), 0x7fffffff);
  EXPECT_EQ(sqliteSheets(far).at(0).rows.at(1).at(0).size(), cut.size() + 1020);
  // An overflow page naming itself ends once the chain is as long as the file.
  std::string loop = data;
  put32(loop, pageOf(loop, 3), 3);
  // A page that names itself must not be read forever. The payload may still come back with more
  // or less text, but never longer than the original.
  EXPECT_LE(sqliteSheets(loop).at(0).rows.at(1).at(0).size(), text.size());
}

TEST_F(sqliteFiles, readsTruncatedAndScrambledFilesWithoutFault) {
  auto data = bytes(make("damaged.db", "PRAGMA page_size=512;\n" + filler("mid", 800) +
                                           "CREATE TABLE long (s); INSERT INTO long VALUES (printf('%.3000c', 'z'));"));
  auto whole = sqliteSheets(data);
  ASSERT_EQ(whole.size(), 2u);
  // Every 37th length from 0 up to the full size is tried. No prefix may give more sheets or more
  // rows than the whole file.
  for (size_t n = 0; n <= data.size(); n += 37) {
    auto sheets = sqliteSheets(data.substr(0, n));
    ASSERT_LE(sheets.size(), 2u);
    for (size_t i = 0; i < sheets.size(); i++) EXPECT_LE(sheets[i].rows.size(), whole[i].rows.size());
  }
  // Random bytes over the pages, never the header: whatever comes back is bounded by the file.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::string bad = data;
    // The first 100 bytes, the file header, are left alone. The generator is seeded, so each run
    // damages the same bytes.
    for (int k = 0; k < 20; k++) bad[100 + rng() % (bad.size() - 100)] = char(rng());
    size_t total = 0;
    for (auto& s : sqliteSheets(bad))
      for (auto& r : s.rows)
        for (auto& c : r) total += c.size();
    // The total text is bounded at 64 times the file size, whatever pointers the damage creates.
    EXPECT_LT(total, 64 * bad.size());
  }
}

// A row id column is reported only for a single INTEGER primary key, declared inline or in a
// one-column table constraint. A TEXT key or a two-column key gives none. Brackets, backticks and
// quotes are removed, with doubled quotes undone. Constraint clauses and empty entries are not
// columns, while quoted keywords are. Without a parenthesised list there are no names, and an
// unclosed quote ends the list.
TEST(sqliteColumns, readsNamesAndTheRowIdColumn) {
  struct {
    std::string_view sql;
    std::vector<std::string> names;
    std::optional<size_t> rowid;
  } cases[] = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", {"id", "name"}, 0},
      {"CREATE TABLE t(a, b integer  primary key)", {"a", "b"}, std::nullopt},
      {"CREATE TABLE t (a TEXT, b Integer Primary Key Autoincrement)", {"a", "b"}, 1},
      {"CREATE TABLE t (x INTEGER, y, PRIMARY KEY (x))", {"x", "y"}, 0},
      {"CREATE TABLE t (x TEXT, y, CONSTRAINT pk PRIMARY KEY (\"x\"))", {"x", "y"}, std::nullopt},
      {"CREATE TABLE t (x INTEGER, y INTEGER, PRIMARY KEY (x, y))", {"x", "y"}, std::nullopt},
      {"CREATE TABLE t ([a b] REAL, `c``d`, 'e', \"f\"\"g\" DEFAULT (1, 2))", {"a b", "c`d", "e", "f\"g"}, std::nullopt},
      {"CREATE TABLE t (p DECIMAL(5, 2), q CHECK (q IN (1, 2)), FOREIGN KEY (q) REFERENCES u(v), UNIQUE(p))",
       {"p", "q"}, std::nullopt},
      {"CREATE TABLE t (\"primary\" TEXT, \"unique\")", {"primary", "unique"}, std::nullopt},
      {"CREATE TABLE t (a,,  b)", {"a", "b"}, std::nullopt},
      {"CREATE VIRTUAL TABLE f USING fts5(title, body)", {"title", "body"}, std::nullopt},
      {"CREATE TABLE t", {}, std::nullopt},
      {"CREATE TABLE t ) a, b (", {}, std::nullopt},
      {"CREATE TABLE t (unclosed \"name, b)", {"unclosed"}, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto got = sqliteColumns(c.sql);
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.rowid, c.rowid);
  }
}

}  // namespace
}  // namespace vasp
