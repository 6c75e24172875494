// Reader and writer behaviour beyond the Python table: the choices where a Json value differs
// from a Python object, order and kinds kept, configuration form, HTML-safe form, faults.
#include "platform/json/json.h"
#include "platform/json/splice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using vx::json::DumpError;
using vx::json::DumpOptions;
using vx::json::dumps;
using vx::json::dumps_config;
using vx::json::Json;
using vx::json::loads;
using vx::json::ParseError;

namespace {
DumpOptions with_indent(int indent, bool ensure_ascii) {
  DumpOptions options;
  options.indent = indent;
  options.ensure_ascii = ensure_ascii;
  return options;
}

DumpOptions html_safe(bool ensure_ascii) {
  DumpOptions options;
  options.ensure_ascii = ensure_ascii;
  options.html_safe = true;
  return options;
}

// Turns the outcome into text, so that one comparison checks both that the input is refused and
// what the message says. An exception of another type passes through and fails the test.
std::string parse_error(const std::string& text) {
  try {
    loads(text);
  } catch (const ParseError& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Loads, RefusesByteOrderMark) {
  EXPECT_EQ(parse_error("\xEF\xBB\xBF{}"),
            "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)");
  EXPECT_NO_THROW(loads(" {}\n"));
}

TEST(Loads, LastDuplicateWinsAtPlaceOfFirst) {
  // The repeat of "a" changes the value at index 0 and adds no member, so "a" still comes before
  // "b".
  const Json small = loads(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(dumps(small), R"({"a": 3, "b": 2})");
  // Large objects find repeats through their key index.
  std::string text = "{";
  // Each member ends with a comma, which lets the three repeats follow directly and close the
  // object.
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k7":"seven","k150":[],"k0":{}})";
  const Json large = loads(text);
  ASSERT_EQ(large.size(), 200u);
  auto it = large.begin();
  EXPECT_EQ(it.key(), "k0");
  EXPECT_EQ(it.value(), Json::object());
  EXPECT_EQ(large.at("k7"), "seven");
  // The size of 200 shows that the repeats added nothing; the positions 0, 7 and 150 show that
  // they were not moved to the end either.
  EXPECT_EQ(std::next(large.begin(), 7).key(), "k7");
  EXPECT_EQ(std::next(large.begin(), 150).value(), Json::array());
  EXPECT_EQ(large.at("k199"), 199);
}

TEST(Loads, KeepsIntegerAndFloatKinds) {
  const Json v = loads("[1, 1.0, 1e2, -0, -0.0, 9223372036854775807, 9223372036854775808, "
                       "-9223372036854775808, NaN, -Infinity]");
  // is_number_integer is also true for unsigned values, so the second check is what proves that 1
  // is held as signed.
  EXPECT_TRUE(v[0].is_number_integer() && !v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_float());
  EXPECT_TRUE(v[2].is_number_float());
  // An integer has no negative zero: -0 becomes 0 and is written "0", while -0.0 stays a float and
  // keeps its sign bit.
  EXPECT_TRUE(v[3].is_number_integer());
  EXPECT_TRUE(v[4].is_number_float() && std::signbit(v[4].get<double>()));
  EXPECT_EQ(v[5].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  // 9223372036854775807 is the greatest signed 64-bit value; one more no longer fits and moves to
  // the unsigned kind instead of becoming a float.
  EXPECT_TRUE(v[6].is_number_unsigned());
  EXPECT_EQ(v[7].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::isnan(v[8].get<double>()));
  EXPECT_EQ(v[9].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(dumps(v), "[1, 1.0, 100.0, 0, -0.0, 9223372036854775807, 9223372036854775808, "
                      "-9223372036854775808, NaN, -Infinity]");
}

// Where Python keeps what a Json value cannot hold.
TEST(Loads, IntegersBeyondSixtyFourBitsBecomeFloats) {
  const Json big = loads("[18446744073709551615, 18446744073709551616, -9223372036854775809]");
  // 18446744073709551615 is 2^64 - 1, the last integer the unsigned kind holds. The next one up,
  // and the one just below the signed minimum, have no 64-bit form and are rounded to a double.
  EXPECT_TRUE(big[0].is_number_unsigned());
  EXPECT_TRUE(big[1].is_number_float());
  EXPECT_EQ(big[1].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(big[2].is_number_float());
  EXPECT_EQ(dumps(big), "[18446744073709551615, 1.8446744073709552e+19, -9.223372036854776e+18]");
}

TEST(Loads, LoneSurrogatesBecomeReplacementCharacter) {
  EXPECT_EQ(loads(R"("\ud800x")"), "\xEF\xBF\xBDx");
  EXPECT_EQ(loads(R"("\udc00")"), "\xEF\xBF\xBD");
  // The literal is split before "A" because a hex escape takes every hex digit that follows it,
  // and \xBDA would be read as a single character.
  EXPECT_EQ(loads(R"("\ud800\u0041")"), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(loads(R"("\ud800\ud800\udc00")"), "\xEF\xBF\xBD\xF0\x90\x80\x80");
}

TEST(Nesting, LimitRefusesWithoutCrashing) {
  // Gives n arrays, one inside the other. 1000 levels are accepted and 1001 refused, which pins
  // the limit from both sides.
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(dumps(loads(nested(1000)), DumpOptions{}), nested(1000));
  EXPECT_EQ(parse_error(nested(1001)),
            "maximum recursion depth exceeded while decoding a JSON array from a unicode string");
  std::string objects;
  // These objects are never closed, so the expected message also shows that the depth is refused
  // before the missing end of the text is noticed.
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects),
            "maximum recursion depth exceeded while decoding a JSON object from a unicode string");
  Json deep = Json::array();
  // Builds the value from the inside out, without the reader, whose limit would stop it. The
  // writer therefore needs a limit of its own, and must report it as a DumpError rather than run
  // out of stack.
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW(dumps(deep), DumpError);
}

TEST(Loads, TextNeedNotEndAtTheView) {
  const std::string text = "[1, 2]trailing";
  // The view ends right after the bracket although more characters follow in memory. The reader
  // must go by the length of the view and not by a terminator: two characters of "123" are the
  // number 12.
  EXPECT_EQ(loads(std::string_view(text).substr(0, 6)), Json::parse("[1,2]"));
  EXPECT_EQ(parse_error("12"), "(no error)");
  EXPECT_EQ(loads(std::string_view("123", 2)), 12);
}

TEST(RoundTrip, TrickyDocumentComesBackUnchanged) {
  Json doc = Json::object();
  doc["zeta"] = "first key stays first";
  doc["text"] = std::string("nul \0 ctl \x01\x1f del \x7f quote \" back \\ / \n\r\t\b\f", 39);
  doc["unicode"] = "Çağrı İşçi € 😀 \u2028 \uFFFF";
  doc["ints"] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                 std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()};
  doc["floats"] = {0.0, -0.0, 1.0, 0.1, 1e16, 1e15, 1e-5, 5e-324, 1.7976931348623157e308,
                   2.2250738585072014e-308, -123456.789, 1e300 * 10};
  // A braced list whose entries are all pairs starting with a string becomes an object, so this is
  // one object with three empty members.
  doc["empty"] = {{"o", Json::object()}, {"a", Json::array()}, {"s", ""}};
  doc["deep"] = loads(R"([[[{"a":[{}]}]], [null, true, false]])");
  // The three option sets differ in indent, separators and ensure_ascii, so the same document has
  // to survive each of the forms.
  DumpOptions compact = with_indent(0, true);
  compact.item_separator = ",";
  compact.key_separator = ":";
  for (const DumpOptions& options : {DumpOptions{}, with_indent(2, false), compact}) {
    const std::string text = dumps(doc, options);
    const Json back = loads(text);
    EXPECT_EQ(back, doc) << text;
    // Comparing the texts catches what == on values lets through: 1 equals 1.0 and 0.0 equals
    // -0.0, yet they are written differently.
    EXPECT_EQ(dumps(back, options), text);
  }
  // This holds only while the document has no NaN or infinity, because the configuration form
  // writes those as null.
  EXPECT_EQ(loads(dumps_config(doc)), doc);
}

TEST(DumpsConfig, WritesTurkishTextAsItself) {
  const Json v = loads(R"({"ad":"\u00c7a\u011fr\u0131 \u0130\u015f\u00e7i","l":[1,2.0],"o":{},"a":[]})");
  EXPECT_EQ(dumps_config(v),
            "{\n  \"ad\": \"Çağrı İşçi\",\n  \"l\": [\n    1,\n    2.0\n  ],\n"
            "  \"o\": {},\n  \"a\": []\n}");
  // 1e999 is too large for a double and is read as infinity, so it ends up as null like the two
  // written out before it.
  EXPECT_EQ(dumps_config(loads("[NaN, -Infinity, {\"x\": 1e999}]")), "[\n  null,\n  null,\n  {\n    \"x\": null\n  }\n]");
}

TEST(Dumps, NewlineOptionSeparatesLines) {
  DumpOptions options = with_indent(1, true);
  options.newline = "\r\n";
  // The newline option takes the place of every line break, also inside the nested array, and the
  // indent of one space per level follows it.
  EXPECT_EQ(dumps(loads(R"({"a":[1]})"), options), "{\r\n \"a\": [\r\n  1\r\n ]\r\n}");
}

TEST(Dumps, HtmlSafeEscapesMarkupAndLineSeparators) {
  const Json v = Json{{"t", "</script><b>&amp;\u2028\u2029 ğ"}};
  // The slash stays as it is, since escaping "<" is enough to break up a closing tag. U+2028 and
  // U+2029 are escaped even with ensure_ascii off, while "ğ" is kept.
  const std::string kept =
      R"({"t": "\u003c/script\u003e\u003cb\u003e\u0026amp;\u2028\u2029 ğ"})";
  EXPECT_EQ(dumps(v, html_safe(false)), kept);
  EXPECT_EQ(dumps(v, html_safe(true)),
            R"({"t": "\u003c/script\u003e\u003cb\u003e\u0026amp;\u2028\u2029 \u011f"})");
  // The escapes are ordinary JSON, so a reader gets the original text back.
  EXPECT_EQ(loads(kept), v);
}

TEST(Dumps, RefusesValuesWithoutJsonForm) {
  // 0xC3 opens a two-byte sequence, but a space follows where the second byte should be.
  EXPECT_THROW(dumps(Json("bad \xC3 byte")), DumpError);
  // ensure_ascii is off here, so the text is checked even when its characters would be copied and
  // not escaped.
  EXPECT_THROW(dumps(Json("overlong \xC0\x80"), with_indent(2, false)), DumpError);
  EXPECT_THROW(dumps(Json::binary({1, 2})), DumpError);
  DumpOptions strict;
  strict.allow_nan = false;
  // NaN is written as NaN by default, and becomes an error only with allow_nan off.
  EXPECT_THROW(dumps(Json{{"x", std::nan("")}}, strict), DumpError);
}

TEST(Dumps, SplicedMemberTakesItsPlace) {
  // The spliced text lands where a member of that name would, and only in the object named.
  struct Case {
    const char* name;
    Json value;
    const char* key;
    bool sorted;
    const char* want;
  };
  const Case cases[] = {
      {"between", Json::parse(R"({"z": 1, "a": {"k": 2}})"), "m", true, R"({"a":{"k":2},"m":[0],"z":1})"},
      {"first", Json::parse(R"({"z": 1})"), "b", true, R"({"b":[0],"z":1})"},
      {"last", Json::parse(R"({"a": 1})"), "t", true, R"({"a":1,"t":[0]})"},
      {"into an empty object", Json::object(), "t", true, R"({"t":[0]})"},
      {"after the members unsorted", Json::parse(R"({"z": 1, "a": 2})"), "m", false, R"({"z":1,"a":2,"m":[0]})"},
  };
  for (const Case& c : cases) {
    DumpOptions o;
    o.item_separator = ",";
    o.key_separator = ":";
    o.sort_keys = c.sorted;
    // The object is found by address, so c must be a reference to the table's entry: the pointer
    // and the value passed to dumps have to be the same object.
    EXPECT_EQ(dumps(c.value, o, vx::json::Splice{&c.value, c.key, "[0]"}), c.want) << c.name;
  }
  // A nested object is named by its own address.
  const Json outer = Json::parse(R"({"layout": {"b": 1}, "data": {"b": 2}})");
  DumpOptions o;
  o.item_separator = ",";
  o.key_separator = ":";
  o.sort_keys = true;
  // "data" has the same shape as "layout" but gets no "template" member, as its address differs.
  EXPECT_EQ(dumps(outer, o, vx::json::Splice{&outer["layout"], "template", "{}"}), R"({"data":{"b":2},"layout":{"b":1,"template":{}}})");
}

TEST(Dumps, ArraysOfTheSameTextWrittenOnce) {
  // Pairs named as the same text give the very text written without them, on one line and
  // indented, at any depth; a pair at different depths is written twice.
  const Json value = Json::parse(R"({"t": [{"customdata": ["a\"", "\u00e7", 1, 2.5, null, [1]],
                                          "x": ["a\"", "\u00e7", 1, 2.5, null, [1]]}],
                                    "deeper": {"y": [{"x": ["a\"", "\u00e7", 1, 2.5, null, [1]]}]}})");
  const Json& trace = value["t"][0];
  const Json& deeper = value["deeper"]["y"][0]["x"];
  // Naming a pair tells the writer that both texts are equal, so this is made sure of before the
  // pairs are used.
  ASSERT_TRUE(vx::json::same_text(trace["x"], trace["customdata"]));
  ASSERT_TRUE(vx::json::same_text(trace["x"], deeper));
  const std::vector<vx::json::SameText> pairs = {{&deeper, &trace["customdata"]}, {&trace["x"], &trace["customdata"]}};
  // Sorting puts "deeper" ahead of "t" and the unsorted form keeps "t" first, so the pair that
  // spans two depths is met in both orders. With an indent, the spaces before each element depend
  // on the depth, so one text cannot serve for both.
  for (const bool sorted : {true, false}) {
    for (const std::optional<int> indent : {std::optional<int>(), std::optional<int>(2)}) {
      DumpOptions o;
      o.sort_keys = sorted;
      o.indent = indent;
      EXPECT_EQ(dumps(value, o, vx::json::Splice{}, pairs), dumps(value, o)) << sorted << indent.value_or(-1);
      EXPECT_EQ(dumps(value, o, vx::json::Splice{}, pairs, 1 << 20), dumps(value, o));
    }
  }
}

