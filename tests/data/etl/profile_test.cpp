// Column profiles computed from samples, without the store: number coercion, the variability
// score, each column kind, the top lists, the detail test, identifier names, table names and
// when step lists must see the whole result.
#include "data/etl/identifier_columns.h"
#include "data/etl/profile.h"
#include "data/etl/steps.h"
#include "data/etl/table_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::etl {
namespace {

using frame::Column;
using frame::Frame;

// Checks column profiling and its helpers on small frames built in memory, with expected numbers
// that can be worked out by hand. Most profile tests call _analyze_columns with a frame and a
// separate total row count, then pick single columns out of the result by name; a name that is not
// found gives null, so a comparison with a real value fails. The later tests cover the decisions
// around a profile: whether stored statistics are detailed enough, which columns identify someone
// or something, how tables are named and which steps need all rows. The step engine is
// process-wide state, so the test that sets it also clears it.
Json column_entry(const Json& profile, const std::string& name) {
  for (const Json& c : profile["columns"])
    if (c["name"] == name) return c;
  return nullptr;
}

// Unusable input gives the fallback, 0 unless a second argument is passed. Infinity survives as a
// float but has no integer form, so _to_int gives 0. Numbers are cut toward zero, -2.9 to -2,
// whereas text must already be a whole number: "7.5" gives 0, not 7.
TEST(Profile, NumberCoercionNeverFails) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<Json, double> floats[] = {{nullptr, 0.0},  {std::nan(""), 0.0}, {"abc", 0.0}, {"2.50", 2.5},
                                            {" 7 ", 7.0},    {true, 1.0},         {inf, inf},   {Json::array(), 0.0},
                                            {-3, -3.0}};
  for (const auto& [v, expected] : floats) EXPECT_EQ(_to_float(v), expected) << v.dump();
  EXPECT_EQ(_to_float(nullptr, 9.5), 9.5);
  const std::pair<Json, std::int64_t> ints[] = {{3.9, 3}, {-2.9, -2}, {"7", 7},   {"7.5", 0},    {inf, 0},
                                                {true, 1}, {false, 0}, {nullptr, 0}, {std::nan(""), 0}, {"1,000", 0}};
  for (const auto& [v, expected] : ints) EXPECT_EQ(_to_int(v), expected) << v.dump();
  EXPECT_EQ(_to_int("x", 4), 4);
}

// The score is the entropy of the value shares divided by its maximum for that many distinct
// values, rounded to four places. For A, A, A, B the shares 0.75 and 0.25 give 0.3113 + 0.5 =
// 0.8113 bits, and the maximum for two values is 1. A single distinct value or an empty column
// scores 0.
TEST(Profile, VariabilityOfTextValues) {
  struct Case {
    std::vector<std::string> values;
    double score;
  } cases[] = {{{"A", "A", "B", "B"}, 1.0}, {{"A", "A", "A", "B"}, 0.8113}, {{"A", "A"}, 0.0}, {{}, 0.0}, {{"a", "b", "c"}, 1.0}};
  for (const auto& c : cases) EXPECT_EQ(_categorical_variability_score(Column::strings(c.values)), c.score);
  // Missing values do not count.
  frame::StringArena text;
  // The arena gets a text for each cell, so an empty string fills the place of the missing middle
  // one. NullKind::none marks it as missing, which leaves A and B with equal shares.
  for (const char* s : {"A", "", "B"}) text.push_back(s);
  EXPECT_EQ(_categorical_variability_score(Column::string(text, {frame::NullKind::present, frame::NullKind::none,
                                                                  frame::NullKind::present})),
            1.0);
}

