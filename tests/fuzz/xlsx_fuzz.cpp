// Fuzzes the workbook reader: any bytes read without fault, and never more cells than the workbook limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "outline/xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t cells = 0;
  for (auto& sheet : vasp::xlsxSheets(std::string_view(reinterpret_cast<const char*>(data), size)))
    for (auto& row : sheet.rows) cells += row.size() + 1;
  if (cells > vasp::xlsxMaxCells) {
    std::fprintf(stderr, "invariant broken: %zu cells over the limit of %zu\n", cells, vasp::xlsxMaxCells);
    std::abort();
  }
  return 0;
}
