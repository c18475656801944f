// The workbook reader: an .xlsx file's worksheets as sheets of cell texts, streamed from each worksheet's
// XML without building a document tree.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "outline/sheet.h"

namespace vasp {

// xlsxMaxCells caps the cells, padding included, that one workbook's sheets hold together, so that a few
// kilobytes of compressed XML cannot ask for gigabytes of empty cells; reading stops there.
inline constexpr size_t xlsxMaxCells = size_t(1) << 22;

// xlsxSheets gives one sheet per worksheet in workbook order; a sheet whose part is missing has no rows.
// Empty when data is no ZIP archive or has no xl/workbook.xml. It takes any bytes.
std::vector<docSheet> xlsxSheets(std::string_view data);

// xlsxStrings gives the shared strings of xl/sharedStrings.xml by number, each the text of all its runs;
// none when the part is absent.
std::vector<std::string> xlsxStrings(std::string_view data);

// xlsxRels maps each relationship id of xl/_rels/workbook.xml.rels to the part it targets ("xl/...").
std::map<std::string, std::string> xlsxRels(std::string_view data);

// xlsxRows reads the rows of one worksheet part: the rows the file holds, in order (missing empty rows
// do not appear), each cell at the column of its reference. Shared-string cells take their string. At
// most maxCells cells are read; none when the part is missing.
std::vector<std::vector<std::string>> xlsxRows(std::string_view data, std::string_view part,
                                               const std::vector<std::string>& strings,
                                               size_t maxCells = xlsxMaxCells);

}  // namespace vasp