TEST(Profile, EachColumnKind) {
  // Nanoseconds in a day, the unit of datetime64[ns]. The product does not fit in 32 bits, hence
  // the LL suffixes.
  const std::int64_t day = 86400LL * 1000000000LL;
  const std::int64_t jan31 = 19753 * day;  // 2024-01-31
  const Frame df = Frame::from_columns({
      {"flag", Column::boolean({1, 1, 0})},
      {"amount", Column::float64({12.34567, std::nan(""), 2.0})},
      {"one", Column::float64({std::nan(""), 5.0, std::nan("")})},
      {"none", Column::float64({std::nan(""), std::nan(""), std::nan("")})},
      {"digits", Column::strings({"1", "2", "3"})},
      {"day", Column::datetime({jan31, frame::kNaT, jan31 - day})},
      {"Müşteri Adı", Column::strings({"Ayşe", "Ayşe", "Cem"})},
      {"customer_id", Column::int64({1, 2, 3})},
  });
  // The second argument is the row count of the full data and is reported as given, while
  // sample_size comes from the three rows of the frame.
  const Json p = _analyze_columns(df, 1234);
  EXPECT_EQ(p["row_count"], 1234);
  EXPECT_EQ(p["column_count"], 8);
  EXPECT_EQ(p["sample_size"], 3);
  // Booleans count as numeric: flag, amount, one, none and customer_id make five. The two text
  // columns are categorical, and the datetime column is in neither count.
  EXPECT_EQ(p["numeric_column_count"], 5);
  EXPECT_EQ(p["categorical_column_count"], 2);
  EXPECT_EQ(p["identifier_candidate_count"], 1);

  const Json flag = column_entry(p, "flag");
  // The standard deviation divides by n - 1: for 1, 1, 0 the squared deviations add up to 2/3,
  // half of that is 1/3, and its root is 0.5774.
  EXPECT_EQ(flag, Json::parse(R"({"name": "flag", "dtype": "bool", "sample_count": 3, "null_ratio": 0.0, "distinct_count": 2,
      "distinct_ratio": 0.6667, "is_identifier_candidate": false, "semantic_type": "numeric", "mean": 0.6667, "std": 0.5774,
      "min": 0.0, "max": 1.0})"));
  const Json amount = column_entry(p, "amount");
  EXPECT_EQ(amount["null_ratio"], 0.3333);
  EXPECT_EQ(amount["min"], 2.0);
  EXPECT_EQ(amount["max"], 12.34567);  // all digits kept
  EXPECT_EQ(amount["mean"], 7.1728);   // rounded to 4 places
  // One present value would mean dividing by n - 1 = 0, so the deviation is given as 0.0 instead
  // of null.
  EXPECT_EQ(column_entry(p, "one")["std"], 0.0);
  EXPECT_EQ(column_entry(p, "one")["min"], column_entry(p, "one")["max"]);
  const Json none = column_entry(p, "none");
  EXPECT_EQ(none["null_ratio"], 1.0);
  // With no present value the figures are null, so they cannot be mistaken for a real zero.
  EXPECT_TRUE(none["mean"].is_null() && none["std"].is_null() && none["min"].is_null() && none["max"].is_null());
  // Text made of digits is not turned into numbers; the column type decides.
  EXPECT_EQ(column_entry(p, "digits")["semantic_type"], "categorical");
  EXPECT_EQ(column_entry(p, "digits")["variability_score"], 1.0);
  const Json d = column_entry(p, "day");
  EXPECT_EQ(d["semantic_type"], "datetime");
  EXPECT_EQ(d["dtype"], "datetime64[ns]");
  // The missing date is left out of the minimum, which is the day before jan31.
  EXPECT_EQ(d["min"], "2024-01-30 00:00:00");
  EXPECT_EQ(d["max"], "2024-01-31 00:00:00");
  EXPECT_FALSE(d.contains("variability_score"));
  EXPECT_EQ(column_entry(p, "Müşteri Adı")["is_identifier_candidate"], true);
  EXPECT_EQ(column_entry(p, "customer_id")["is_identifier_candidate"], false);  // numbers never count
  // Key order of an entry.
  std::vector<std::string> keys;
  // The profile keeps its keys in the order of insertion; sorted by name, they would begin with
  // distinct_count.
  for (auto it = flag.begin(); it != flag.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "dtype", "sample_count", "null_ratio", "distinct_count", "distinct_ratio",
                                            "is_identifier_candidate", "semantic_type", "mean", "std", "min", "max"}));
  // "none" has no std and is left out of the top list.
  for (const Json& t : p["top_numeric_by_std"]) EXPECT_NE(t["name"], "none");
}

TEST(Profile, TopListsHoldFiveLargestInColumnOrderOnTies) {
  std::vector<std::pair<std::string, Column>> cols;
  // For two values the deviation is their distance divided by the root of 2, so {1, 9} gives 8 /
  // 1.4142 = 5.6569. Columns n1, n3 and n6 tie at distance 4 and keep their column order, n2
  // follows with distance 2, and n0 and n5 fall outside the five.
  const std::vector<std::vector<double>> values = {{1, 2}, {1, 5}, {1, 3}, {1, 5}, {1, 9}, {1, 1}, {1, 5}};
  for (std::size_t i = 0; i < values.size(); ++i) cols.emplace_back("n" + std::to_string(i), Column::float64(values[i]));
  cols.emplace_back("mixed", Column::strings({"a", "b"}));
  cols.emplace_back("same", Column::strings({"a", "a"}));
  const Json p = _analyze_columns(Frame::from_columns(std::move(cols)), 2);
  std::vector<std::string> names;
  for (const Json& t : p["top_numeric_by_std"]) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"n4", "n1", "n3", "n6", "n2"}));
  EXPECT_EQ(p["top_numeric_by_std"][0], (Json{{"name", "n4"}, {"std", 5.6569}}));
  // A score of 0.0 is still listed; only the order and the limit decide.
  EXPECT_EQ(p["top_categorical_by_variability"], Json::parse(R"([{"name": "mixed", "score": 1.0}, {"name": "same", "score": 0.0}])"));
}

