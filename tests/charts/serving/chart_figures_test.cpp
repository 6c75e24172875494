// Stored charts drawn through the chart data endpoint give the figure their metric spec asks for: the
// orientation, both dimensions of a bar with a breakout, time buckets in time order on bars and
// on the health-check fixture's monthly line, a style's unusable colour left out, value labels
// that show, named traces, ISO 8601 date-times and what a click on the chart names.
#include "data/subjects/fixture_dataset.h"
#include "app/foundation/directories.h"
#include "platform/frame/records.h"
#include "serving_test_support.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace vx::charts {
namespace {

using namespace testing;
using frame::Column;
using frame::Frame;

// Midnight UTC of a calendar day in nanoseconds since 1970, the unit the frame's datetime column
// is given. For 2024-01-03 that is 19725 days, or 1704240000 seconds, times 1000000000.
std::int64_t day_ns(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // The LL factors make the product 64-bit; a day in nanoseconds is already far beyond 32 bits.
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * 86400LL * 1000000000LL;
}

// The reverse of day_ns(). The division drops any time of day, and is exact here because the
// values passed in are midnights.
std::chrono::days days_cast(std::int64_t ns) { return std::chrono::days(ns / (86400LL * 1000000000LL)); }

// Two regions by two segments over the twelve months of 2024 (two orders a month, the later
// one worth more), and one order of 2023.
Frame orders_frame() {
  std::vector<std::string> regions, segments;
  std::vector<std::int64_t> days;
  std::vector<double> amounts;
  // South orders on the 3rd for 100 × m and North on the 23rd for 100 × m + 1. Over the year South
  // has 7800 and North 7812, close but never tied, so an order by size is well defined.
  for (unsigned m = 1; m <= 12; ++m) {
    for (unsigned k = 0; k < 2; ++k) {
      regions.push_back(k ? "North" : "South");
      // The segment depends on the month alone: odd months are Retail, even ones Corporate. South
      // and North therefore have six orders in each segment.
      segments.push_back(m % 2 ? "Retail" : "Corporate");
      days.push_back(day_ns(2024, m, 3 + 20 * k));
      amounts.push_back(100.0 * m + k);
    }
  }
  // The earliest order is also worth more than any month of 2024, the best of which is December
  // with 1200 + 1201 = 2401. It also gives East a single segment, so one region and segment pair
  // has no rows.
  regions.push_back("East");
  segments.push_back("Retail");
  days.push_back(day_ns(2023, 12, 30));
  amounts.push_back(5000.0);
  std::vector<std::string> day_texts;  // the same days as a CSV file writes them
  for (std::int64_t ns : days) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days_cast(ns)}};
    // Ten characters and the terminating zero fit well within the 16.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    day_texts.push_back(text);
  }
  return Frame::from_columns({{"region", Column::strings(regions)},
                              {"segment", Column::strings(segments)},
                              {"order_date", Column::datetime(days)},
                              {"order_day", Column::strings(day_texts)},
                              {"amount", Column::float64(amounts)}});
}

Json J(const char* text) { return json::loads(text); }

// Gives each test a clean configuration with the orders table behind etl "e-orders", and a
// signed-in admin client. draw() stores one chart and requests it; the store table is shared by
// the suite.
class ChartFigures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { put_table(orders_frame(), "orders"); }
  void SetUp() override {
    // Has to come before the files below, which it would otherwise be able to wipe out again.
    reset_configuration();
    put_config_json("subjects.json",
                    {{"subjects", {{{"id", 1}, {"name", "Satış"},
                                    {"etl", {{{"id", "e-orders"}, {"name", "Orders"}, {"duckdb_table", "orders"}}}}}}}});
    put_config_json("users.json", {{"admin", {{"id", 1}, {"role", "admin"}}}});
    app_ = make_main_app();
    admin_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
  }
  // The answer for one stored chart over the orders (or the fixture) dataset.
  Answer draw(const char* spec, const char* etl = "e-orders", Json subject = 1, const std::string& query = "") {
    // The subject is JSON because its type varies: the orders use the number 1, the fixture
    // dataset passes the text "-99901". It is taken by value and moved into the chart.
    Json chart = {{"id", 1}, {"title", "Chart"}, {"subject_id", std::move(subject)}, {"etl_id", etl},
                  {"metric_spec", J(spec)}};
    put_config_json("charts_config.json", {{"charts", Json::array({chart})}});
    // The query is appended as given, so it must bring its own "?" and escaped values.
    return get(*admin_, "/api/get_chart_data/system_1" + query);
  }
  // The client is built on *app_, so the application is declared first and destroyed last.
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_;
};

