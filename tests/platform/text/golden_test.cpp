// Replays the results Python's re, urllib.parse and codecs gave for the cases of make_golden.py.
#include "platform/text/fold.h"
#include "platform/text/percent.h"
#include "platform/text/regex.h"
#include "platform/text/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace vx::text;
using nlohmann::json;

namespace {

// Runs the text library over recorded cases from a JSON fixture and compares the answers with the
// recorded ones. The fixture is parsed once, on first use, into a function-local static that the
// tests share read-only, so they may run in any order. Each test walks its own arrays of that
// object, and a failure prints the whole case as JSON. Regex flags arrive as letters and raw bytes
// as hex, which two small helpers turn back before the call under test.
const json& golden() {
  static const json data = [] {
    std::ifstream in(std::string(VX_FIXTURES_DIR) + "/platform/text/golden.json");
    return json::parse(in);
  }();
  return data;
}

// The last branch takes any letter other than I, M and S as VERBOSE. "IS" gives IGNORECASE |
// DOTALL, and an empty string stays NOFLAG.
RegexFlags flags_of(const std::string& letters) {
  RegexFlags f = NOFLAG;
  for (char c : letters) f |= c == 'I' ? IGNORECASE : c == 'M' ? MULTILINE : c == 'S' ? DOTALL : VERBOSE;
  return f;
}

std::string label(const json& c) { return c.dump(); }

// Reads two digits at a time, so "c59f" becomes the bytes C5 9F. The bound i + 1 < size leaves out
// an odd last digit.
std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(PythonGolden, Sub) {
  for (const json& c : golden()["sub"]) {
    // Wrapped in a lambda so that the call runs inside the chosen macro; run earlier, an expected
    // RegexError would end the test.
    auto run = [&] {
      return sub(c["pattern"].get<std::string>(), c["repl"].get<std::string>(), c["text"].get<std::string>(),
                 c["count"].get<int>(), flags_of(c["flags"]));
    };
    if (c.contains("error"))
      EXPECT_THROW(run(), RegexError) << label(c);
    else
      EXPECT_EQ(run(), c["result"].get<std::string>()) << label(c);
  }
}

TEST(PythonGolden, Split) {
  for (const json& c : golden()["split"]) {
    auto got = split(c["pattern"].get<std::string>(), c["text"].get<std::string>(), c["maxsplit"].get<int>(),
                     flags_of(c["flags"]));
    json as_json = json::array();
    // A piece without a value becomes null, which keeps a group that took no part apart from one
    // that matched the empty text.
    for (const auto& piece : got) as_json.push_back(piece ? json(*piece) : json(nullptr));
    EXPECT_EQ(as_json, c["result"]) << label(c);
  }
}

TEST(PythonGolden, Findall) {
  for (const json& c : golden()["findall"]) {
    Regex re(c["pattern"].get<std::string>(), flags_of(c["flags"]));
    // The group count picks the call below, so a wrong count stops the test before results of
    // different shapes are compared.
    ASSERT_EQ(re.groups(), c["groups"].get<int>()) << label(c);
    const std::string text = c["text"];
    // Python's findall gives plain strings for up to one group and tuples for more; the tuples
    // compare as nested arrays.
    json got = re.groups() > 1 ? json(re.findall_groups(text)) : json(re.findall(text));
    EXPECT_EQ(got, c["result"]) << label(c);
  }
}

TEST(PythonGolden, SearchMatchFullmatch) {
  for (const json& c : golden()["search"]) {
    Regex re(c["pattern"].get<std::string>(), flags_of(c["flags"]));
    const std::string text = c["text"];
    const std::string mode = c["mode"];
    auto m = mode == "search" ? re.search(text) : mode == "match" ? re.match(text) : re.fullmatch(text);
    ASSERT_EQ(m.has_value(), c["found"].get<bool>()) << label(c);
    if (!m) continue;
    // Group 0 is the whole match, hence the inclusive bound. The spans count code points, as
    // Python string indexes do.
    for (int g = 0; g <= m->group_count(); ++g) {
      EXPECT_EQ(m->start_cp(g), c["spans"][g][0].get<int>()) << label(c) << " group " << g;
      EXPECT_EQ(m->end_cp(g), c["spans"][g][1].get<int>()) << label(c) << " group " << g;
    }
    json groups = json::array();
    for (const auto& g : m->groups()) groups.push_back(g ? json(std::string(*g)) : json(nullptr));
    EXPECT_EQ(groups, c["groups"]) << label(c);
    EXPECT_EQ(m->lastindex(), c["lastindex"].get<int>()) << label(c);
  }
}

TEST(PythonGolden, PercentDecodeAndEncode) {
  for (const json& c : golden()["unquote"])
    EXPECT_EQ(percent_decode(c["text"].get<std::string>(), c["plus"].get<bool>()), c["result"].get<std::string>())
        << label(c);
  for (const json& c : golden()["quote"])
    EXPECT_EQ(percent_encode(c["text"].get<std::string>(), c["safe"].get<std::string>()),
              c["result"].get<std::string>())
        << label(c);
}

TEST(PythonGolden, NfkdFolding) {
  for (const json& c : golden()["fold"]) {
    EXPECT_EQ(ascii_nfkd(c["text"].get<std::string>()), c["ascii_nfkd"].get<std::string>()) << label(c);
    EXPECT_EQ(fold_ascii(c["text"].get<std::string>()), c["fold_ascii"].get<std::string>()) << label(c);
  }
}

TEST(PythonGolden, Utf8ReplacementDecoding) {
  for (const json& c : golden()["decode"]) {
    // The input is hex because a JSON string cannot carry ill-formed UTF-8.
    const std::string bytes = unhex(c["hex"]);
    const std::string expected = c["result"];
    EXPECT_EQ(to_valid_utf8(bytes), expected) << label(c);
    // Replacement changes only ill-formed input, so equality with the expected text is also the
    // right validity answer.
    EXPECT_EQ(is_valid_utf8(bytes), bytes == expected) << label(c);
    EXPECT_EQ(utf8_length(bytes), utf8_length(expected)) << label(c);
  }
}
