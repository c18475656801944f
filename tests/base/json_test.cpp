// The JSON writer's exact output (escaping, member order, numbers, the closing line feed) and the parser wrapper.
#include "base/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vasp {
namespace {

TEST(jsonQuote, escapesOnlyWhatOurFormEscapes) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain / text", R"("plain / text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"<a href=x>&amp;</a>", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("a\0b\x01\x1f\x7f", 6), R"("a\u0000b\u0001\u001f)" "\x7f\""},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      // multi-byte characters, including U+FFFD itself, stay raw
      {"é € 😀 \ufffd", "\"é € 😀 \ufffd\""},
      // every byte that is not part of well-formed UTF-8 becomes one \ufffd
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},
      {"cut \xc3", R"("cut \ufffd")"},
      {"\xe2\x82" "x", R"("\ufffd\ufffdx")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},        // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},        // a cut-off emoji
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(jsonQuote(c.in), c.want);
  }
}

// Parsing the quoted form must undo every escape and return the input byte for byte.
TEST(jsonQuote, outputParsesBackToTheSameText) {
  std::string in = "<tag> & \"q\" \\ \u2028 \x01 é";
  auto v = parseJSON(jsonQuote(in));
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(std::string_view(v->as_string()), in);
}

struct owner {
  std::string name;
  // A nested record: the writer calls writeJSON for the optional owner when it holds a value.
  void writeJSON(jsonWriter& w) const { w.object().field("name", name).end(); }
};

// Member names are declared out of alphabetical order so that sorting would show.
struct entry {
  std::string zone;
  std::string title;
  long long size = 0;
  bool dir = false;
  double score = 0;
  std::vector<std::string> tags;
  std::optional<owner> by;
  // field always writes its member, while omitEmpty skips an empty string or vector, zero, false
  // or an empty optional, which is why the default entry writes only zone.
  void writeJSON(jsonWriter& w) const {
    w.object()
        .field("zone", zone)
        .omitEmpty("title", title)
        .omitEmpty("size", size)
        .omitEmpty("dir", dir)
        .omitEmpty("score", score)
        .omitEmpty("tags", tags)
        .omitEmpty("by", by)
        .end();
  }
};

TEST(jsonWriter, recordsKeepDeclaredOrderAndLeaveOutEmptyOptionalMembers) {
  entry full{"z", "t", 12, true, 0.5, {"x", "y"}, owner{"ann"}};
  // Members appear in the order writeJSON names them, and the whole value ends with one line feed.
  EXPECT_EQ(toJSON(full),
            R"({"zone":"z","title":"t","size":12,"dir":true,"score":0.5,"tags":["x","y"],"by":{"name":"ann"}})"
            "\n");
  entry empty;
  EXPECT_EQ(toJSON(empty), "{\"zone\":\"\"}\n");  // a member that is not optional stays, even empty
  std::vector<entry> rows{empty, empty};
  // In a vector, each element is written in full, and only the array as a whole ends with a line
  // feed.
  EXPECT_EQ(toJSON(rows), "[{\"zone\":\"\"},{\"zone\":\"\"}]\n");
}

TEST(jsonWriter, mapsWriteMembersInByteOrderOfNames) {
  // Byte order puts "B" (0x42) before "_" (0x5f) before "a" and "aa", and "é" (starting 0xc3)
  // last, whatever order the map type or the insertion used.
  std::string_view want = R"({"B":1,"_":2,"a":3,"aa":4,"é":5})" "\n";
  std::map<std::string, int> ordered{{"aa", 4}, {"é", 5}, {"a", 3}, {"_", 2}, {"B", 1}};
  std::unordered_map<std::string, int> hashed(ordered.begin(), ordered.end());
  boost::json::object dom;
  for (auto k : {"é", "aa", "a", "_", "B"}) dom[k] = ordered[k];
  EXPECT_EQ(toJSON(ordered), want);
  EXPECT_EQ(toJSON(hashed), want);
  EXPECT_EQ(toJSON(dom), want);
}

