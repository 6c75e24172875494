// The chart JSON answer: the forecast member without a request, the fixed layout, the echoed
// columns, capping with its log line, non-finite values, the forecast stage's place, and the
// answer written with its template apart.
#include "charts/serving/chart_json.h"

#include "charts/render/engine.h"
#include "platform/frame/civil_time.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vx::charts {
namespace {

using frame::Column;
using frame::Frame;
using figure::Figure;

// Twelve month starts in "Month" and values in "Total".
Frame monthly_frame() {
  // Datetime columns are built from nanoseconds since the epoch, so each day number is scaled by
  // kNsPerDay; January 2024 is day 19723 times that factor.
  std::vector<std::int64_t> ds;
  for (unsigned m = 1; m <= 12; ++m) ds.push_back(frame::civil::days_from_civil(2024, m, 1) * frame::civil::kNsPerDay);
  return Frame::from_columns({{"Month", Column::datetime(ds)}, {"Total", Column::float64(std::vector<double>(12, 3.0))}});
}

// The title and margins deliberately differ from the fixed layout, so a test can tell what was
// overwritten (text, x, t, b, l, r) from what must survive (font, pad).
Figure figure_with(const std::vector<Json>& traces) {
  Figure fig;
  for (const Json& t : traces) fig.add_trace(t);
  fig.update_layout({{"title", {{"text", "Aylık satış"}, {"x", 0.1}, {"font", {{"size", 18}}}}},
                     {"margin", {{"t", 80}, {"b", 60}, {"l", 10}, {"r", 5}, {"pad", 4}}}});
  return fig;
}

// Gives x as integers 0 to n-1 and y as floats in steps of 1.5, so n = 4 yields y 0.0, 1.5, 3.0,
// 4.5. Tests replace single values afterwards where they need odd ones.
Json line_trace(int n = 12) {
  Json x = Json::array(), y = Json::array();
  for (int i = 0; i < n; ++i) x.push_back(i), y.push_back(i * 1.5);
  return {{"type", "scatter"}, {"mode", "lines"}, {"x", x}, {"y", y}};
}

// Runs fn and returns what it printed to stdout. GoogleTest allows one stdout capture at a time,
// so fn must not call this helper itself.
std::string captured(const std::function<void()>& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

// With no forecast asked for, the member still reports whether one would be possible: valid stays
// false with reason "disabled", while eligible and elig_reason depend on the columns and the trace
// type.
TEST(ChartJson, ForecastMemberWithoutARequest) {
  const Frame df = monthly_frame();
  // An unresolved y column is expected to give the same reason as an unresolved x,
  // x_column_not_found. The pie case resolves both columns, so only its trace type can rule it
  // out.
  struct Case {
    const char* name;
    Json trace;
    Json x, y;
    bool eligible;
    std::string reason;
  } cases[] = {
      {"line chart, columns in another case", line_trace(), "month", "TOTAL", true, ""},
      {"gauge: no x column", {{"type", "indicator"}, {"value", 5}}, "", "metric_value", false, "x_column_not_found"},
      {"x column null", line_trace(), nullptr, "Total", false, "x_column_not_found"},
      {"pie", {{"type", "pie"}, {"labels", {"a"}}, {"values", {1}}}, "Month", "Total", false, "unsupported_chart_type"},
      {"x found, y not", line_trace(), "Month", "amount", false, "x_column_not_found"},
      {"x not found", line_trace(), "order_date", "Total", false, "x_column_not_found"},
  };
  for (auto& c : cases) {
    Figure fig = figure_with({c.trace});
    const Json payload = build_chart_json_payload(fig, "system_7", "etl-1", c.x, c.y, &df);
    // The whole object is compared, so an extra or missing member fails the case as well as a
    // wrong value.
    EXPECT_EQ(payload["forecast"],
              (Json{{"valid", false}, {"reason", "disabled"}, {"eligible", c.eligible}, {"elig_reason", c.reason}}))
        << c.name;
    // The columns are echoed as passed, not as the frame spells them.
    EXPECT_EQ(payload["x_column"], c.x) << c.name;
    EXPECT_EQ(payload["y_column"], c.y) << c.name;
    EXPECT_EQ(payload["etl_id"], "etl-1") << c.name;
  }
  // The lookup ignores case but returns the frame's own spelling, which is why "month" and "TOTAL"
  // are eligible above.
  EXPECT_EQ(_resolve_col_ci(&df, "MONTH"), "Month");
  EXPECT_EQ(_resolve_col_ci(nullptr, ""), "");
  Figure fig = figure_with({line_trace()});
  // An empty name without a frame resolves to an empty string, but building a payload for named
  // columns without a frame must throw.
  EXPECT_THROW(build_chart_json_payload(fig, "system_7", 1, "Month", "Total", nullptr), std::invalid_argument);
}

TEST(ChartJson, PayloadShapeAndFixedLayout) {
  const Frame df = monthly_frame();
  Figure fig = figure_with({line_trace()});
  std::string out;
  Json payload;
  // Stdout is captured here only to show, at the end of these checks, that a chart of 12 points
  // logs no [ChartPerf] line.
  out = captured([&] { payload = build_chart_json_payload(fig, "preview_metric", nullptr, "Month", "Total", &df); });
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  // The keys are compared in iteration order. Since "layout" precedes "etl_id", this is the
  // payload's own order and not an alphabetical one; sorting belongs to the response text checked
  // below.
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "layout", "etl_id", "x_column", "y_column", "performance",
                                             "forecast"}));
  EXPECT_TRUE(payload["etl_id"].is_null());
  const Json& layout = payload["layout"];
  // The text is emptied, x moves from 0.1 to 0.5, and y is added although the figure never set it.
  EXPECT_EQ(layout["title"]["text"], "");
  EXPECT_EQ(layout["title"]["x"], 0.5);
  EXPECT_EQ(layout["title"]["y"], 0.97);
  EXPECT_EQ(layout["title"]["font"], (Json{{"size", 18}}));  // other title properties stay
  // The four sides are replaced whatever the figure asked for, for example t from 80 to 20 and l
  // from 10 to 40, while pad keeps its 4.
  EXPECT_EQ(layout["margin"], (Json{{"t", 20}, {"b", 20}, {"l", 40}, {"r", 20}, {"pad", 4}}));
  EXPECT_EQ(payload["data"].size(), 1u);
  EXPECT_EQ(payload["performance"]["sampling_applied"], false);
  EXPECT_EQ(payload["performance"]["after"], 12);
  EXPECT_EQ(out.find("[ChartPerf]"), std::string::npos);

  // Answered as JSON with sorted keys.
  Figure again = figure_with({line_trace()});
  const web::Response r = _build_chart_json_response(again, "system_7", 4, "Month", "Total", &df);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.mimetype(), "application/json");
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(r.body.rfind("{\"data\":", 0), 0u);
  EXPECT_LT(r.body.find("\"etl_id\":4"), r.body.find("\"forecast\":"));
}