// Keeps the order of the list, so comparing the result checks the drawing order as well as the
// labels.
std::vector<std::string> texts_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& v : list) out.push_back(v.get<std::string>());
  return out;
}

TEST_F(ChartFigures, StoredChartsDrawWhatTheirSpecAsks) {
  // The thirteen month labels in time order: the twelve of 2024, zero-padded so they read
  // "2024-01", then "2023-12" put in front.
  std::vector<std::string> months;
  for (int m = 1; m <= 12; ++m) months.push_back("2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m));
  months.insert(months.begin(), "2023-12");

  // The check is a std::function because some of the lambdas capture the month list. An ASSERT
  // inside a check returns from the lambda alone, and the loop carries on with the next case.
  struct Case {
    const char* name;
    const char* spec;
    std::function<void(const Json& body)> check;
  } cases[] = {
      {"horizontal bar, orientation in the presentation",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}],
           "presentation": {"orientation": "horizontal"}, "style": {"bargap": 0.5, "opacity": 0.6}})",
       [](const Json& body) {
         // Horizontal bars swap the axes: the regions are on y and the values on x. The list runs
         // from the bottom up, East 5000, South 7800, North 7812.
         const Json& t = body["data"][0];
         EXPECT_EQ(t["orientation"], "h");
         EXPECT_EQ(texts_of(t["y"]), (std::vector<std::string>{"East", "South", "North"}));  // the largest on top
         EXPECT_EQ(body["layout"]["bargap"], 0.5);
         EXPECT_EQ(t["marker"]["opacity"], 0.6);
       }},
      {"a reference line keeps its dash",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}],
           "presentation": {"reference_line": {"value": 4000, "label": "Hedef", "dash": "dot"}}})",
       [](const Json& body) {
         // Fatal, because the next line indexes into "shapes" and needs it to exist.
         ASSERT_TRUE(body["layout"].contains("shapes")) << body["layout"].dump();
         EXPECT_EQ(body["layout"]["shapes"][0]["line"]["dash"], "dot");
       }},
      {"presentation keys the renderer cannot use are left out",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}],
           "presentation": {"axis_label_max_length": "long", "axis_label_max_ticks": [1], "x_tick_angle": "steep",
                            "orientation": {"h": 1}},
           "style": {"opacity": "half", "bargap": "wide"}})",
       [](const Json& body) { EXPECT_EQ(body["data"][0]["x"].size(), 3u); }},
      {"a long label is shortened as the presentation says",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}],
           "presentation": {"axis_label_max_length": "8"}})",
       [](const Json& body) { EXPECT_FALSE(body["layout"]["xaxis"]["ticktext"].empty()); }},
      {"horizontal bar, orientation at the top of the metric spec",
       R"({"chart_family": "bar", "orientation": "horizontal", "x_dimension": "region",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) { EXPECT_EQ(body["data"][0]["orientation"], "h"); }},
      {"bar with an x dimension and a breakout",
       R"({"chart_family": "bar", "x_dimension": "region", "breakout_dimension": "segment",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) {
         ASSERT_EQ(body["data"].size(), 2u);
         // Keyed by segment, then region, so neither the order of the traces nor that of the bars
         // matters.
         std::map<std::string, std::map<std::string, double>> bars;
         for (const Json& t : body["data"])
           for (std::size_t i = 0; i < t["x"].size(); ++i)
             bars[t["name"].get<std::string>()][t["x"][i].get<std::string>()] = t["y"][i].get<double>();
         // Retail is the odd months: South 100+300+...+1100, North one more each; East's 2023 order.
         EXPECT_EQ(bars["Retail"], (std::map<std::string, double>{{"East", 5000}, {"North", 3606}, {"South", 3600}}));
         // East has no Corporate order and is absent from that trace, not listed with 0. South's
         // even months add up to 100 × 42 = 4200, and North has six more.
         EXPECT_EQ(bars["Corporate"], (std::map<std::string, double>{{"North", 4206}, {"South", 4200}}));
         // Bars side by side are the default; the next case asks for "stacked" and gets "stack".
         EXPECT_EQ(body["layout"]["barmode"], "group");
       }},
      {"stacked bar with a breakout",
       R"({"chart_family": "bar", "x_dimension": "region", "breakout_dimension": "segment", "group_mode": "stacked",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) { EXPECT_EQ(body["layout"]["barmode"], "stack"); }},
      {"bar over a date by month",
       R"({"chart_family": "bar", "x_dimension": "order_date", "x_role": "time", "time_grain": "month",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [&](const Json& body) {
         const Json& t = body["data"][0];
         EXPECT_EQ(texts_of(t["x"]), months);  // every bucket, in time order, 2023's large one included
         // Index 0 is December 2023. A chart ordered by size would also put it first, so it is the
         // full list above that proves time order.
         EXPECT_EQ(t["y"][0], 5000.0);
         EXPECT_EQ(t["y"][3], 601.0);  // March 2024: 300 + 301
         EXPECT_EQ(body["interaction"]["column"], "order_date");
         // The operation goes with the monthly grain and tells the page how to turn a clicked
         // label such as "2024-03" into a filter on order_date.
         EXPECT_EQ(body["interaction"]["op"], "year-month");
         EXPECT_EQ(body["interaction"]["label"], "order_date");
       }},
      {"bar over a date by quarter with a breakout",
       R"({"chart_family": "bar", "x_dimension": "order_date", "time_grain": "quarter", "breakout_dimension": "region",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) {
         for (const Json& t : body["data"]) {
           // North is the region to look at since it has an order in each month and so fills all
           // four quarters of 2024. East, with its one order in 2023, would show a different list.
           if (t["name"] != "North") continue;
           EXPECT_EQ(texts_of(t["x"]), (std::vector<std::string>{"2024Q1", "2024Q2", "2024Q3", "2024Q4"}));
         }
       }},
      {"bar over dates written as text, by month",
       R"({"chart_family": "bar", "x_dimension": "order_day", "time_grain": "month",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [&](const Json& body) { EXPECT_EQ(texts_of(body["data"][0]["x"]), months); }},
      {"bad colour in a bar's style",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}],
           "style": {"colors": ["#12345", "#222222"]}})",
       [](const Json& body) {
         // The bad colour costs the chart none of its three regions.
         EXPECT_EQ(body["data"][0]["x"].size(), 3u);
         // "#12345" has five digits, a length no hex colour has. The closing quote is part of the
         // search, so a valid six-digit colour that starts with the same digits would not match.
         EXPECT_EQ(body.dump().find("#12345\""), std::string::npos);
       }},
      {"bad colour in a line's style",
       R"({"chart_family": "line", "x_dimension": "order_date", "time_grain": "month", "measures": [{"column": "amount"}],
           "style": {"colors": ["#12345"]}})",
       [](const Json& body) { EXPECT_EQ(body["data"][0]["line"]["color"], "#4F46E5"); }},
      {"bad colour in a scatter's style",
       R"({"chart_family": "scatter", "x_dimension": "region", "x_role": "category", "measures": [{"column": "amount"}],
           "style": {"colors": ["#12345", "#222222"], "color": "nope"}})",
       [](const Json& body) { EXPECT_FALSE(body["data"].empty()); }},
      {"bad colour in a gauge's style",
       R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "sum"}],
           "style": {"colors": ["#12345"]}})",
       [](const Json& body) { EXPECT_EQ(body["data"][0]["gauge"]["bar"]["color"], "#4F46E5"); }},
      {"labels on monthly bars of millions",
       R"({"chart_family": "bar", "x_dimension": "order_date", "time_grain": "month",
           "measures": [{"column": "amount", "aggregation": "sum"}], "presentation": {"show_labels": "end"}})",
       [](const Json& body) {
         const Json& t = body["data"][0];
         // The format puts in thousands separators and drops decimals, so 5000 is shown as 5,000.
         EXPECT_EQ(t["texttemplate"], "%{y:,.0f}");
         EXPECT_EQ(t["textposition"], "outside");
         // Labels outside the bar may cross the edge of the plot area; with clipping on they would
         // be cut off there.
         EXPECT_EQ(t["cliponaxis"], false);
         // Plotly's uniformtext setting can hide labels that do not fit at a common size, which
         // would defeat a request to show them.
         EXPECT_FALSE(body["layout"].contains("uniformtext"));
         // The longest bar is 5000, so an axis ending exactly there would leave its label no
         // space.
         EXPECT_GT(body["layout"]["yaxis"]["range"][1].get<double>(), 5000.0);  // room above the longest bar
       }},
      {"labels on horizontal bars of counts",
       R"({"chart_family": "bar", "x_dimension": "region", "orientation": "horizontal",
           "measures": [{"column": "*", "aggregation": "count"}], "presentation": {"show_labels": "end"}})",
       [](const Json& body) {
         const Json& t = body["data"][0];
         // The value is on x for horizontal bars, so the template reads x where the vertical case
         // above reads y.
         EXPECT_EQ(t["texttemplate"], "%{x:,.0f}");  // counts without decimals
         EXPECT_EQ(t["cliponaxis"], false);
         // South and North have twelve orders each, so the axis has to run past 12 to leave room
         // for the labels.
         EXPECT_GT(body["layout"]["xaxis"]["range"][1].get<double>(), 12.0);
       }},
      {"every trace named, the trend overlay's bar too",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "label": "Tutar"}],
           "presentation": {"overlay_line": true}})",
       [](const Json& body) {
         // The overlay is a second trace beside the bars; without the size check a missing one
         // would be indexed below.
         ASSERT_EQ(body["data"].size(), 2u);
         EXPECT_EQ(body["data"][0]["name"], "Tutar");
         EXPECT_EQ(body["data"][1]["name"], "Trend");
       }},
      {"a top-N cut says what it left out",
       R"({"chart_family": "bar", "x_dimension": "order_date", "x_role": "category",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) {
         // Read as a category the date is not put into months, so each of the 25 order days is its
         // own bar and the chart cuts them to 15.
         EXPECT_EQ(body["data"][0]["x"].size(), 15u);
         EXPECT_EQ(body["top_n_note"]["total"], 25);
         EXPECT_EQ(body["top_n_note"]["text"], "25 içinden ilk 15");
         // The note is the last annotation of the layout. Its text says "the first 15 out of 25"
         // and must equal the one in top_n_note.
         EXPECT_EQ(body["layout"]["annotations"].back()["text"], "25 içinden ilk 15");
       }},
      {"no note when every category is drawn",
       R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}],
           "top_n": 3})",
       [](const Json& body) { EXPECT_FALSE(body.contains("top_n_note")); }},
      {"date-times in ISO 8601",
       R"({"chart_family": "bar", "x_dimension": "order_date", "x_role": "category",
           "measures": [{"column": "amount", "aggregation": "sum"}]})",
       [](const Json& body) {
         const std::string first = body["data"][0]["x"][0].get<std::string>();
         // A date and time without fraction or zone, such as 2024-01-03T00:00:00, has 19
         // characters. Index 10 is the separator, which has to be a T and not a blank.
         EXPECT_EQ(first.size(), 19u) << first;
         EXPECT_EQ(first[10], 'T') << first;
       }},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures reported from inside the check, whose own messages do not say
    // which spec was drawn.
    SCOPED_TRACE(c.name);
    const Answer a = draw(c.spec);
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // Applies to all cases, so a trace without a text name fails even where the case's own check
    // looks at something else.
    for (const Json& t : a.body["data"]) EXPECT_TRUE(t.contains("name") && t["name"].is_string()) << t.dump();
    c.check(a.body);
  }
}

