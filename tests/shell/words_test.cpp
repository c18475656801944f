// Quoting for the Windows start-up steps, checked everywhere.
#include <gtest/gtest.h>

#include "shell/words.h"

namespace vasp {

TEST(commandArg, quotesAsTheRuntimeReadsItBack) {
  struct { std::string_view in, want; } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"URL Protocol", "\"URL Protocol\""},
      {"C:\\Program Files\\vasp\\", "\"C:\\Program Files\\vasp\\\\\""},
      {"\"C:\\a b\\vasp.exe\" \"%1\"", "\"\\\"C:\\a b\\vasp.exe\\\" \\\"%1\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"C:\\no\\spaces", "C:\\no\\spaces"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(commandArg(c.in), c.want);
  }
}

TEST(psQuote, doublesSingleQuotes) {
  EXPECT_EQ(psQuote("C:\\Users\\o'brien\\vasp.lnk"), "'C:\\Users\\o''brien\\vasp.lnk'");
  EXPECT_EQ(psQuote(""), "''");
}

TEST(sameFolder, ignoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(sameFolder("C:\\Users\\A\\AppData\\Local\\Programs\\vasp", "c:\\users\\a\\appdata\\local\\programs\\VASP"));
  EXPECT_FALSE(sameFolder("C:\\x\\vasp", "C:\\x\\vasp\\"));
  EXPECT_FALSE(sameFolder("C:\\Ä", "C:\\ä"));  // only ASCII letters fold
}

TEST(openCommand, namesTheExecutableWithTheLinkArgument) {
  EXPECT_EQ(openCommand("C:\\Users\\a b\\vasp.exe"), "\"C:\\Users\\a b\\vasp.exe\" \"%1\"");
}

}  // namespace vasp
