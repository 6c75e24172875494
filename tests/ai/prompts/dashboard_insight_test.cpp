// Chart data reduction per chart type, chart statistics, the AI chart context, the token
// estimate and the dashboard insight prompt.
#include "ai/prompts/dashboard_insight.h"
#include "ai/prompts/prompts.h"
#include "platform/frame/records.h"
#include "platform/py/datetime.h"
#include "platform/py/str_methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vx::ai::prompts {
namespace {

using frame::Column;
using frame::Frame;

// Expected values are compared as parsed JSON, so line breaks and indentation inside the raw
// strings do not matter.
Json J(const char* text) { return json::loads(text); }

std::vector<std::int64_t> iota_ints(std::size_t n, std::int64_t from = 0) {
  std::vector<std::int64_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// n rows: "pos" 0..n-1, "cat" one of `categories` texts in turn, "val" = pos.
Frame frame_of(std::size_t n, std::size_t categories = 3) {
  std::vector<std::string> cats;
  // Categories go round by index: with three of them, rows 0, 3, 6 are "c0" and row 4 is "c1".
  for (std::size_t i = 0; i < n; ++i) cats.push_back("c" + std::to_string(i % categories));
  std::vector<double> vals;
  for (std::size_t i = 0; i < n; ++i) vals.push_back(static_cast<double>(i));
  return Frame::from_columns({{"pos", Column::int64(iota_ints(n))}, {"cat", Column::strings(cats)}, {"val", Column::float64(vals)}});
}

// "pos" holds the original row number, so this shows which rows a reduction kept and in what
// order. It needs an integer column named "pos".
std::vector<std::int64_t> positions(const Frame& df) {
  const Column& c = df.column("pos");
  return {c.ints().begin(), c.ints().end()};
}

TEST(ReduceChartData, RulePerChartType) {
  struct Case {
    const char* type;
    std::size_t rows;
    std::int64_t max_rows;
    std::size_t expect_rows;
    std::vector<std::int64_t> first;  // leading positions, when the rule fixes them
  };
  // Some rows worked out: "Stacked_BAR" shows that case is ignored and that the type is matched by
  // a part of the name. A line of 150 rows stays whole over a budget of 100. The area takes steps
  // of 1001 / 50 = 20, so rows 0, 20, ... 1000 make 51, one over the budget. The gauge splits 5
  // into 5 / 2 = 2 rows from each end, hence 4; the radar's 1 / 2 = 0 leaves none. An empty
  // `first` means that the order is not checked.
  const Case cases[] = {
      {"bar", 50, 50, 50, {0, 1}},                  // at the budget: unchanged
      {"Stacked_BAR", 300, 50, 20, {299, 298, 297}},  // the largest values first, at most 20
      {"line", 150, 100, 150, {0, 1}},
      {"area", 1001, 50, 51, {0, 20, 40}},
      {"donut", 100, 50, 50, {0, 1}},               // head and tail
      {"gauge", 100, 5, 4, {0, 1, 98, 99}},
      {"radar", 100, 1, 0, {}},
      {"map_scatter", 200, 10, 10, {}},
      {"heatmap", 400, 50, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Frame df = frame_of(c.rows);
    const Frame out = reduce_chart_data(df, c.type, c.max_rows);
    EXPECT_EQ(out.num_rows(), c.expect_rows);
    // A reduction may drop columns, and positions() needs "pos", so its presence is checked first.
    const auto pos = out.has_column("pos") ? positions(out) : std::vector<std::int64_t>{};
    // Bounded by both sizes: a wrong row count has already been reported above and must not lead
    // to reading past the end.
    for (std::size_t i = 0; i < c.first.size() && i < pos.size(); ++i) EXPECT_EQ(pos[i], c.first[i]) << i;
  }
  // The heat map keeps every 20th column of 3: the first only; sampling is the same on every call.
  EXPECT_EQ(reduce_chart_data(frame_of(400), "heatmap", 50).columns(), (std::vector<std::string>{"pos"}));
  EXPECT_TRUE(reduce_chart_data(frame_of(200), "scatter", 10).equals(reduce_chart_data(frame_of(200), "scatter", 10)));
  EXPECT_EQ(reduce_chart_data(frame_of(200), "scatter", 10).num_rows(), 10u);
}

TEST(ReduceChartData, BarWithMissingValuesAndTopSlices) {
  std::vector<double> vals(300, std::nan(""));
  // Five real values among 295 missing ones, fewer than the 20 rows that a bar chart keeps.
  for (int i : {3, 40, 41, 100, 250}) vals[i] = i;
  const Frame sparse = Frame::from_columns({{"v", Column::float64(vals)}, {"pos", Column::int64(iota_ints(300))}});
  const auto pos = positions(reduce_chart_data(sparse, "bar", 50));
  ASSERT_EQ(pos.size(), 20u);
  // The values come first, in descending order, then rows with a missing value fill up to 20 in
  // their original order: 0, 1, 2, 4 and so on.
  EXPECT_EQ(std::vector<std::int64_t>(pos.begin(), pos.begin() + 7), (std::vector<std::int64_t>{250, 100, 41, 40, 3, 0, 1}));

  // A pie of 500 rows over three categories: three groups and "Diğerleri" with 0.
  const Frame pie = reduce_chart_data(frame_of(500).select({"cat", "val"}), "pie", 50);
  ASSERT_EQ(pie.num_rows(), 4u);
  // c1 has 167 rows with mean 250, so 41750; c0 has 167 with mean 249, so 41583; c2 has 166 with
  // mean 249.5, so 41417.
  EXPECT_EQ(pie.column("cat").json_at(0), "c1") << "largest sum first (1 + 4 + ... + 499)";
  EXPECT_EQ(pie.column("cat").json_at(3), "Diğerleri");
  // All three groups fit, so nothing is left over, yet the rest row is still added with 0.
  EXPECT_EQ(pie.column("val").json_at(3), 0.0);
  // 40 categories: 15 kept plus the rest.
  const Frame many = reduce_chart_data(frame_of(2000, 40).select({"cat", "val"}), "treemap", 50);
  ASSERT_EQ(many.num_rows(), 16u);
  // Each of the 40 categories has 50 rows. Folding 25 of them into one row must not lose value, so
  // the 16 rows still add up to 0 + 1 + ... + 1999 = 1999000.
  double total = 0;
  for (std::size_t r = 0; r < many.num_rows(); ++r) total += many.column("val").floats()[r];
  EXPECT_DOUBLE_EQ(total, 1999.0 * 2000 / 2) << "the rest is kept in Diğerleri";
  // No numeric column: the first rows.
  EXPECT_EQ(reduce_chart_data(frame_of(100).select({"cat"}), "funnel", 10).num_rows(), 10u);
  // A histogram: the summary table of the numeric columns.
  const Frame summary = reduce_chart_data(frame_of(5000), "histogram", 50);
  // One row per statistic, whatever the input size; the text column "cat" has no place in it.
  EXPECT_EQ(summary.num_rows(), 8u);
  EXPECT_EQ(summary.columns(), (std::vector<std::string>{"pos", "val"}));
  // With a date-time column: the date-times beside the numbers, the standard deviation last.
  std::vector<std::int64_t> days;
  // The columns hold nanoseconds since 1970-01-01, and the factor is one day, so row i is day i.
  for (std::int64_t i = 0; i < 200; ++i) days.push_back(i * 86'400'000'000'000LL);
  const Frame dated = Frame::from_columns({{"day", Column::datetime(days)}, {"n", Column::int64(iota_ints(200))}});
  const Frame both = reduce_chart_data(dated, "histogram", 50);
  ASSERT_EQ(both.num_rows(), 8u);
  // Row 0 is the count, row 2 the minimum and row 6 the maximum: day 199 counted from 1 January is
  // 19 July. Row 7, the standard deviation, is null for dates.
  EXPECT_EQ(both.column("day").json_at(0), 200);
  EXPECT_EQ(both.column("day").json_at(2), "1970-01-01 00:00:00");
  EXPECT_EQ(both.column("day").json_at(6), "1970-07-19 00:00:00");
  EXPECT_TRUE(both.column("day").json_at(7).is_null());
  // The sample deviation, dividing by n - 1: for 0..199 the variance is 200 * 201 / 12 = 3350,
  // whose root is 57.879.
  EXPECT_NEAR(both.column("n").json_at(7).get<double>(), 57.879184513951124, 1e-9);
}

TEST(ChartStatistics, SummariesCorrelationsTopValuesAndTimeRange) {
  // A frame without data gives an empty object, not a set of zero counts, so callers must not
  // expect row_count to be there.
  EXPECT_EQ(get_chart_statistics(Frame()), Json::object());
  // The columns carry the edge cases: "b" has a missing number, "d" is out of order and holds a
  // missing date, "flag" is boolean.
  const Frame df = Frame::from_columns({
      {"a", Column::int64({1, 2, 3, 4})},
      {"b", Column::float64({2, 4, 6, std::nan("")})},
      {"c", Column::float64({4, 3, 2, 1})},
      {"t", Column::strings({"x", "y", "x", "z"})},
      {"d", Column::datetime({0, 86'400'000'000'000LL * 10 + 3'600'000'000'000LL, frame::kNaT, 86'400'000'000'000LL})},
      {"flag", Column::boolean({1, 0, 1, 0})},
  });
  const Json s = get_chart_statistics(df);
  EXPECT_EQ(s["row_count"], 4);
  EXPECT_EQ(s["column_count"], 6);
  EXPECT_EQ(s["numeric_summary"].size(), 3u) << "booleans are no numbers";
  // The standard deviation divides by n - 1: sqrt(5 / 3) = 1.29. Quartiles interpolate between
  // neighbours: q25 lies at position 0.25 * 3 = 0.75, between 1 and 2, hence 1.75.
  EXPECT_EQ(s["numeric_summary"]["a"], J(R"({"min": 1.0, "max": 4.0, "mean": 2.5, "median": 2.5,
                                              "std": 1.2909944487358056, "q25": 1.75, "q75": 3.25})"));
  std::vector<std::string> pairs;
  for (auto it = s["correlations"].begin(); it != s["correlations"].end(); ++it) pairs.push_back(it.key());
  // Each pair of numeric columns appears once, named with the earlier column first, and no column
  // is paired with itself.
  EXPECT_EQ(pairs, (std::vector<std::string>{"a_vs_b", "a_vs_c", "b_vs_c"}));
  // "c" falls by one whenever "a" rises by one, a perfect inverse relation.
  EXPECT_DOUBLE_EQ(s["correlations"]["a_vs_c"].get<double>(), -1.0);
  EXPECT_EQ(s["top_values"], J(R"({"t": {"x": 2, "y": 1, "z": 1}})"));
  // The earliest and latest dates are taken, not the first and last rows, and the missing one is
  // skipped. The span is 10 days and 1 hour; "days" counts whole days.
  EXPECT_EQ(s["time_range"], J(R"({"start": "1970-01-01 00:00:00", "end": "1970-01-11 01:00:00", "days": 10})"));
  EXPECT_TRUE(get_chart_statistics(frame_of(3))["time_range"].is_null());
}

TEST(ChartContext, SampleStatisticsAndNote) {
  // A null frame is allowed. Comparing the dumped text also fixes the order of the keys, that the
  // type keeps its spelling, and that there is no sample_size key.
  EXPECT_EQ(prepare_chart_context_for_ai(nullptr, "Bar").dump(),
            R"({"row_count":0,"chart_type":"Bar","sample_data":null,"statistics":null})");
  const Frame thirty = frame_of(30);
  Json c = prepare_chart_context_for_ai(&thirty, "bar");
  // The sample stops at 20 rows even when no reduction took place. The note below compares the
  // reduced frame with the input, not the sample, and so still speaks of all the data.
  EXPECT_EQ(c["sample_data"].size(), 20u);
  EXPECT_EQ(c["sample_data"][0], J(R"({"pos": 0, "cat": "c0", "val": 0.0})"));
  EXPECT_TRUE(c["statistics"].is_null());
  EXPECT_EQ(c["sample_size"], "Tüm veri gösteriliyor");

  const Frame eight_hundred = frame_of(800);
  c = prepare_chart_context_for_ai(&eight_hundred, "line", 50);
  // 800 rows at a budget of 50 give a step of 16. The sample is the first 20 of the 50 kept rows,
  // so its last entry is row 19 * 16 = 304 and the later part of the line is not in it.
  EXPECT_EQ(c["sample_data"][1]["pos"], 16);
  EXPECT_EQ(c["sample_data"][19]["pos"], 304);
  EXPECT_TRUE(c["statistics"].is_null());

  const Frame big = frame_of(1001);
  c = prepare_chart_context_for_ai(&big, "line", 50);
  EXPECT_EQ(c["sample_data"].size(), 20u);
  // The statistics cover all 1001 input rows, not the 51 kept. They appear for this size but not
  // for the 800 rows above.
  EXPECT_EQ(c["statistics"]["row_count"], 1001);
  EXPECT_EQ(c["sample_size"], "Toplam 1001 satırdan 51 satır gösteriliyor");

  // Dates at midnight show as dates; other times with the time.
  const Frame dates = Frame::from_columns({{"day", Column::datetime({0, 86'400'000'000'000LL})},
                                           {"at", Column::datetime({0, 90'000'000'000LL})}});
  c = prepare_chart_context_for_ai(&dates, "table");
  // The format is chosen per column: "at" has one time that is not midnight (90 seconds), so its
  // midnight value is written with the time as well.
  EXPECT_EQ(c["sample_data"], J(R"([{"day": "1970-01-01", "at": "1970-01-01 00:00:00"},
                                    {"day": "1970-01-02", "at": "1970-01-01 00:01:30"}])"));
}

TEST(TokenEstimate, CodePointsOverThree) {
  // The text "[]" has two characters, and 2 / 3 rounds down to 0.
  EXPECT_EQ(estimate_tokens(Json::array()), 0);
  // Characters count, not bytes: the 12 bytes of this text would give 4.
  EXPECT_EQ(estimate_tokens(J(R"(["ğğğğ"])")), 2) << "[\"ğğğğ\"] is 8 characters";
  // The count includes the blanks after commas and colons; without those four it would be 19
  // characters and an estimate of 6.
  EXPECT_EQ(estimate_tokens(J(R"([{"a": 1, "b": [1, 2]}])")), 7) << "[{\"a\": 1, \"b\": [1, 2]}] is 23 characters";
}

TEST(DashboardInsightPrompt, SectionsModesAndLanguages) {
  // The prompt prints the reporting date and time, so the clock is held still to make the text
  // predictable.
  ScopedPromptClock clock([] { return py::make_datetime(2025, 3, 5, 14, 7); });
  // Large enough for the context to carry statistics, which the numeric summary line needs.
  const Frame big = frame_of(1500);
  Json context = prepare_chart_context_for_ai(&big, "bar");
  context["title"] = "Satışlar";
  context["type"] = "bar";
  context["description"] = "Aylık";
  Json bare = Json::object();
  // Title, type, description and row count are left out on purpose, to reach the fallback texts of
  // the second chart.
  bare["sample_data"] = J(R"([{"a": 1}])");

  const std::string tr = get_dashboard_insight_prompt({.chart_contexts = Json::array({context, bare}), .insight_type = "kpi",
                                                       .max_length = 300, .lang = "tr"});
  for (const char* part : {"\n## ROLE: STRATEGIC DATA ANALYST\n\n", "Tüm çıktın TÜRKÇE olmalı.\n\n\n## ÖZET RAPOR MODU\n",
                           "- Maksimum 300 karakter\n", "There are a total of 2 charts in the dashboard:\n\n",
                           "\n**Chart 1: Satışlar**\n- Tip: bar\n- Açıklama: Aylık\n- Veri Bilgisi: Toplam 1500 satırdan 20 satır gösteriliyor\n- Sayısal Özet: {\"pos\": {\"min\": 0.0,",
                           "\n**Chart 2: Bilinmiyor**\n- Tip: Bilinmiyor\n- Açıklama: \n- Veri Sayısı: 0\n- Örnek Veri: [{\"a\": 1}]\n\n",
                           "- Raporlama Tarihi: 05.03.2025 14:07\n- Maximum Length: 300 characters\n- Insight Type: kpi",
                           "\n\n## ÇIKTI FORMATI\n\nSadece içgörü metnini üret. Markdown formatı kullan.\n"})
    EXPECT_NE(tr.find(part), std::string::npos) << part << "\n---\n" << tr;
  const std::size_t summary_at = tr.find("- Sayısal Özet: ");
  const std::size_t summary_end = tr.find("...\n", summary_at);
  ASSERT_NE(summary_end, std::string::npos);
  // The summary is cut to 200 characters before the "...". The offset 18 is the label's length in
  // bytes: 16 characters, of which "ı" and "Ö" take two bytes each. The result is counted in code
  // points, so a cut by bytes would show here.
  EXPECT_EQ(py::len_code_points(tr.substr(summary_at + 18, summary_end - summary_at - 18)), 200u);

  // "EN" in capitals still selects English, and the omitted max_length shows up as 500. The "-
  // Tip" label stays Turkish in both languages.
  const std::string en = get_dashboard_insight_prompt({.chart_contexts = Json::array({bare}), .insight_type = "recommendations",
                                                       .include_stats = false, .lang = "EN"});
  for (const char* part : {"All your output MUST BE IN ENGLISH.", "## ACTION RECOMMENDATIONS MODE", "- Maximum 500 characters\n",
                           "**Chart 1: Unknown**\n- Tip: Unknown", "- Reporting Date: 05.03.2025 14:07"})
    EXPECT_NE(en.find(part), std::string::npos) << part;
  // `context` does carry statistics, so the missing summary is due to the flag alone.
  const std::string no_stats = get_dashboard_insight_prompt({.chart_contexts = Json::array({context}), .include_stats = false});
  EXPECT_EQ(no_stats.find("Sayısal Özet"), std::string::npos);
  EXPECT_NE(get_dashboard_insight_prompt({.insight_type = "analysis", .lang = "en"}).find("## IN-DEPTH ANALYSIS MODE"),
            std::string::npos);
  // All arguments are optional: without charts the section keeps its heading and count, followed
  // by empty lines.
  EXPECT_NE(get_dashboard_insight_prompt({}).find("There are a total of 0 charts in the dashboard:\n\n\n\n## EK BİLGİ"),
            std::string::npos);
}

}  // namespace
}  // namespace vx::ai::prompts