TEST(Profile, SamplesWithoutRowsAndSnapshots) {
  const Frame no_rows = Frame::from_columns({{"n", Column::float64({})}, {"t", Column::strings({})}});
  const Json p = _analyze_columns(no_rows, 0);
  // Without rows the ratios are 0.0, not the result of a division by zero, while mean, std, min
  // and max are null. A null std also keeps the column out of the top list.
  EXPECT_EQ(column_entry(p, "n"), Json::parse(R"({"name": "n", "dtype": "float64", "sample_count": 0, "null_ratio": 0.0,
      "distinct_count": 0, "distinct_ratio": 0.0, "is_identifier_candidate": false, "semantic_type": "numeric",
      "mean": null, "std": null, "min": null, "max": null})"));
  EXPECT_EQ(column_entry(p, "t")["variability_score"], 0.0);
  EXPECT_EQ(p["top_numeric_by_std"], Json::array());

  // A snapshot of a frame without rows has no columns at all; a long frame is sampled.
  EXPECT_EQ(build_etl_statistics_snapshot(no_rows)["column_count"], 0);
  std::vector<std::int64_t> ids(250);
  for (int i = 0; i < 250; ++i) ids[i] = i;
  const Json s = build_etl_statistics_snapshot(Frame::from_columns({{"id", Column::int64(ids)}}));
  // The row count is that of the whole frame, although the figures come from 100 sampled rows.
  EXPECT_EQ(s["row_count"], 250);
  EXPECT_EQ(s["sample_size"], 100);
  EXPECT_EQ(s["columns"][0]["sample_count"], 100);
}

// All four keys must be present, even for a profile of no columns. A positive column_count with an
// empty columns list, or with a text in its place, is not detailed; a column_count of 0 with empty
// lists is. The count may be text such as "3", and the two top lists may be null.
TEST(Profile, DetailTest) {
  const std::pair<Json, bool> cases[] = {
      {nullptr, false},
      {Json::array(), false},
      {"text", false},
      {{{"column_count", 3}}, false},
      {{{"column_count", 3}, {"columns", Json::array()}, {"top_numeric_by_std", Json::array()}, {"top_categorical_by_variability", Json::array()}}, false},
      {{{"column_count", "3"}, {"columns", "x"}, {"top_numeric_by_std", 1}, {"top_categorical_by_variability", 1}}, false},
      {{{"column_count", 0}, {"columns", Json::array()}, {"top_numeric_by_std", Json::array()}, {"top_categorical_by_variability", Json::array()}}, true},
      {{{"column_count", 0}, {"columns", Json::array()}, {"top_numeric_by_std", Json::array()}}, false},
      {{{"column_count", "3"}, {"columns", {1}}, {"top_numeric_by_std", nullptr}, {"top_categorical_by_variability", nullptr}}, true},
  };
  for (const auto& [stats, expected] : cases) EXPECT_EQ(has_detailed_etl_statistics(stats), expected) << stats.dump();
}

