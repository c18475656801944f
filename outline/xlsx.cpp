// Worksheets of an Excel workbook, from its workbook, relationships, shared strings and sheet parts.
#include "outline/xlsx.h"

#include <charconv>
#include <optional>

#include "base/xml_tokens.h"

namespace vasp {

namespace {

// The widest sheet a workbook may have (columns A to XFD); a reference beyond it drops its cell.
constexpr size_t maxColumns = 16384;

std::string_view attrOf(std::span<const xmlAttr> attrs, std::string_view name) {
  for (auto& a : attrs)
    if (a.name == name) return a.value;
  return {};
}

// readPart streams one part into sink; false when the part is absent.
bool readPart(std::string_view data, std::string_view name, xmlSink& sink) {
  auto part = zipPart(data, name);
  if (!part) return false;
  xmlTokens(*part, sink);
  return true;
}

struct sharedStrings : xmlSink {
  std::vector<std::string> list;
  std::string cur;
  bool inItem = false;
  int runs = 0;

  void start(std::string_view name, std::span<const xmlAttr>) override {
    if (name == "si") {
      cur.clear();
      inItem = true;
    } else if (name == "t" && inItem) {
      runs++;
    }
  }
  void text(std::string_view d) override {
    if (runs > 0) cur += d;
  }
  void end(std::string_view name) override {
    if (name == "t" && runs > 0) {
      runs--;
    } else if (name == "si" && inItem) {
      list.push_back(std::move(cur));
      cur.clear();
      inItem = false;
      runs = 0;
    }
  }
};

struct relationships : xmlSink {
  std::map<std::string, std::string> parts;

  void start(std::string_view name, std::span<const xmlAttr> attrs) override {
    if (name != "Relationship") return;
    std::string_view target = attrOf(attrs, "Target");
    if (target.starts_with("/xl/")) target.remove_prefix(4);
    parts.emplace(std::string(attrOf(attrs, "Id")), "xl/" + std::string(target));
  }
  void text(std::string_view) override {}
  void end(std::string_view) override {}
};

struct workbook : xmlSink {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id

  void start(std::string_view name, std::span<const xmlAttr> attrs) override {
    if (name == "sheet") sheets.emplace_back(attrOf(attrs, "name"), attrOf(attrs, "id"));
  }
  void text(std::string_view) override {}
  void end(std::string_view) override {}
};

// columnOf reads the column of a cell reference from its leading capital letters ("C7" is 2, "AA1" is
// 26); nothing when there are none, and maxColumns when the column lies beyond the widest sheet.
std::optional<size_t> columnOf(std::string_view ref) {
  size_t col = 0, i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; i++) {
    col = col * 26 + size_t(ref[i] - 'A' + 1);
    if (col > maxColumns) return maxColumns;
  }
  if (i == 0) return std::nullopt;
  return col - 1;
}

// worksheet builds rows from one sheet part's tokens. Each row and each cell, padding included, takes one
// from cellsLeft; when they run out the row in progress is kept and the rest of the part is ignored.
struct worksheet : xmlSink {
  const std::vector<std::string>& strings;
  size_t cellsLeft;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  bool inRow = false, inCell = false, full = false;
  size_t col = 0, nextCol = 0;
  std::string type, value;
  int values = 0;  // open <v> and <t> elements inside the cell

  worksheet(const std::vector<std::string>& s, size_t maxCells) : strings(s), cellsLeft(maxCells) {}

  void start(std::string_view name, std::span<const xmlAttr> attrs) override {
    if (full) return;
    if (name == "row") {
      row.clear();
      inRow = true;
      nextCol = 0;
    } else if (name == "c" && inRow) {
      inCell = true;
      values = 0;
      value.clear();
      type = attrOf(attrs, "t");
      // A cell without a reference follows the one before it in its row, which is what the format means
      // by leaving the reference out.
      col = columnOf(attrOf(attrs, "r")).value_or(nextCol);
    } else if ((name == "v" || name == "t") && inCell) {
      values++;
    }
  }

  void text(std::string_view d) override {
    if (values > 0 && !full) value += d;
  }

  void end(std::string_view name) override {
    if (full) return;
    if ((name == "v" || name == "t") && values > 0) {
      values--;
    } else if (name == "c" && inCell) {
      inCell = false;
      values = 0;
      if (col < maxColumns) place();
    } else if (name == "row" && inRow) {
      inRow = false;
      if (take(1)) rows.push_back(std::move(row));
      row.clear();
    }
  }

  void place() {
    if (type == "s") {
      size_t i = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), i);
      if (!value.empty() && ec == std::errc() && end == value.data() + value.size() && i < strings.size())
        value = strings[i];
    }
    if (col >= row.size()) {
      if (!take(col + 1 - row.size())) return;
      row.resize(col + 1);
    }
    row[col] = std::move(value);
    value.clear();
    nextCol = col + 1;
  }

  // take counts n more cells against the limit; when they do not fit, the row in progress is kept as it
  // is and reading ends.
  bool take(size_t n) {
    if (n <= cellsLeft) {
      cellsLeft -= n;
      return true;
    }
    cellsLeft = 0;
    full = true;
    if (inRow) rows.push_back(std::move(row));
    return false;
  }
};

}  // namespace

std::vector<std::string> xlsxStrings(std::string_view data) {
  sharedStrings s;
  readPart(data, "xl/sharedStrings.xml", s);
  return std::move(s.list);
}

std::map<std::string, std::string> xlsxRels(std::string_view data) {
  relationships r;
  readPart(data, "xl/_rels/workbook.xml.rels", r);
  return std::move(r.parts);
}

std::vector<std::vector<std::string>> xlsxRows(std::string_view data, std::string_view part,
                                               const std::vector<std::string>& strings, size_t maxCells) {
  worksheet w(strings, maxCells);
  readPart(data, part, w);
  return std::move(w.rows);
}

std::vector<docSheet> xlsxSheets(std::string_view data) {
  workbook book;
  if (!readPart(data, "xl/workbook.xml", book)) return {};
  auto strings = xlsxStrings(data);
  auto rels = xlsxRels(data);
  std::vector<docSheet> out;
  size_t cellsLeft = xlsxMaxCells;
  for (auto& [name, id] : book.sheets) {
    docSheet s{name, {}};
    if (auto it = rels.find(id); it != rels.end() && cellsLeft) {
      s.rows = xlsxRows(data, it->second, strings, cellsLeft);
      for (auto& r : s.rows) cellsLeft -= std::min(cellsLeft, r.size() + 1);
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vasp