TEST(jsonWriter, domValuesAreWrittenInOurForm) {
  // Nested objects are sorted too, larger ones than fit the writer's small buffer included, and strings are
  // escaped our way rather than Boost's.
  std::string text = R"({"z":{"y":[1,{"b":null,"a":true}],"x":"<\u2028>"},"m":-0.0)";
  // Keys are appended from kt down to ka, so the sorted output must reverse the input order;
  // twenty of them exceed the writer's small buffer.
  for (int i = 19; i >= 0; i--) text += ",\"k" + std::string(1, char('a' + i)) + "\":" + std::to_string(i);
  text += "}";
  auto v = parseJSON(text);
  ASSERT_TRUE(v.has_value()) << v.error().text();
  std::string want = R"({"ka":0,"kb":1,"kc":2,"kd":3,"ke":4,"kf":5,"kg":6,"kh":7,"ki":8,"kj":9,"kk":10,)"
                     R"("kl":11,"km":12,"kn":13,"ko":14,"kp":15,"kq":16,"kr":17,"ks":18,"kt":19,"m":-0,)"
                     R"("z":{"x":"\u003c\u2028\u003e","y":[1,{"a":true,"b":null}]}})" "\n";
  EXPECT_EQ(toJSON(*v), want);
}

// Integers print exactly across their whole range, doubles in their shortest round-trip form, and
// NaN or infinity as null. For example, 100000.0 gives 1e+05, the shorter spelling, while
// 1700000000123.0 keeps its digits because its exponent form would be longer.
TEST(jsonWriter, numbersAreExactOrShortestAndNeverNaN) {
  auto one = [](auto n) { return toJSON(n); };
  struct {
    std::string got, want;
  } cases[] = {
      {one(0), "0"},
      {one(-42), "-42"},
      {one(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {one(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
      {one((unsigned char)200), "200"},
      {one(1.0), "1"},
      {one(0.1), "0.1"},
      {one(0.1 + 0.2), "0.30000000000000004"},
      {one(-0.0), "-0"},
      {one(1.5e300), "1.5e+300"},
      {one(5e-324), "5e-324"},
      {one(100000.0), "1e+05"},
      {one(1700000000123.0), "1700000000123"},
      {one(std::nan("")), "null"},
      {one(std::numeric_limits<double>::infinity()), "null"},
      {one(-std::numeric_limits<double>::infinity()), "null"},
  };
  // Every top-level toJSON result carries the closing line feed, so it is added to each expected
  // text.
  for (auto& c : cases) EXPECT_EQ(c.got, c.want + "\n");
  // The shortest form reads back as the same double.
  for (double d : {0.1 + 0.2, 1.0 / 3, 5e-324, 1.7976931348623157e308, 123456.789e-20}) {
    // Parsing the printed text must give back the identical double, the smallest subnormal and the
    // largest finite value included.
    auto v = parseJSON(toJSON(d));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->as_double(), d);
  }
}

TEST(jsonWriter, nestsWithCommasAndEndsWithOneLineFeed) {
  std::string out = "prefix:";  // the writer appends
  jsonWriter w(out);
  w.object().key("rows").array();
  // Each row closes its empty array e and then itself, hence two end() calls.
  for (int i = 1; i <= 2; i++) w.object().field("n", i).key("e").array().end().end();
  // This end() closes the rows array, so the following fields land in the outer object; raw
  // inserts its text unchanged.
  w.end().field("more", false).field("next", nullptr).key("raw").raw("[7]");
  // finish appends the single line feed after the outermost value is closed.
  w.key("s").value(std::string("x")).field("c", "lit").end().finish();
  EXPECT_EQ(out, R"(prefix:{"rows":[{"n":1,"e":[]},{"n":2,"e":[]}],"more":false,"next":null,"raw":[7],)"
                 R"("s":"x","c":"lit"})" "\n");
}

TEST(jsonParse, givesTheParsersLowerCaseMessage) {
  struct {
    std::string_view in, err;
  } cases[] = {
      {"[1,]", "syntax error"},
      {"{\"a\":1} x", "extra data"},
      {"{\"a\":", "incomplete json"},
      {"\"\xff\"", "syntax error"},
      {"", "incomplete json"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = parseJSON(c.in);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.err);
  }
  // Two hundred levels of nesting must parse, and a trailing line feed counts as whitespace.
  auto deep = parseJSON(std::string(200, '[') + std::string(200, ']') + "\n");
  EXPECT_TRUE(deep.has_value()) << deep.error().text();
}

}  // namespace
}  // namespace vasp
