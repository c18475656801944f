// The database reader: the ordinary tables of an SQLite file as sheets, read straight from the file's bytes
// (header, table b-tree pages, cells, records, overflow pages), at most about maxRows rows per table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outline/sheet.h"

namespace vasp {

// sqliteSheets gives one sheet per ordinary table in schema order: the column names (when the table's
// CREATE statement gives any), then the table's rows in row id order, at most about sqliteMaxRows of
// them. Empty when data is no usable database; a damaged file gives what could be read. It takes any
// bytes and never reads outside them.
std::vector<docSheet> sqliteSheets(std::string_view data);

// A table walk stops going into further pages once it holds more than this many rows.
inline constexpr size_t sqliteMaxRows = 5000;

// sqliteFile is a database being read: its bytes and layout, and what the reading may still spend.
// A sound file never holds more cell bytes or b-tree pages than its own size allows, so a damaged one
// whose pages or cells are shared cannot make the reading repeat itself without end.
struct sqliteFile {
  std::string_view data;
  size_t pageSize = 0;  // bytes per page
  size_t usable = 0;    // bytes of a page that hold b-tree content: the page size less the reserved space
  int encoding = 1;     // of texts: 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE
  size_t pages = 0;       // pages the data holds, a last partial one included
  size_t bytesLeft = 0;   // cell bytes the reading may still take
  size_t visitsLeft = 0;  // b-tree pages the reading may still visit

  // fits checks that n bytes at offset lie inside the data.
  bool fits(uint64_t offset, uint64_t n) const { return offset <= data.size() && n <= data.size() - offset; }
};

// sqliteOpen reads the database header; nothing when the data is shorter than 100 bytes, does not start
// with "SQLite format 3", or its usable page size is below 512.
std::optional<sqliteFile> sqliteOpen(std::string_view data);

// sqliteWalk appends the rows of the table b-tree rooted at page to rows, depth first in key order. It
// visits no page twice, and enters no further page once it has appended more than sqliteMaxRows rows.
// When rowidColumn is given, a row whose value there is empty gets its row id there. Index pages give
// nothing, so a table without row ids gives no rows.
void sqliteWalk(sqliteFile& file, int64_t page, std::optional<size_t> rowidColumn,
                std::vector<std::vector<std::string>>& rows);

// sqlitePayload gives the payload of a table leaf cell whose payload of length bytes starts at offset at:
// a view into the data when it is all on its page, else gathered into spill from its overflow pages.
// Nothing when the part stored on the page lies outside the data; a shorter payload when an overflow page
// does or the chain ends early.
std::optional<std::string_view> sqlitePayload(const sqliteFile& file, size_t at, uint64_t length,
                                              std::string& spill);

// sqliteRecord decodes a record into one cell text per column; no cells when the payload is shorter than
// the record's header says. Values cut short by the payload's end are read as far as they go.
std::vector<std::string> sqliteRecord(std::string_view payload, int encoding = 1);

// sqliteText gives the text of one value of serial type type held in bytes: "" for NULL, decimal numbers,
// the shortest exact form of a real ("0.5", "1e+21"), the text itself, or "N bytes" for a blob. A number
// with fewer bytes than its type needs gives "". This cannot fail.
std::string sqliteText(uint64_t type, std::string_view bytes, int encoding = 1);

// sqliteColumnList is what a CREATE TABLE statement tells: the column names in order, and which column is
// an alias of the row id (its values are stored as NULL and are the row id).
struct sqliteColumnList {
  std::vector<std::string> names;
  std::optional<size_t> rowid;
};

// sqliteColumns reads the column names from a CREATE TABLE statement; none when it has no parenthesised
// part. Table constraints (PRIMARY KEY (...), UNIQUE, CHECK, FOREIGN KEY, CONSTRAINT) are not columns.
sqliteColumnList sqliteColumns(std::string_view sql);

}  // namespace vasp
