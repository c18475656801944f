// Fuzzes the database reader: any bytes read without fault or a read outside them, and what comes back is
// bounded by the input (the reading never spends more cell bytes than the file holds).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "outline/sqlite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t textBytes = 0, rows = 0;
  for (auto& sheet : vasp::sqliteSheets(bytes)) {
    rows += sheet.rows.size();
    for (auto& row : sheet.rows)
      for (auto& cell : row) textBytes += cell.size();
  }
  // The reading spends no more cell bytes than the file holds, and each byte spent gives at most a few
  // characters (one header byte of serial type 10 reads as "0 bytes"; a row id fills a whole number).
  if (rows && size < 100) {
    std::fprintf(stderr, "invariant broken: rows from %zu bytes, shorter than a database header\n", size);
    std::abort();
  }
  if (textBytes > 32 * size) {
    std::fprintf(stderr, "invariant broken: %zu bytes of text from %zu bytes of input\n", textBytes, size);
    std::abort();
  }
  // The helpers on their own, over the same bytes as a record and as a table definition.
  vasp::sqliteRecord(bytes, 1);
  vasp::sqliteRecord(bytes, 3);
  vasp::sqliteColumns(bytes);
  return 0;
}