TEST(ChartJson, CappingAndNonFiniteValues) {
  const Frame df = monthly_frame();
  Json big = line_trace(5000);
  // Both non-finite values sit at odd indexes, which a step of 2 skips; the small trace further
  // down covers a NaN that is kept.
  big["y"][3] = std::numeric_limits<double>::quiet_NaN();
  big["y"][5] = std::numeric_limits<double>::infinity();
  Figure fig = figure_with({big});
  Json payload;
  // Empty column names are passed on purpose: capping has to work when no column resolves.
  const std::string out = captured([&] { payload = build_chart_json_payload(fig, "system_7", 1, "", "", &df); });
  // A step of 2 over indexes 0 to 4999 keeps 2500 points, 0 to 4998. The expected count is one
  // more, and the last index, 4999, is not on that step.
  EXPECT_NE(out.find("[ChartPerf] Decimated chart system_7: 5000 -> 2501 points"), std::string::npos) << out;
  EXPECT_EQ(payload["performance"]["sampling_applied"], true);
  ASSERT_EQ(payload["data"][0]["y"].size(), 2501u);
  EXPECT_EQ(payload["data"][0]["y"][0], 0.0);
  // Points 3 and 5 are dropped by the step of 2; a NaN on a kept point becomes null.
  Json small = line_trace(4);
  // Four points are too few to be thinned, so index 2 is the same point before and after. JSON has
  // no NaN, hence the null.
  small["y"][2] = std::numeric_limits<double>::quiet_NaN();
  Figure fig2 = figure_with({small});
  const Json p2 = build_chart_json_payload(fig2, "system_7", 1, "", "", &df);
  EXPECT_TRUE(p2["data"][0]["y"][2].is_null());
}

