// A subject's statistic cards: the six operations, the card list before the fixed definitions,
// missing values filled only on the fixed path, the column check and the caption shortener.
#include "data/subjects/statistic_cards.h"

#include "platform/frame/records.h"
#include "subjects_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vx::subjects {
namespace {

using namespace testing;

// Checks how statistic cards are computed, from one operation on a frame up to the whole list for
// a subject, and how captions are shortened. A calculation that fails returns 0.0 instead of
// throwing, so the tests also search the printed lines to tell a failure from a real zero. They
// share a small frame that is built afresh on each call, which matters because the fixed
// definitions change the frame they are given.
bool printed(const std::string& line) {
  const auto lines = printed_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The sums are 60 for "a" and 30 for "n", so a percentage is 50 one way and 200 the other. The
// null in "m" makes its mean depend on whether missing values are skipped or filled.
frame::Frame data() {
  return frame::from_records(json::loads(R"([{"a": 10, "n": 30, "t": "x", "m": 10.0},
                                              {"a": 20, "n": 0, "t": "y", "m": 20.0},
                                              {"a": 30, "n": 0, "t": "z", "m": null}])"));
}

TEST(StatValue, OperationsAndFailures) {
  reset_installation();
  const frame::Frame d = data();
  // An unknown denominator column behaves like 1, so 30 / 1 * 100 gives 3000, while an empty
  // column name gives 0.0. Count does not need its column to exist, and operation names are
  // case-sensitive.
  const struct {
    Json op, column, num, den, value;
  } cases[] = {
      {"count", "nope", nullptr, nullptr, 3},     {"sum", "a", nullptr, nullptr, 60.0},
      {"mean", "m", nullptr, nullptr, 15.0},       {"max", "a", nullptr, nullptr, 30.0},
      {"min", "a", nullptr, nullptr, 10.0},        {"sum", "absent", nullptr, nullptr, 0.0},
      {"sum", "", nullptr, nullptr, 0.0},          {"percentage", nullptr, "n", "absent", 3000.0},
      {"percentage", nullptr, "n", "a", 50.0},     {"percentage", nullptr, "n", "", 0.0},
      {"percentage", nullptr, "a", "n", 200.0},    {"sum", "t", nullptr, nullptr, 0.0},
      {"Count", nullptr, nullptr, nullptr, 0.0},   {nullptr, nullptr, nullptr, nullptr, 0.0},
  };
  for (const auto& c : cases) {
    const Json v = calculate_stat_value(d, c.op, c.column, c.num, c.den);
    EXPECT_EQ(v, c.value) << c.op << " " << c.column;
    // Json holds 3 and 3.0 equal, so the kind of number needs its own check: count gives an
    // integer, the other results are floats, failures included.
    EXPECT_EQ(v.is_number_integer(), c.value.is_number_integer()) << c.op;
  }
  EXPECT_TRUE(printed("[ERROR] Unknown operation: Count"));
  EXPECT_TRUE(printed("[ERROR] Unknown operation: None"));
  const auto lines = printed_lines();
  // Only the start of the line is matched, because the text after it is the reason for the
  // failure.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[ERROR] Failed to calculate stat with operation=sum, column=t: ");
  }));
  // A denominator of 0 or below gives 0.0.
  const frame::Frame zero = frame::from_records(json::loads(R"([{"n": 30, "d": 0}])"));
  EXPECT_EQ(calculate_stat_value(zero, "percentage", nullptr, "n", "d"), 0.0);
}