TEST_F(ChartFigures, AnUnusableColourIsLoggedAndLeftOut) {
  const Answer a = draw(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}],
                            "style": {"colors": ["#12345", "#222222"]}})");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  // Fatal, because the next line reads the first of these log lines.
  ASSERT_FALSE(a.lines_with("[ChartStyle]").empty());
  // The log quotes the rejected colour, so whoever reads it can find the value in the stored
  // style.
  EXPECT_NE(a.lines_with("[ChartStyle]")[0].find("'#12345'"), std::string::npos);
}

// A sum over text is answered as a bad request with a message for the user: the region column
// holds text, not numbers. The default in value() turns a missing error key into a plain mismatch.
TEST_F(ChartFigures, AMeasureOverATextColumnSaysSoInsteadOfFailing) {
  const Answer a = draw(R"({"chart_family": "bar", "x_dimension": "segment", "measures": [{"column": "region", "aggregation": "sum"}]})");
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body.value("error", ""), "region sütunu sayı değil, metin içeriyor.");
}

TEST_F(ChartFigures, TheFixturesMonthlyLineHasEveryMonth) {
  // The fixture dataset is reached through its own etl id and the subject "-99901", passed as
  // text, with no entry in the subjects.json written by SetUp.
  const Answer a = draw(R"({"chart_family": "line", "x_dimension": "orderdate", "x_role": "time", "time_grain": "month",
                            "measures": [{"column": "sales", "aggregation": "sum"}]})",
                        "health-check-sales-fixture-v1", "-99901");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  const Json& x = a.body["data"][0]["x"];
  // The expected totals are added up here from the fixture's rows, so they follow the data if it
  // changes. The map keeps the months sorted as text, which is also the order the line is compared
  // in.
  std::map<std::string, double> expected;
  for (const Json& row : frame::to_records(admin::build_health_check_fixture_dataframe()))
    expected[row["std_month"].get<std::string>()] += row["sales"].get<double>();
  ASSERT_EQ(expected.size(), 24u);
  // Fatal, since the loop below indexes x and y for each of the 24 expected months.
  ASSERT_EQ(x.size(), 24u) << x.dump();
  std::size_t i = 0;
  for (const auto& [month, total] : expected) {
    EXPECT_EQ(x[i], month);
    // Sums of doubles depend on the order of adding, which may differ between the store and the
    // loop above, so a small tolerance is allowed.
    EXPECT_NEAR(a.body["data"][0]["y"][i].get<double>(), total, 1e-6);
    ++i;
  }
  // A click names the month; the label selects that month's rows again.
  ASSERT_EQ(a.body["interaction"]["op"], "year-month");
  // The filter is built from the chart's own label, as a click would do it: the column name, then
  // "OP:", the operation, a bar sign and the label. x[2] is the third month.
  const std::string filter = json::dumps(Json{{"orderdate", "OP:year-month|" + x[2].get<std::string>()}});
  // The filtered chart groups by country, not by month. Adding up its bars must give back the
  // month's total, which also needs a bar for each country that sold in that month.
  const Answer filtered = draw(R"({"chart_family": "bar", "x_dimension": "country",
                                   "measures": [{"column": "sales", "aggregation": "sum"}]})",
                               "health-check-sales-fixture-v1", "-99901", "?current_filters=" + q(filter));
  ASSERT_EQ(filtered.status, 200) << filtered.body.dump();
  double sum = 0;
  for (const Json& y : filtered.body["data"][0]["y"]) sum += y.get<double>();
  // Two steps from the first entry is the third month, the same one as x[2] in the filter.
  EXPECT_NEAR(sum, std::next(expected.begin(), 2)->second, 1e-6);

  // By day the line reads the standardised date; a click names the date column and the day,
  // whose store text (a blank in place of the "T") selects that day's rows.
  const Answer daily = draw(R"({"chart_family": "line", "x_dimension": "orderdate", "x_role": "time", "time_grain": "day",
                                "measures": [{"column": "sales", "aggregation": "sum"}]})",
                            "health-check-sales-fixture-v1", "-99901");
  ASSERT_EQ(daily.status, 200) << daily.body.dump();
  EXPECT_EQ(daily.body["interaction"]["column"], "orderdate");
  EXPECT_EQ(daily.body["interaction"]["op"], "date");
  std::string day = daily.body["data"][0]["x"][0].get<std::string>();
  // The first ten characters are the date. Comparing the rest makes sure that index 10,
  // overwritten next, really is the T.
  ASSERT_EQ(day.substr(10), "T00:00:00");
  // Turns a label like 2024-01-03T00:00:00 into 2024-01-03 00:00:00, the form in which the store
  // writes the day as text.
  day[10] = ' ';
  const Answer one_day = draw(R"({"chart_family": "bar", "x_dimension": "country",
                                  "measures": [{"column": "sales", "aggregation": "sum"}]})",
                              "health-check-sales-fixture-v1", "-99901",
                              "?current_filters=" + q(json::dumps(Json{{"orderdate", "OP:date|" + day}})));
  ASSERT_EQ(one_day.status, 200) << one_day.body.dump();
  double day_sum = 0;
  for (const Json& y : one_day.body["data"][0]["y"]) day_sum += y.get<double>();
  // The same round trip as for the month: the countries' sales on the chosen day add up to the
  // line's first point.
  EXPECT_NEAR(day_sum, daily.body["data"][0]["y"][0].get<double>(), 1e-6);
}