// The overlay adds a trace of 3000 points. It can come out shortened only if the overlay runs
// before capping, so the sizes below prove the order of the stages.
TEST(ChartJson, ForecastStageRunsFirstAndItsTracesAreCapped) {
  const Frame df = monthly_frame();
  Figure fig = figure_with({line_trace()});
  int calls = 0;
  // The lambda returns a Json, so it uses EXPECT checks: a failing ASSERT does a plain return,
  // which compiles only in functions returning void.
  const ForecastOverlay overlay = [&](Figure& f, const Frame* data, const Json& x, const Json& y,
                                      std::string_view model, std::int64_t horizon) {
    ++calls;
    // Compares addresses: the overlay must receive the caller's own frame and not a copy.
    EXPECT_EQ(data, &df);
    EXPECT_EQ(x, "Month");
    EXPECT_EQ(y, "Total");
    EXPECT_EQ(model, "ets");
    EXPECT_EQ(horizon, 3);
    f.add_trace(line_trace(3000));
    return Json{{"valid", true}, {"model", "ets"}};
  };
  const Json payload = build_chart_json_payload(fig, "system_7", 1, "Month", "Total", &df, true, "ets", 3, overlay);
  EXPECT_EQ(calls, 1);
  // What the overlay returns becomes the forecast member as it stands, replacing the "disabled"
  // object of the first test.
  EXPECT_EQ(payload["forecast"], (Json{{"valid", true}, {"model", "ets"}}));
  ASSERT_EQ(payload["data"].size(), 2u);
  EXPECT_EQ(payload["data"][1]["x"].size(), 1501u);
  // The count before capping includes the overlay's trace: 12 + 3000 = 3012.
  EXPECT_EQ(payload["performance"]["before"], 3012);

  Figure plain = figure_with({line_trace()});
  // Asking for a forecast without passing an overlay must throw rather than quietly answer without
  // one.
  EXPECT_THROW(build_chart_json_payload(plain, "system_7", 1, "Month", "Total", &df, true), std::logic_error);
}

