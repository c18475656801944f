// Table files as sheets.
#include "store/tree_sheets.h"

#include "outline/sqlite.h"
#include "outline/xlsx.h"
#include "store/json_reply.h"
#include "store/row_order.h"

namespace vasp {

std::string sheetExt(std::string_view path) {
  auto name = path.substr(path.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  auto ext = lowerName(name.substr(dot));
  if (ext == ".db" || ext == ".sqlite" || ext == ".sqlite3" || ext == ".xlsx") return ext;
  return "";
}

bool treeSheets(response& w, request& r, store& s, std::string_view path) {
  if (!wantsJSON(r) || sheetExt(path).empty()) return false;
  auto data = s.read(path);
  if (!data) return false;
  // The content decides, not the name: a ".db" may be a workbook and an ".xlsx" a database.
  auto sheets = data->starts_with("SQLite format 3") ? sqliteSheets(*data) : xlsxSheets(*data);
  writeJSON(w, sheets);
  return true;
}

}  // namespace vasp
