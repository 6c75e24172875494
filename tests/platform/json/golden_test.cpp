// Every case of the Python-made table (tests/fixtures/platform/json/golden.jsonl): float repr,
// dumps with its options, the configuration form, and loads with Python's value or error text.
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using vx::json::DumpError;
using vx::json::DumpOptions;
using vx::json::ParseError;

namespace {

struct Case {
  int line;
  nlohmann::json data;  // read with the library's own parser, independent of ours
};

// The table is read and grouped once, on the first call, into two function-local statics.
// References into by_kind stay valid while later kinds are looked up, because inserting into a
// std::map moves no element. An unknown kind, or a table that could not be opened, gives an empty
// vector, so the tests check the size before they loop.
const std::vector<Case>& cases(const std::string& kind) {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    std::ifstream in(std::string(VX_FIXTURES_DIR) + "/platform/json/golden.jsonl");
    std::string text;
    // Counting from 1 makes the number in a failure message the row's place in the fixture. A
    // blank line would throw here, as an empty text is no JSON document.
    for (int line = 1; std::getline(in, text); ++line)
      out.push_back({line, nlohmann::json::parse(text)});
    return out;
  }();
  static std::map<std::string, std::vector<Case>> by_kind;
  if (by_kind.empty()) {
    for (const Case& c : all) by_kind[c.data.at("case").get<std::string>()].push_back(c);
  }
  return by_kind[kind];
}

DumpOptions options_of(const nlohmann::json& o) {
  DumpOptions options;
  // A null leaves the field as DumpOptions sets it, so the row runs with the default.
  if (!o.at("indent").is_null()) options.indent = o.at("indent").get<int>();
  if (!o.at("separators").is_null()) {
    options.item_separator = o.at("separators")[0].get<std::string>();
    options.key_separator = o.at("separators")[1].get<std::string>();
  }
  options.ensure_ascii = o.at("ensure_ascii").get<bool>();
  options.sort_keys = o.at("sort_keys").get<bool>();
  options.allow_nan = o.at("allow_nan").get<bool>();
  return options;
}

// Reads two hex digits per byte: "c3bc" gives the bytes 0xC3 0xBC. An odd digit at the end is
// dropped.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(Golden, FloatReprMatchesPython) {
  ASSERT_GT(cases("float_repr").size(), 500u);
  for (const Case& c : cases("float_repr")) {
    // The double travels as its bit pattern in hex, so no decimal parser can round it on the way:
    // 3ff0000000000000 is 1.0.
    const auto bits = std::stoull(c.data.at("bits").get<std::string>(), nullptr, 16);
    EXPECT_EQ(vx::json::float_repr(std::bit_cast<double>(std::uint64_t(bits))),
              c.data.at("expect").get<std::string>())
        << "golden line " << c.line;
  }
}

TEST(Golden, DumpsMatchesPythonForEveryOption) {
  ASSERT_GT(cases("dumps").size(), 100u);
  for (const Case& c : cases("dumps")) {
    // The value is held as JSON text, since a nlohmann::json object sorts its members and dumps
    // must see them in the order written.
    const auto value = vx::json::loads(c.data.at("value").get<std::string>());
    const DumpOptions options = options_of(c.data.at("options"));
    if (c.data.contains("error")) {
      try {
        vx::json::dumps(value, options);
        ADD_FAILURE() << "golden line " << c.line << ": no DumpError";
      } catch (const DumpError& e) {
        EXPECT_EQ(e.what(), c.data.at("error").get<std::string>()) << "golden line " << c.line;
      }
    } else {
      EXPECT_EQ(vx::json::dumps(value, options), c.data.at("expect").get<std::string>())
          << "golden line " << c.line;
    }
  }
}

TEST(Golden, DumpsConfigIsIndentTwoWithTextKept) {
  ASSERT_FALSE(cases("dumps_config").empty());
  for (const Case& c : cases("dumps_config")) {
    EXPECT_EQ(vx::json::dumps_config(vx::json::loads(c.data.at("value").get<std::string>())),
              c.data.at("expect").get<std::string>())
        << "golden line " << c.line;
  }
}

// A value is checked through Python's default dumps of it, which shows kinds (1 against 1.0),
// member order and every character.
TEST(Golden, LoadsMatchesPythonValuesAndErrors) {
  ASSERT_GT(cases("loads").size(), 100u);
  for (const Case& c : cases("loads")) {
    // Raw bytes come as hex because a JSON string in the table could not hold invalid UTF-8.
    const std::string input = c.data.contains("input")
                                  ? c.data.at("input").get<std::string>()
                                  : from_hex(c.data.at("input_hex").get<std::string>());
    if (c.data.contains("error")) {
      try {
        vx::json::loads(input);
        ADD_FAILURE() << "golden line " << c.line << ": no ParseError";
      } catch (const ParseError& e) {
        EXPECT_EQ(e.what(), c.data.at("error").get<std::string>()) << "golden line " << c.line;
      }
    } else {
      // A refused input is reported with its row, and the loop goes on to the next one.
      try {
        EXPECT_EQ(vx::json::dumps(vx::json::loads(input)), c.data.at("expect").get<std::string>())
            << "golden line " << c.line;
      } catch (const ParseError& e) {
        ADD_FAILURE() << "golden line " << c.line << ": " << e.what();
      }
    }
  }
}