TEST(IdentifierColumns, NamesTurkishFoldingAndTextColumnsOnly) {
  const std::pair<const char*, bool> names[] = {
      {"Müşteri Adı", true}, {"MÜŞTERİ", true},    {"Tedarikçi", true},  {"Kişi", true},       {"Ürün Kodu", true},
      {"Urun Kodu", true},   {"Adet", true},       {"Cadde", true},      {"Adres", true},      {"Account Number", true},
      {"Username", true},    {"Filename", true},   {"  Company  ", true}, {"Region", false},    {"Tutar", false},
      {"Şehir", false},      {"", false},          {"Malzeme", true},    {"soyAD", true},      {"İl", false},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(_is_identifier_column(name), expected) << name;
  // The name is trimmed and lowercased, Turkish letters become their plain Latin ones, dotless ı
  // included, and the blank becomes an underscore. This is why "Ürün Kodu" and "Urun Kodu" are
  // judged alike.
  EXPECT_EQ(normalized_identifier_name(" Müşteri Adı "), "musteri_adi");

  const Frame df = Frame::from_columns({{"customer_name", Column::strings({"a"})},
                                        {"customer_id", Column::int64({1})},
                                        {"region", Column::strings({"x"})},
                                        {"Ürün", Column::object({Json(1)})},
                                        {"name_ts", Column::datetime({0})}});
  // A matching name is not enough: customer_id holds integers and name_ts dates, so both are
  // passed over. An object column counts as text even when its cell is a number.
  EXPECT_EQ(detect_identifier_columns(df), (std::vector<std::string>{"customer_name", "Ürün"}));
  // Without rows nothing is detected, although the column names are still there.
  EXPECT_EQ(detect_identifier_columns(df.head(0)), std::vector<std::string>{});
}

TEST(TableNames, IdsAndTableNames) {
  auto [id, table] = build_etl_table_name(12);
  EXPECT_EQ(id.size(), 36u);
  // This holds because the first eight characters of a generated id contain no hyphen, which would
  // be turned into an underscore.
  EXPECT_EQ(table, "etl_12_" + id.substr(0, 8));
  EXPECT_NE(build_etl_table_name(12).first, id);
  EXPECT_EQ(build_etl_table_name(12, "").first.size(), 36u);  // an empty text is no id
  // Hyphens become underscores and eight characters are kept: "ab-12-cd-34" gives "ab_12_cd". The
  // returned id itself is unchanged.
  EXPECT_EQ(build_etl_table_name(5, "ab-12-cd-34"), (std::pair<std::string, std::string>{"ab-12-cd-34", "etl_5_ab_12_cd"}));
  // Seven two-byte letters and the hyphen make eight characters; a cut after eight bytes would
  // keep only four letters. The first argument may be text as well as a number.
  EXPECT_EQ(build_etl_table_name("pkg", "çğüşöıİ-x").second, "etl_pkg_çğüşöıİ_");  // characters, not bytes
}

TEST(Steps, WhichStepListsMustSeeTheWholeResult) {
  // The j in the raw string delimiters is needed because scripts such as sum(amount) put a bracket
  // right before a quote, which would end a plain raw string. Grouping is found in any letter case
  // and spacing, and OVER only as a word, so "overdue" does not count. A script in code is used
  // before one in script, unless it is empty. Step types are case-sensitive.
  const std::pair<Json, bool> cases[] = {
      {nullptr, false},
      {Json::array(), false},
      {Json::parse(R"j([{"type": "calc", "params": {"formula": "a + b"}}, {"type": "sort", "params": {"col": "a"}}])j"), false},
      {Json::parse(R"j([{"type": "python", "params": {"code": "df = df"}}])j"), true},
      {Json::parse(R"j([{"type": "dsl", "params": {"script": "filter amount > 0"}}])j"), false},
      {Json::parse(R"j([{"type": "dsl", "params": {"script": "GROUP   BY region:\n  metric total = sum(amount)"}}])j"), true},
      {Json::parse(R"j([{"type": "dsl", "params": {"code": "column r = row_number() over (order by a)", "script": "filter a > 1"}}])j"), true},
      {Json::parse(R"j([{"type": "dsl", "params": {"code": "", "script": "column r = lag(a) OVER (partition by b)"}}])j"), true},
      {Json::parse(R"j([{"type": "dsl", "params": {"script": "column overdue = due < today()"}}])j"), false},
      {Json::parse(R"j([{"type": "Python"}])j"), false},
  };
  for (const auto& [steps, expected] : cases) EXPECT_EQ(steps_need_whole_result(steps), expected) << steps.dump();
}

TEST(Steps, FramesPassThroughUntilAnEngineIsInstalled) {
  const Frame df = Frame::from_columns({{"a", Column::int64({1, 2})}});
  const Json steps = Json::parse(R"([{"type": "drop", "params": {"col": "a"}}])");
  // Clears the engine first, so the next check does not depend on which tests ran earlier. The
  // drop step then has no effect and the frame keeps its column.
  set_step_engine({});
  EXPECT_TRUE(apply_etl_steps(df, steps).equals(df));
  set_step_engine([](const Frame& f, const Json&) { return f.head(1); });
  EXPECT_EQ(apply_etl_steps(df, steps).num_rows(), 1u);
  EXPECT_EQ(apply_etl_steps(df, Json::array()).num_rows(), 2u);  // no steps: the frame itself
  EXPECT_EQ(apply_etl_steps(df.head(0), steps).num_rows(), 0u);
  // Leaves no engine behind for later tests in the same process.
  set_step_engine({});
}

}  // namespace
}  // namespace vx::etl