// The endpoint writes the registered template into the answer from its text made once: the
// answer must be the very text of the whole payload, whatever the chart and its layout.
TEST(ChartJson, AnswerWithTheTemplateApartIsTheWholePayloadsText) {
  std::vector<std::string> regions;
  std::vector<double> sums;
  for (int i = 0; i < 40; ++i) {
    // The labels mix what a JSON writer can get wrong: a quote that needs escaping, letters
    // outside ASCII and the U+2028 line separator. Row 7 adds a NaN among the values.
    regions.push_back(i % 2 ? "Bölge " + std::to_string(i) : "grp_" + std::to_string(i) + "\"\u2028");
    sums.push_back(i == 7 ? std::nan("") : i * 1250.5);
  }
  frame::StringArena arena;
  for (const std::string& r : regions) arena.push_back(r);
  const Frame grouped = Frame::from_columns(
      {{"region", Column::string(std::move(arena), {})}, {"metric_value", Column::float64(sums)}});
  // Draws a real chart through the renderer, so the texts compared below include the layouts it
  // produces and not just hand-made traces. An empty result throws, which ends the test with the
  // family named.
  const auto drawn = [&](const char* family) {
    const Json spec = {{"chart_family", family}, {"x_dimension", "region"},
                       {"measures", Json::array({{{"column", "amount"}, {"aggregation", "sum"}}})}};
    RenderOptions options;
    options.style = Json::object();
    options.presentation = Json::object();
    ChartResult result = render_chart_from_metric_spec(spec, &grouped, family, "region", {"metric_value"}, options);
    if (!result) throw std::runtime_error(std::string("nothing drawn for ") + family);
    // The figure is a member of the result, so without std::move the return would copy it.
    return std::move(result->figure);
  };
  Figure own_template = figure_with({line_trace()});
  // A template set by the figure is not the registered one, so its text cannot stand in and the
  // template must stay in the payload. A null template is also expected to give no template text.
  own_template.update_layout({{"template", {{"layout", {{"font", {{"family", "Inter"}}}}}}}});
  Figure no_template = figure_with({line_trace()});
  no_template.update_layout({{"template", nullptr}});
  Figure bare;
  bare.add_trace(line_trace(3));
  // Hover data that reads like the x values but is written otherwise: only a true copy is
  // written once.
  const auto with_hover = [](Json x, Json customdata) {
    // The trace is sized from x before x is moved into it; the other order would read the size of
    // a moved-from value.
    Json t = line_trace(static_cast<int>(x.size()));
    t["x"] = std::move(x);
    t["customdata"] = std::move(customdata);
    return figure_with({t});
  };
  Figure hover_copy = with_hover(Json::parse(R"(["a\"b", "ç\u0001", "", null, 1.5, -0.0])"),
                                 Json::parse(R"(["a\"b", "ç\u0001", "", null, 1.5, -0.0])"));
  // Values that compare equal can still be written differently: 0.0 against -0.0 here, and 1
  // against 1.0 in the next figure. NaN is the reverse, unequal to itself yet written alike.
  Figure signed_zero = with_hover(Json::parse("[0.0, 1.0]"), Json::parse("[-0.0, 1.0]"));
  Figure whole_numbers = with_hover(Json::parse("[1, 2]"), Json::parse("[1.0, 2.0]"));
  Figure not_a_number = with_hover(Json::array({std::nan(""), 2.0}), Json::array({std::nan(""), 2.0}));
  struct Case {
    const char* name;
    Figure fig;
    bool top_n;
    bool template_apart;
  };
  const Case cases[] = {
      {"line over texts", drawn("line"), false, true},
      {"bar with a top-N note", drawn("bar"), true, true},
      {"pie", drawn("pie"), false, true},
      {"area", drawn("area"), true, true},
      {"plain traces", figure_with({line_trace(), line_trace(5)}), false, true},
      {"an unstyled figure", bare, false, true},
      {"its own template", own_template, false, false},
      {"no template", no_template, true, false},
      {"hover data a copy of the x values", hover_copy, false, true},
      {"hover data of the other zero", signed_zero, false, true},
      {"hover data as floats of integer x values", whole_numbers, false, true},
      {"hover data of missing numbers", not_a_number, false, true},
  };
  for (const Case& c : cases) {
    // The same figure is built both ways: whole keeps the template in its tree, while apart may
    // carry it as template_text.
    Json whole = build_chart_json_payload(c.fig, "system_1", 7, "region", "metric_value", &grouped);
    ChartAnswer apart = build_chart_answer(c.fig, "system_1", 7, "region", "metric_value", &grouped);
    EXPECT_EQ(apart.template_text != nullptr, c.template_apart) << c.name;
    // A template held apart must be gone from the tree, or it would be there twice. Otherwise the
    // tree has one exactly when the whole payload does.
    EXPECT_EQ(apart.payload["layout"].contains("template"), !c.template_apart && whole["layout"].contains("template"))
        << c.name;
    // Both payloads get the same edits after being built, since the writer must put the template
    // in the right place even when members were added in between.
    for (Json* payload : {&whole, &apart.payload}) {
      (*payload)["interaction"] = {{"column", "region"}, {"op", nullptr}, {"label", "Bölge"}};
      if (c.top_n) add_top_n_note(*payload, 40, 90, "İlk {shown} / {total}");
    }
    EXPECT_EQ(chart_answer_text(apart), web::json_text(whole)) << c.name;
  }
}

}  // namespace
}  // namespace vx::charts

