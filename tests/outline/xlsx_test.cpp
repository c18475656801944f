// The workbook reader: sheets in workbook order, shared and inline strings, cell columns from references,
// missing parts, and workbooks it cannot read.
#include "outline/xlsx.h"

#include <gtest/gtest.h>

#include "tests/outline/zipped.h"

namespace vasp {
namespace {

constexpr std::string_view ns =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

std::string sheetXml(std::string_view rows) {
  return "<worksheet " + std::string(ns) + "><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

// book zips a workbook with the given sheets (name, relationship id), relationships (id, target) and
// further parts.
std::string book(const std::vector<std::pair<std::string, std::string>>& sheets,
                 const std::vector<std::pair<std::string, std::string>>& rels,
                 std::vector<std::pair<std::string, std::string>> parts) {
  std::string wb = "<workbook " + std::string(ns) + "><sheets>";
  int n = 1;
  for (auto& [name, id] : sheets)
    wb += R"(<sheet name=")" + name + R"(" sheetId=")" + std::to_string(n++) + R"(" r:id=")" + id + R"("/>)";
  wb += "</sheets></workbook>";
  std::string rx = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (auto& [id, target] : rels) rx += R"(<Relationship Id=")" + id + R"(" Type="worksheet" Target=")" + target + R"("/>)";
  rx += "</Relationships>";
  parts.insert(parts.begin(), {{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rx}});
  return zipped(parts);
}

TEST(xlsxSheets, readsSheetsInWorkbookOrder) {
  std::string strings =
      "<sst " + std::string(ns) + R"(><si><t>apple</t></si>)"
      R"(<si><r><rPr><b/></rPr><t>rich</t></r><r><t xml:space="preserve"> text</t></r></si></sst>)";
  std::string first = sheetXml(
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2.5</v></c><c r="C1" t="b"><v>1</v></c></row>)"
      // Rows missing from the file do not appear; a lone C cell is padded; formulas give their cached value.
      R"(<row r="4"><c r="C4" t="s"><v>1</v></c></row>)"
      R"(<row r="5"><c r="A5"><f>SUM(B1:B1)</f><v>2.5</v></c><c r="B5" t="inlineStr"><is><t>inline</t></is></c></row>)"
      // A shared-string number beyond the table, or not a number, stays as written.
      R"(<row r="6"><c r="A6" t="s"><v>9</v></c><c r="B6" t="s"><v>x</v></c><c r="AA6"><v>wide</v></c></row>)");
  std::string second = sheetXml(R"(<row><c r="B2" t="str"><v>two</v></c></row>)");
  auto data = book({{"Totals", "rId3"}, {"Gone", "rId9"}, {"Notes", "rId1"}, {"Lost", "rId2"}},
                   {{"rId1", "/xl/worksheets/sheet2.xml"}, {"rId2", "worksheets/missing.xml"},
                    {"rId3", "worksheets/sheet1.xml"}},
                   {{"xl/sharedStrings.xml", strings},
                    {"xl/worksheets/sheet1.xml", first},
                    {"xl/worksheets/sheet2.xml", second}});
  std::string pads;
  for (int i = 0; i < 24; i++) pads += R"(,"")";
  EXPECT_EQ(toJSON(xlsxSheets(data)),
            R"([{"name":"Totals","rows":[["apple","2.5","1"],["","","rich text"],["2.5","inline"],["9","x")" +
                pads + R"(,"wide"]]},{"name":"Gone","rows":[]},{"name":"Notes","rows":[["","two"]]},)"
                R"({"name":"Lost","rows":[]}])"
                "\n");
}

TEST(xlsxRows, placesCellsByReference) {
  struct {
    std::string_view rows, want;
  } cases[] = {
      {R"(<row><c r="C1"><v>v</v></c></row>)", R"([["","","v"]])"},
      // A cell without a reference follows the one before it.
      {R"(<row><c><v>a</v></c><c><v>b</v></c><c r="D1"><v>d</v></c><c><v>e</v></c></row>)",
       R"([["a","b","","d","e"]])"},
      // Cells out of order land at their own columns.
      {R"(<row><c r="B1"><v>b</v></c><c r="A1"><v>a</v></c></row>)", R"([["a","b"]])"},
      // A column beyond XFD drops its cell; XFD itself is the last column.
      {R"(<row><c r="XFE1"><v>x</v></c><c r="A1"><v>a</v></c></row>)", R"([["a"]])"},
      {R"(<row/><row></row>)", R"([[],[]])"},
      // Cells outside a row and text outside <v> or <t> are not values.
      {R"(<c r="A1"><v>stray</v></c><row><c r="A2"><f>1+1</f></c></row>)", R"([[""]])"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.rows);
    auto data = zipped({{"xl/worksheets/s.xml", sheetXml(c.rows)}});
    EXPECT_EQ(toJSON(xlsxRows(data, "xl/worksheets/s.xml", {})), std::string(c.want) + "\n");
  }
  auto data = zipped({{"s.xml", sheetXml(R"(<row><c r="XFD1"><v>last</v></c></row>)")}});
  auto rows = xlsxRows(data, "s.xml", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 16384u);
  EXPECT_EQ(rows[0].back(), "last");
}

TEST(xlsxRows, stopsAtItsCellLimitKeepingTheRowInProgress) {
  auto data = zipped({{"s.xml", sheetXml(R"(<row><c><v>1</v></c></row><row><c><v>2</v></c><c r="E2"><v>5</v></c></row>)"
                                         R"(<row><c><v>3</v></c></row>)")}});
  // The first row takes two (the row and its cell), the second row's first cell one; its E cell would need four.
  EXPECT_EQ(toJSON(xlsxRows(data, "s.xml", {}, 4)), "[[\"1\"],[\"2\"]]\n");
  EXPECT_EQ(toJSON(xlsxRows(data, "s.xml", {}, 100)), "[[\"1\"],[\"2\",\"\",\"\",\"\",\"5\"],[\"3\"]]\n");
}

TEST(xlsxSheets, isEmptyForWhatIsNoWorkbook) {
  auto whole = book({{"S", "rId1"}}, {{"rId1", "worksheets/s.xml"}},
                    {{"xl/worksheets/s.xml", sheetXml(R"(<row><c r="A1"><v>1</v></c></row>)")}});
  std::string cases[] = {"", "PK\x03\x04 not really", zipped({{"word/document.xml", "<w:document/>"}})};
  for (auto& c : cases) EXPECT_TRUE(xlsxSheets(c).empty());
  EXPECT_EQ(toJSON(xlsxSheets(whole)), R"([{"name":"S","rows":[["1"]]}])" "\n");
  for (size_t n = 0; n < whole.size(); n += 5) {
    auto sheets = xlsxSheets(std::string_view(whole).substr(0, n));
    EXPECT_LE(sheets.size(), 1u);
  }
}

}  // namespace
}  // namespace vasp