// A combo saved through the chart form keeps each measure's drawing and value axis, and the chart
// draws the line over the second axis laid on the first.
TEST_F(ChartFigures, AComboKeepsItsLineOnTheSecondAxisFromSaveToFigure) {
  // Starts from an empty list, so the chart saved below is the first in the file.
  put_config_json("charts_config.json", {{"charts", Json::array()}});
  const char* spec = R"({"chart_family": "combo", "x_dimension": "region",
      "measures": [{"column": "amount", "aggregation": "sum", "label": "Tutar", "chart_type": "bar", "axis": "primary"},
                   {"column": "*", "aggregation": "count", "label": "Adet", "chart_type": "line", "axis": "secondary"}]})";
  // Saves through the form instead of writing the file as draw() does, so the spec passes through
  // whatever the save step does to it. The form sends the spec as text.
  web::TestResponse saved = admin_->post(
      "/add_chart", test_support::form({{"title", "Karma"}, {"chart_type", "combo"}, {"metric_spec", spec},
                                        {"subject_id", "1"}, {"etl_id", "e-orders"}}));
  ASSERT_EQ(saved.status(), 200) << saved.body();
  // Reads the file itself, so the checks that follow are about what was stored and not about what
  // an answer reports.
  std::ifstream file(std::filesystem::path(foundation::directories().CONFIG_DIR) / "charts_config.json");
  std::stringstream text;
  text << file.rdbuf();
  // A copy, not a reference: the parsed document is a temporary that is gone after this line. The
  // measures reference below points into this copy.
  const Json stored = json::loads(text.str())["charts"][0];
  const Json& measures = stored["metric_spec"]["measures"];
  ASSERT_EQ(measures.size(), 2u) << stored.dump();
  EXPECT_EQ(measures[0]["chart_type"], "bar");
  EXPECT_EQ(measures[0]["axis"], "primary");
  EXPECT_EQ(measures[1]["chart_type"], "line");
  EXPECT_EQ(measures[1]["axis"], "secondary");

  // The id comes from the stored chart, since the form did not name one; dumps() writes it as it
  // appears in the address.
  const Answer drawn = get(*admin_, "/api/get_chart_data/system_" + json::dumps(stored["id"]));
  ASSERT_EQ(drawn.status, 200) << drawn.body.dump();
  const Json& data = drawn.body["data"];
  ASSERT_EQ(data.size(), 2u) << drawn.body.dump();
  EXPECT_EQ(data[0]["type"], "bar");
  // A trace on the first axis may leave "yaxis" out, so a missing key counts as "y".
  EXPECT_NE(data[0].value("yaxis", "y"), "y2");
  // Plotly has no line type of its own: a line is a scatter trace whose mode starts with "lines",
  // with or without markers.
  EXPECT_EQ(data[1]["type"], "scatter");
  EXPECT_EQ(data[1]["mode"].get<std::string>().find("lines"), 0u) << data[1].dump();
  EXPECT_EQ(data[1]["yaxis"], "y2");
  // Laying the second axis over the first makes both share one plot area. Its scale is on the
  // right, apart from the first one, so counts of at most 12 stay readable beside amounts in the
  // thousands.
  EXPECT_EQ(drawn.body["layout"]["yaxis2"]["overlaying"], "y");
  EXPECT_EQ(drawn.body["layout"]["yaxis2"]["side"], "right");
}

}  // namespace
}  // namespace vx::charts