namespace vx::charts {
namespace {

// The chart data endpoint asks the line and area builders to leave each trace's hover copy of
// its x texts to the answer's writer (an empty stand-in in the tree): the answer must be the
// very text of the figure drawn with the copies, whatever the traces, their thinning, the cap
// and the forecast's traces after them.
TEST(ChartJson, HoverCopiesLeftToTheWriterGiveTheSameAnswer) {
  // Builds n rows of distinct texts. With text_measure, metric_value holds texts such as "v0"
  // instead of floats; "second" stays numeric in both forms.
  const auto grouped = [](int n, bool text_measure) {
    frame::StringArena regions, texts;
    std::vector<double> sums, others;
    for (int i = 0; i < n; ++i) {
      regions.push_back(i % 3 ? "Bölge " + std::to_string(1000 + i) : "grp_" + std::to_string(1000 + i) + "\"\u2028");
      sums.push_back(i == 7 ? std::nan("") : i * 1250.5);
      others.push_back(-i * 0.1);
      texts.push_back("v" + std::to_string(i));
    }
    return Frame::from_columns({{"region", Column::string(std::move(regions), {})},
                                {"metric_value", text_measure ? Column::string(std::move(texts), {})
                                                              : Column::float64(sums)},
                                {"second", Column::float64(others)}});
  };
  // The added trace carries its own full customdata, equal to its x, and comes after the measure
  // traces. It is not among the indexes the renderer reported, so it must be written correctly
  // without being listed there.
  const ForecastOverlay overlay = [](Figure& fig, const Frame*, const Json&, const Json&, std::string_view,
                                     std::int64_t) {
    fig.add_trace({{"type", "scatter"}, {"x", {"f1", "f2"}}, {"y", {1.0, 2.0}}, {"customdata", {"f1", "f2"}}});
    return Json{{"valid", true}};
  };
  struct Case {
    const char* name;
    const char* family;
    int rows;
    std::vector<std::string> measures;
    bool text_measure;
    bool forecast;
  };
  // The row counts choose the path: 40 rows stay whole, 5000 and 6000 are thinned while drawing,
  // and 3000 rows of text reach the payload's cap with the hover copy still left out, so the copy
  // must follow the shortened x.
  const Case cases[] = {
      {"line over texts", "line", 40, {"metric_value"}, false, false},
      {"area", "area", 40, {"metric_value"}, false, false},
      {"two measures over the same texts", "line", 40, {"metric_value", "second"}, false, false},
      {"a line thinned to the budget", "line", 6000, {"metric_value"}, false, false},
      {"two lines thinned", "line", 5000, {"metric_value", "second"}, false, false},
      {"a line of texts the cap cuts", "line", 3000, {"metric_value"}, true, false},
      {"a forecast's traces after the line", "line", 40, {"metric_value"}, false, true},
  };
  for (const Case& c : cases) {
    const Frame df = grouped(c.rows, c.text_measure);
    const Json spec = {{"chart_family", c.family}, {"x_dimension", "region"},
                       {"measures", Json::array({{{"column", "amount"}, {"aggregation", "sum"}}})}};
    // Both drawings share every option except hover_copies_apart, so a difference in the text can
    // come only from that flag. The whole result is returned because its index lists are needed
    // besides the figure.
    const auto drawn = [&](bool apart) {
      RenderOptions options;
      options.style = Json::object();
      options.presentation = Json::object();
      options.point_budget = PointBudget();
      options.hover_copies_apart = apart;
      ChartResult result = render_chart_from_metric_spec(spec, &df, c.family, "region", c.measures, options);
      if (!result) throw std::runtime_error(std::string("nothing drawn for ") + c.name);
      return std::move(*result);
    };
    ChartRenderResult copied = drawn(false);
    ChartRenderResult apart = drawn(true);
    EXPECT_TRUE(copied.hover_copies_of_x.empty()) << c.name;
    // One index is expected for each measure, as each measure draws one trace over the same x
    // texts.
    EXPECT_EQ(apart.hover_copies_of_x.size(), c.measures.size()) << c.name;
    // Only the figure is moved out of the result; thinned_traces is a separate member and can
    // still be read in the same call.
    ChartAnswer whole = build_chart_answer(std::move(copied.figure), "system_1", 7, "region", "metric_value", &df,
                                           c.forecast, "auto", 6, overlay, copied.thinned_traces);
    ChartAnswer left = build_chart_answer(std::move(apart.figure), "system_1", 7, "region", "metric_value", &df,
                                          c.forecast, "auto", 6, overlay, apart.thinned_traces);
    // The answer is built without being told which copies were left out, so the list must be set
    // before the text is written. The indexes point into data, which works because forecast traces
    // are appended after the listed ones.
    left.hover_copies_of_x = apart.hover_copies_of_x;
    for (std::size_t i : left.hover_copies_of_x) EXPECT_TRUE(left.payload["data"][i]["customdata"].empty()) << c.name;
    const std::string text = chart_answer_text(left);
    EXPECT_EQ(text, chart_answer_text(whole)) << c.name;
    EXPECT_EQ(text.find("\"customdata\":[]"), std::string::npos) << c.name;  // no stand-in is written as such
  }
}

}  // namespace
}  // namespace vx::charts