TEST(SubjectStats, CardsFixedDefinitionsAndTheColumnCheck) {
  reset_installation();
  // Cards come first: one without a dataset is 0 with the default format and icon.
  const Json with_cards = {{"id", 1}, {"statistical_cards", {{{"title", "Ciro"}}}}, {"stats", {{"stat1", Json::object()}}}};
  // The subject carries "stats" too, yet the one listed card is the whole result: a filled list
  // replaces the fixed definitions and is not joined with them.
  EXPECT_EQ(calculate_subject_stats(with_cards),
            Json::array({{{"title", "Ciro"}, {"value", 0}, {"format", "integer"}, {"icon", "fa-box"}}}));
  EXPECT_EQ(calculate_subject_stats({{"id", 1}, {"stats", Json::object()}}), Json::array());
  EXPECT_EQ(calculate_subject_stats({{"id", 1}, {"stats", Json::array()}}), Json::array());

  // The fixed definitions over a given frame: filled first, so the missing value counts as 0.
  frame::Frame d = data();
  // An empty card list counts as no list, so "stats" is used. "stat3" is left out on purpose to
  // show what an undefined card becomes.
  const Json subject = {{"id", 1},
                        {"statistical_cards", Json::array()},
                        {"stats", {{"stat1", {{"operation", "mean"}, {"column", "m"}, {"title", "Ortalama"}}},
                                   {"stat2", {{"operation", "sum"}}},
                                   {"stat4", {{"operation", "percentage"}, {"numerator_column", "n"},
                                              {"denominator_column", "a"}, {"format", "percent"}, {"icon", "fa-chart"}}}}}};
  const Json cards = calculate_subject_stats(subject, &d);
  // The undefined "stat3" keeps its place with the row count 3 and its own key as title, so index
  // 3 is still "stat4".
  ASSERT_EQ(cards.size(), 4u);
  // With the null filled the mean is (10 + 20 + 0) / 3 = 10; calculate_stat_value on the unfilled
  // column gives 30 / 2 = 15.
  EXPECT_EQ(cards[0], (Json{{"value", 10.0}, {"title", "Ortalama"}, {"format", "integer"}, {"icon", "fa-box"}}));
  EXPECT_EQ(cards[1]["value"], 0.0);
  EXPECT_EQ(cards[1]["title"], "stat2");
  EXPECT_EQ(cards[2], (Json{{"value", 3}, {"title", "stat3"}, {"format", "integer"}, {"icon", "fa-box"}}));
  EXPECT_EQ(cards[3]["value"], 50.0);
  EXPECT_EQ(cards[3]["icon"], "fa-chart");
  // The fill happens in place through the pointer, so a caller that still needs its nulls must
  // pass a copy.
  EXPECT_FALSE(d.column("m").has_nulls()) << "the caller's frame is filled";

  EXPECT_TRUE(check_stat_columns_exist(data(), Json::object()));
  // Column "a" exists; both absent names of "stat3" are gathered into one printed line, so the
  // check does not stop at the first.
  EXPECT_FALSE(check_stat_columns_exist(data(), {{"stat1", {{"column", "a"}}}, {"stat3", {{"numerator_column", "x"}, {"denominator_column", "y"}}}}));
  EXPECT_TRUE(printed("[INFO] Missing stat columns: ['x', 'y']"));
}

TEST(TruncateText, AbbreviationsAndCuts) {
  // Words are abbreviated before the length is tested: the first text has 12 characters, within
  // 20, and is shortened all the same. The limit counts characters, not bytes, and leaves out the
  // dots: "Alü. P.Kesim" cut at 8 is "Alü. P.K" plus "...". A text exactly as long as the limit
  // stays whole, and the number 0 gives an empty text as null does.
  const struct {
    Json text;
    std::int64_t max;
    const char* out;
  } cases[] = {
      {"Brüt Ağırlık", 20, "B.Ağırlık"},
      {"Alüminyum Profil Kesim", 8, "Alü. P.K..."},
      {"İşleme Montaj Sac Döküm", 40, "İ.M.S.Döküm"},
      {"abcdef", 6, "abcdef"},
      {"abc", 0, "..."},
      {nullptr, 5, ""},
      {0, 5, ""},
      {12345, 3, "123..."},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_text(c.text, c.max), c.out) << c.text;
}

}  // namespace
}  // namespace vx::subjects