TEST(Dumps, SameTextOnlyForValuesWrittenAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The test is stricter than ==, which holds 1 and 1.0, or 0.0 and -0.0, to be equal. Member
  // order counts as well, because it shows in the text.
  const Case cases[] = {
      {R"(["x", 1, 2.5, null, true, {"k": [1]}])", R"(["x", 1, 2.5, null, true, {"k": [1]}])", true},
      {"[0.0]", "[-0.0]", false},
      {"[1]", "[1.0]", false},
      {"[1]", "[18446744073709551615]", false},
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", false},
      {R"(["x"])", R"(["x", "x"])", false},
      {R"(["a"])", R"(["b"])", false},
      {"[true]", "[1]", false},
      {R"(["1"])", "[1]", false},
      {R"([1, "a"])", R"([1, "a"])", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vx::json::same_text(Json::parse(c.a), Json::parse(c.b)), c.same) << c.a << " / " << c.b;
  // Texts of every length across a word and its tail, differing in any one byte or in length.
  for (size_t n = 0; n <= 20; ++n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += char('a' + i);
    EXPECT_TRUE(vx::json::same_text(Json::array({"x", text}), Json::array({"x", text})));
    EXPECT_FALSE(vx::json::same_text(Json::array({text}), Json::array({text + "z"})));
    for (size_t k = 0; k < n; ++k) {
      std::string other = text;
      // The text runs from 'a' to at most 't', so 'Z' differs from whatever stood there.
      other[k] = 'Z';
      EXPECT_FALSE(vx::json::same_text(Json::array({text}), Json::array({other}))) << n << " " << k;
    }
  }
  const Json nan = Json::array({std::nan("")});
  // NaN is unequal to itself, but its text is the same both times, and the text is what counts.
  EXPECT_TRUE(vx::json::same_text(nan, Json::array({std::nan("")})));
}
