// Line and area charts: shapes, ordering, the series kept by their totals, fills and markers.
#include "charts/renderers/area_renderer.h"
#include "charts/renderers/chart_test_frames.h"
#include "charts/renderers/line_renderer.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

using Builder = ChartResult (*)(const Json&, const Frame*, std::string_view, const std::vector<std::string>&,
                                const Json&, const Json&, std::string_view, std::optional<std::int64_t>);
// Lets one test body run against both builders. Calls through the function pointer get no default
// arguments, so each must spell out all eight; tests that call build_line_chart directly can leave
// the last ones out. The area flag selects the expectations in which the two families differ.
struct Family {
  const char* name;
  Builder build;
  bool area;
};
const Family kFamilies[] = {{"line", &build_line_chart, false}, {"area", &build_area_chart, true}};

// Nanoseconds in one day. Datetime columns count from 1970-01-01, so 1 * kDay is 1970-01-02.
constexpr std::int64_t kDay = 86'400'000'000'000;

TEST(LineAndArea, SingleMeasureIsSortedByX) {
  // Each value equals its day number, so correctly sorted rows read 1, 2, 3 in both columns.
  const Frame df = frame_of({{"day", Column::datetime({3 * kDay, 1 * kDay, 2 * kDay})}, {"v", reals({3, 1, 2})}});
  for (const Family& f : kFamilies) {
    // The series column named here is not in the frame, which leads to the single-measure shape
    // and not to an error.
    const auto r = f.build(Json::object(), &df, "day", {"v"}, {{"line_width", 3}}, nullptr, "missing", 15);
    ASSERT_TRUE(r) << f.name;
    ASSERT_EQ(r->figure.trace_count(), 1u);
    const Json& t = trace(*r, 0);
    EXPECT_EQ(t["type"], "scatter");
    EXPECT_EQ(t["x"], Json({"1970-01-02", "1970-01-03", "1970-01-04"})) << "texts, in time order";
    EXPECT_EQ(t["customdata"], t["x"]);
    EXPECT_EQ(t["y"], Json({1.0, 2.0, 3.0}));
    EXPECT_FALSE(t.contains("name"));
    // The width is given as the integer 3 and comes out as a floating-point number.
    EXPECT_EQ(t["line"], Json({{"color", "#4F46E5"}, {"width", 3.0}}));
    EXPECT_EQ(t["opacity"], 0.85);
    EXPECT_EQ(t["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");
    // Lines carry markers while areas do not, so the marker object is absent from area traces
    // altogether.
    EXPECT_EQ(t["mode"], f.area ? "lines" : "lines+markers");
    EXPECT_EQ(t.contains("marker"), !f.area);
    if (f.area) {
      EXPECT_EQ(t["fill"], "tozeroy");
    } else {
      EXPECT_EQ(t["marker"], Json({{"size", 7}}));
    }
    // Only the template is set (the compaction leaves date axes alone).
    EXPECT_FALSE(layout(*r).contains("legend"));
    EXPECT_FALSE(layout(*r).contains("hovermode"));
    // The bar builder returns the frame as given; these two return the rows as they were drawn.
    EXPECT_EQ(r->dataframe.column("v").floats(), std::vector<double>({1, 2, 3})) << "the sorted frame";
    EXPECT_EQ(df.column("v").floats(), std::vector<double>({3, 1, 2})) << "the caller's frame is untouched";
  }
}

TEST(LineAndArea, SeveralMeasuresIgnoreTheSeriesColumn) {
  // The months are out of order, so each measure has to be reordered along with them: p3 holds 7,
  // 8, 9 for b, a, c and is drawn as 8, 7, 9.
  const Frame df = frame_of({{"m", texts({"b", "a", "c"})},
                             {"s", texts({"x", "y", "z"})},
                             {"p1", ints({1, 2, 3})},
                             {"p2", ints({4, 5, 6})},
                             {"p3", ints({7, 8, 9})},
                             {"p4", ints({0, 0, 0})},
                             {"p5", ints({1, 1, 1})}});
  const std::vector<std::string> measures = {"p1", "p2", "p3", "p4", "p5"};
  for (const Family& f : kFamilies) {
    const auto r =
        f.build(Json::object(), &df, "m", measures, {{"colors", {"#aa0000", "#00bb00", "#0000cc"}}}, nullptr, "s", 15);
    ASSERT_EQ(r->figure.trace_count(), 5u) << f.name;
    // Five measures share three colours, so trace i takes colour i modulo 3 and the fourth starts
    // again at the first.
    const char* expected_colors[] = {"#aa0000", "#00bb00", "#0000cc", "#aa0000", "#00bb00"};
    for (std::size_t i = 0; i < 5; ++i) {
      const Json& t = trace(*r, i);
      EXPECT_EQ(t["name"], measures[i]);
      EXPECT_EQ(t["line"]["color"], expected_colors[i]);
      EXPECT_EQ(t["x"], Json({"a", "b", "c"}));
      EXPECT_EQ(t["hovertemplate"], "%{x}<br>" + measures[i] + ": %{y:,.2f}<extra></extra>");
      if (f.area) {
        // The first area fills down to zero and each later one fills to the trace before it, so
        // the order of the traces decides what is shaded.
        EXPECT_EQ(t["fill"], i == 0 ? "tozeroy" : "tonexty");
      }
    }
    EXPECT_EQ(trace(*r, 2)["y"], Json({8, 7, 9})) << "each trace its own values, not running sums";
    EXPECT_EQ(layout(*r)["legend"]["orientation"], "h");
    // The shared hover box belongs to line charts with several measures; area charts leave the
    // setting out.
    EXPECT_EQ(layout(*r).contains("hovermode"), !f.area);
    if (!f.area) {
      EXPECT_EQ(layout(*r)["hovermode"], "x unified");
    }
    EXPECT_EQ(r->y_column, "p1");
  }
}

TEST(LineAndArea, SeriesShapeKeepsTheTopSeriesAndTheirRows) {
  // Twenty series; series k totals 10 * k over two days.
  std::vector<std::int64_t> day;
  std::vector<std::string> series;
  std::vector<double> v;
  for (int k = 1; k <= 20; ++k) {
    // Day 2 is written before day 1, so every series arrives in the wrong order and its trace must
    // be sorted. Two rows of 5 * k make the total of 10 * k.
    for (int d : {2, 1}) {
      day.push_back(d * kDay);
      series.push_back("S" + std::to_string(k));
      v.push_back(5.0 * k);
    }
  }
  const Frame df = frame_of({{"day", Column::datetime(day)}, {"series", texts(series)}, {"v", reals(v)}});
  for (const Family& f : kFamilies) {
    const auto r = f.build(Json::object(), &df, "day", {"v"}, nullptr, nullptr, "series", 15);
    ASSERT_EQ(r->figure.trace_count(), 15u) << f.name;
    EXPECT_EQ(trace(*r, 0)["name"], "S20");
    // Ranked by total, S20 comes first, and the fifteenth trace is 20 - 14, which is S6.
    EXPECT_EQ(trace(*r, 14)["name"], "S6");
    const Json& first = trace(*r, 0);
    // The single-measure shape turns dates into short texts. Here x keeps full timestamps, and the
    // short form is found in customdata.
    EXPECT_EQ(first["x"], Json({"1970-01-02T00:00:00", "1970-01-03T00:00:00"})) << "x values keep their type";
    EXPECT_EQ(first["customdata"], Json({"1970-01-02", "1970-01-03"}));
    EXPECT_EQ(first["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");
    EXPECT_EQ(first["line"]["color"], "#4F46E5");
    if (f.area) {
      EXPECT_EQ(first["fill"], "tozeroy");
      EXPECT_EQ(trace(*r, 1)["fill"], "tonexty");
    }
    // The returned frame holds the kept series' rows, in input order.
    ASSERT_EQ(r->dataframe.num_rows(), 30u);
    // Fifteen series with two rows each make the 30 rows. S1 to S5 fell out, so the first row left
    // belongs to S6, although S20 is the first trace.
    EXPECT_EQ(r->dataframe.column("series").str(0), "S6");
    EXPECT_EQ(f.build(Json::object(), &df, "day", {"v"}, nullptr, nullptr, "series", 5)->figure.trace_count(), 5u);
    EXPECT_EQ(
        f.build(Json::object(), &df, "day", {"v"}, nullptr, nullptr, "series", std::nullopt)->figure.trace_count(), 20u)
        << "a null top_n keeps every series";
  }
}

TEST(LineAndArea, NumericSeriesAreNamedByText) {
  const Frame df = frame_of({{"x", ints({1, 2, 1})},
                             {"year", reals({2024, 2024, 2025})},
                             {"v", ints({1, 2, 9})},
                             {"long", texts({"a", "a", "Çok uzun bir seri adı, yirmi sekizden fazla"})}});
  // The 2025 row totals 9 against 1 + 2 for 2024, so the later year is drawn first. The column
  // holds floating-point numbers, which is why the names end in ".0".
  const auto r = build_line_chart(Json::object(), &df, "x", {"v"}, nullptr, nullptr, "year");
  EXPECT_EQ(trace(*r, 0)["name"], "2025.0");
  EXPECT_EQ(trace(*r, 1)["name"], "2024.0");
  EXPECT_EQ(trace(*r, 1)["x"], Json({1, 2}));
  const auto cut = build_line_chart(Json::object(), &df, "x", {"v"}, nullptr, nullptr, "long");
  // The long name has the larger total and so is the first trace. As with bars, it is cut to 28
  // characters, counted as letters and not as bytes.
  EXPECT_EQ(trace(*cut, 0)["name"], "Çok uzun bir seri adı, yirmi");
}

TEST(LineAndArea, PresentationComesFromTheSpecWhenNoneIsGiven) {
  const Frame df = frame_of({{"x", texts({"a", "b"})}, {"v", ints({1, 2})}});
  const Json spec = {{"presentation", {{"overlay_line", true}}}};
  for (const Family& f : kFamilies) {
    // An empty presentation object counts as none given, so the spec's overlay adds a second
    // trace. In the next check a filled one replaces the spec's block as a whole: the two are not
    // merged, and the overlay is gone.
    EXPECT_EQ(f.build(spec, &df, "x", {"v"}, nullptr, Json::object(), {}, 15)->figure.trace_count(), 2u) << f.name;
    EXPECT_EQ(f.build(spec, &df, "x", {"v"}, nullptr, {{"show_labels", "end"}}, {}, 15)->figure.trace_count(), 1u);
    EXPECT_EQ(f.build(nullptr, &df, "x", {"v"}, nullptr, nullptr, {}, 15)->figure.trace_count(), 1u);
  }
}

TEST(LineAndArea, NothingToDrawAndFallbacks) {
  const Frame rows_only = frame_of({{"x", texts({})}});
  const Frame df = frame_of({{"x", texts({"b", "a"})}, {"metric_value", ints({1, 2})}});
  // Rows without any columns count as nothing to draw, just like columns without rows.
  const Frame no_columns = Frame::of_rows(3);
  for (const Family& f : kFamilies) {
    EXPECT_FALSE(f.build(Json::object(), nullptr, "x", {}, nullptr, nullptr, {}, 15));
    EXPECT_FALSE(f.build(Json::object(), &rows_only, "x", {}, nullptr, nullptr, {}, 15));
    EXPECT_FALSE(f.build(Json::object(), &no_columns, "x", {}, nullptr, nullptr, {}, 15));
    const auto r = f.build(Json::object(), &df, "x", {}, nullptr, nullptr, {}, 15);
    EXPECT_EQ(r->y_column, "metric_value");
    // Sorted by x, the row of "a" comes first, so its value 2 leads.
    EXPECT_EQ(trace(*r, 0)["y"], Json({2, 1}));
    // The measure has a fallback but the x column does not: a name the frame lacks raises an
    // exception.
    EXPECT_THROW(f.build(Json::object(), &df, "nope", {}, nullptr, nullptr, {}, 15), std::exception);
  }
}

}  // namespace
}  // namespace vx::charts
