// The figure layer: value checks, updates, spanning lines, templates and the JSON form.
#include "platform/figure/colorscales.h"
#include "platform/figure/columns.h"
#include "platform/figure/figure.h"
#include "platform/frame/column.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::figure {
namespace {

// NaN compares unequal to itself, so a test cannot use plain equality on it; the checks below look
// for a refusal, a JSON null or std::isnan instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The hex form takes three or six digits, so "#abcd" and "#12345" fail on length and "#ggg" on its
// digits. The function forms need a known name, a fitting number of numeric arguments and the
// closing bracket. Colour names match whatever their case and may hold a space, as "light blue"
// does.
TEST(FigureChecks, ColourTexts) {
  for (const char* ok : {"#abc", "#AABBCC", "#4f46e5", "rgb(1, 2, 3)", "rgba(1,2,3,0.5)", "hsl(120, 50%, 50%)",
                         "hsva(1,2%,3%,0.4)", "Red", "light blue", "RebeccaPurple", "transparent"}) {
    EXPECT_TRUE(is_color_text(ok)) << ok;
  }
  for (const char* bad : {"", "#", "#abcd", "#ggg", "#12345", "4f46e5", "notacolor", "rgb(1,2)", "rgb(a,b,c)",
                          "rgb(1,2,3,4,5)", "cmyk(1,2,3)", "rgb(1,2,3"}) {
    EXPECT_FALSE(is_color_text(bad)) << bad;
  }
}

// The path picks the rule, so one value can pass at one place and fail at another: a number is
// fine for marker.color, where it is read on the colour scale, but not for line.color. Arrays
// follow the same split: marker.color checks the entries one by one, so a single "nope" refuses
// the list, while line.color takes no list. Null passes because it means unset.
TEST(FigureChecks, TraceValuesByAttribute) {
  struct Case {
    const char* path;
    Json value;
    bool ok;
  } cases[] = {
      {"marker.color", "#FF0000", true},
      {"marker.color", "notacolor", false},
      {"marker.color", 3.5, true},  // on the colour scale
      {"marker.color", Json::array({"#fff", "red", 2, nullptr}), true},
      {"marker.color", Json::array({"#fff", "nope"}), false},
      {"marker.line.color", "white", true},
      {"line.color", "#10B981", true},
      {"line.color", 5, false},
      {"line.color", Json::array({"red"}), false},
      {"gauge.bar.color", "#ff0000", true},
      {"marker.colors", Json::array({"anything", 1}), true},  // slice colours are not checked
      {"opacity", 0.85, true},
      {"opacity", 1.5, false},
      {"opacity", kNaN, false},
      {"opacity", "0.5", false},
      {"marker.color", nullptr, true},
      {"name", "<b>x</b>", true},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(check_trace_value(c.path, c.value, "bar")) << c.path << " " << c.value.dump();
    } else {
      EXPECT_THROW(check_trace_value(c.path, c.value, "bar"), ValueError) << c.path << " " << c.value.dump();
    }
  }
}

// Angles are brought into the range from -180 up to but not including 180 by whole turns: 270 -
// 360 = -90, 180 - 360 = -180 and -190 + 360 = 170. Values already inside, fractions included, are
// kept, and true is written as 1.
TEST(FigureChecks, AnglesAreNormalisedAndTextsRefused) {
  Figure fig;
  struct Case {
    Json angle;
    Json written;
  } cases[] = {{45, 45}, {-30, -30}, {270, -90}, {180, -180}, {-190, 170}, {12.5, 12.5}, {true, 1}};
  // The same figure is updated on each pass, so the angle left behind is that of the last case, 1.
  // The comparison at the end of the test relies on this order.
  for (const auto& c : cases) {
    fig.update_xaxes({{"tickangle", c.angle}});
    EXPECT_EQ(fig.layout()["xaxis"]["tickangle"], c.written) << c.angle.dump();
  }
  // Each refused update also carries a harmless key, automargin or height. If values were written
  // while being checked, that key would show up in the layout compared below. The text "45" is
  // refused too: numeric text is not converted.
  for (const Json& bad : {Json("abc"), Json("45"), Json(kNaN), Json::array({1})}) {
    EXPECT_THROW(fig.update_xaxes({{"tickangle", bad}, {"automargin", true}}), ValueError) << bad.dump();
    EXPECT_THROW(fig.update_layout({{"yaxis", {{"tickangle", bad}}}, {"height", 300}}), ValueError);
  }
  // A refused update changes nothing.
  EXPECT_EQ(fig.layout(), Json({{"xaxis", {{"tickangle", 1}}}}));
}

// A known scale name is replaced by its list of [position, colour] stops, with positions running
// from 0.0 to 1.0. The lookup ignores case, and a _r ending reverses the colours while the
// positions stay ascending.
TEST(FigureChecks, ColourScalesAreWrittenAsStops) {
  Figure fig;
  fig.add_trace({{"type", "heatmap"}, {"z", {{1, 2}}}, {"colorscale", "blues"}});
  // This refers into the figure's own trace, so it is read before the next update rewrites the
  // scale.
  const Json& stops = fig.trace(0)["colorscale"];
  ASSERT_EQ(stops.size(), 9u);
  EXPECT_EQ(stops[0], Json::array({0.0, "#f7fbff"}));  // light for low values
  EXPECT_EQ(stops[8], Json::array({1.0, "#08306b"}));
  fig.update_traces({{"colorscale", "Blues_r"}});
  EXPECT_EQ(fig.trace(0)["colorscale"][0], Json::array({0.0, "#08306b"}));
  // Jet is the exception: it stays a name, merely respelled from "JET" to "Jet". Having no stops
  // here, it has no reversed form either, which is why "Jet_r" is among the refused values below.
  fig.set_trace_property(0, "colorscale", "JET");
  EXPECT_EQ(fig.trace(0)["colorscale"], "Jet");
  fig.add_trace({{"type", "scatter"}, {"marker", {{"colorscale", "Viridis"}, {"color", {1, 2}}}}});
  EXPECT_EQ(fig.trace(1)["marker"]["colorscale"][0], Json::array({0.0, "#440154"}));
  // The inner lists start with numbers, so this builds an array of pairs and not an object. Stops
  // supplied by the caller are stored as given.
  const Json own = {{0, "white"}, {1, "#123456"}};
  // The selector keeps this update away from the scatter trace added above, which has its scale
  // inside marker.
  fig.update_traces({{"colorscale", own}}, {{"type", "heatmap"}});
  EXPECT_EQ(fig.trace(0)["colorscale"], own);
  // The refused forms are an unknown name, a name without a reverse, a bare number, a stop with an
  // unknown colour and a list with a single stop.
  for (const Json& bad : {Json("NoSuchScale"), Json("Jet_r"), Json(3), Json::array({Json::array({0, "nope"}), Json::array({1, "red"})}),
                          Json::array({Json::array({0, "red"})})}) {
    EXPECT_THROW(fig.update_traces({{"colorscale", bad}}, {{"type", "heatmap"}}), ValueError) << bad.dump();
  }
  EXPECT_EQ(fig.trace(0)["colorscale"], own);
  EXPECT_FALSE(named_colorscale("").has_value());
}

// Objects merge key by key, while arrays are replaced whole: title keeps its text and gains
// standoff, but range goes from [0, 5] to [1, 2] with nothing of the old pair left. A null removes
// the key, so legend disappears instead of being stored as null.
TEST(FigureUpdates, LayoutMergesDeeplyAndNullUnsets) {
  Figure fig;
  fig.update_layout({{"xaxis", {{"title", {{"text", "Ay"}}}, {"range", {0, 5}}}}, {"legend", {{"x", 1}}}});
  fig.update_layout({{"xaxis", {{"range", {1, 2}}, {"title", {{"standoff", 4}}}}}, {"legend", nullptr},
                     {"bargap", 0.3}});
  EXPECT_EQ(fig.layout(), Json::parse(R"({"xaxis": {"title": {"text": "Ay", "standoff": 4}, "range": [1, 2]},
                                          "bargap": 0.3})"));
  // A new object arrives without its nulls.
  fig.update_layout({{"yaxis", {{"a", nullptr}, {"b", 1}}}});
  EXPECT_EQ(fig.layout()["yaxis"], Json({{"b", 1}}));
}

// A selector matches on a trace's own properties, and an update without one reaches every trace.
// Values are checked before the first trace is written, so a refusal cannot leave some traces
// changed and others not.
TEST(FigureUpdates, TracesBySelectorAndCheckedBeforeAnyChange) {
  Figure fig;
  fig.add_trace({{"type", "bar"}, {"x", {"a"}}, {"y", {1}}});
  fig.add_trace({{"x", {"a"}}, {"y", {2}}, {"mode", "lines"}});
  fig.add_trace({{"type", "bar"}, {"x", {"b"}}, {"y", {3}}, {"marker", {{"color", "red"}}}});
  // The second trace was added without a type; scatter is written into it on adding, which lets
  // the {"type", "scatter"} selector further down find it.
  EXPECT_EQ(fig.trace(1)["type"], "scatter");

  fig.update_traces({{"marker", {{"opacity", 0.5}}}, {"textposition", "outside"}}, {{"type", "bar"}});
  EXPECT_EQ(fig.trace(0)["textposition"], "outside");
  EXPECT_FALSE(fig.trace(1).contains("textposition"));
  // The marker is merged and not replaced: the colour given on adding survives beside the new
  // opacity.
  EXPECT_EQ(fig.trace(2)["marker"], Json({{"color", "red"}, {"opacity", 0.5}}));

  fig.update_traces({{"line", {{"width", 3}}}}, {{"type", "scatter"}});
  EXPECT_EQ(fig.trace(1)["line"]["width"], 3);

  // This is a copy, not a reference, so the comparison at the end sees any change made by the
  // refused calls, including a fourth trace.
  const Json before = fig.data();
  EXPECT_THROW(fig.update_traces({{"marker", {{"color", "bogus"}}}}), ValueError);
  EXPECT_THROW(fig.add_trace({{"type", "bar"}, {"marker", {{"color", "bogus"}}}}), ValueError);
  EXPECT_EQ(fig.data(), before);
}

// The dotted path is walked from the trace down, and objects missing on the way are created: one
// call on a trace without a gauge gives gauge, then bar, then color.
TEST(FigureUpdates, SetTracePropertyCreatesPathOrRefuses) {
  Figure fig;
  fig.add_trace({{"type", "indicator"}, {"value", 3}});
  fig.set_trace_property(0, "gauge.bar.color", "#4F46E5");
  EXPECT_EQ(fig.trace(0)["gauge"], Json({{"bar", {{"color", "#4F46E5"}}}}));
  EXPECT_THROW(fig.set_trace_property(0, "gauge.bar.color", "nope"), ValueError);
  EXPECT_EQ(fig.trace(0)["gauge"]["bar"]["color"], "#4F46E5");
  // Writing through the reference plants a text where the path needs an object. The next call must
  // then refuse even though "red" is a valid colour, instead of overwriting the text.
  fig.trace(0)["line"] = "oops";
  EXPECT_THROW(fig.set_trace_property(0, "line.color", "red"), ValueError);
  // Null removes the last key of the path and leaves its parents, so bar remains as an empty
  // object.
  fig.set_trace_property(0, "gauge.bar.color", nullptr);
  EXPECT_EQ(fig.trace(0)["gauge"]["bar"], Json::object());
}

// An axis update goes to the axes of its letter that the layout already has. When there are none,
// the plain xaxis is created, as the first update shows.
TEST(FigureUpdates, AxesUpdatesReachEveryAxisOfTheirLetter) {
  Figure fig;
  fig.update_xaxes({{"automargin", true}});
  EXPECT_EQ(fig.layout(), Json({{"xaxis", {{"automargin", true}}}}));
  // The key xaxis_title starts like an axis name but is not one. It must come through the x update
  // untouched, and merging into its number 1 would fail or destroy it.
  fig.update_layout({{"xaxis2", {{"overlaying", "x"}}}, {"yaxis2", {{"side", "right"}}}, {"xaxis_title", 1}});
  fig.update_xaxes({{"tickmode", "array"}});
  fig.update_yaxes({{"showgrid", false}});
  EXPECT_EQ(fig.layout()["xaxis"]["tickmode"], "array");
  EXPECT_EQ(fig.layout()["xaxis2"]["tickmode"], "array");
  EXPECT_EQ(fig.layout()["yaxis2"], Json({{"side", "right"}, {"showgrid", false}}));
  // The layout had yaxis2, so the y update had an axis to reach and did not create a plain yaxis
  // beside it.
  EXPECT_FALSE(fig.layout().contains("yaxis"));
  EXPECT_EQ(fig.layout()["xaxis_title"], 1);
}

// A spanning line runs from 0 to 1 in domain units along its length and sits at a data value
// across it. That way it crosses the whole plot whatever range the axis shows. The caption uses
// the same pair of references.
TEST(FigureShapes, SpanningLinesAndCaptionPlaces) {
  Figure fig;
  SpanningLine h;
  h.line = {{"color", "#DC2626"}, {"dash", "dash"}};
  h.annotation_text = "Hedef";
  // With "right" the caption is placed at x = 1 and anchored by its left edge, so the text starts
  // where the plot ends.
  h.annotation_position = "right";
  fig.add_hline(12.5, h);
  SpanningLine v;
  v.line = {{"color", "#64748B"}, {"dash", "dot"}, {"width", 2.0}};
  // This line has no caption text, so the layout ends up with two shapes but one annotation.
  fig.add_vline(3, v);
  EXPECT_EQ(fig.layout()["shapes"], Json::parse(R"([
    {"type": "line", "x0": 0, "x1": 1, "xref": "x domain", "y0": 12.5, "y1": 12.5, "yref": "y",
     "line": {"color": "#DC2626", "dash": "dash"}},
    {"type": "line", "x0": 3.0, "x1": 3.0, "xref": "x", "y0": 0, "y1": 1, "yref": "y domain",
     "line": {"color": "#64748B", "dash": "dot", "width": 2.0}}])"));
  EXPECT_EQ(fig.layout()["annotations"], Json::parse(R"([
    {"text": "Hedef", "x": 1.0, "xref": "x domain", "y": 12.5, "yref": "y", "xanchor": "left",
     "yanchor": "middle", "showarrow": false}])"));

  // The data coordinate is 7 in each case and the other one picks the end of the line. For a
  // horizontal line "top right" means x = 1 with the text ending there and resting above the line.
  // For a vertical line it means y = 1 with the text to the right of the line and hanging down
  // from the top. A single word such as "left" or "bottom" puts the text beyond that end, or
  // centres it for "top" on a horizontal line.
  struct Case {
    bool horizontal;
    const char* position;
    double x, y;
    const char *xanchor, *yanchor;
  } cases[] = {
      {true, "top right", 1, 7, "right", "bottom"}, {true, "bottom left", 0, 7, "left", "top"},
      {true, "left", 0, 7, "right", "middle"},      {true, "top", 0.5, 7, "center", "bottom"},
      {false, "top right", 7, 1, "left", "top"},    {false, "top left", 7, 1, "right", "top"},
      {false, "bottom right", 7, 0, "left", "bottom"}, {false, "bottom", 7, 0, "center", "top"},
      {false, "right", 7, 0.5, "left", "middle"},
  };
  for (const auto& c : cases) {
    Figure f;
    SpanningLine o;
    o.annotation_text = "t";
    o.annotation_position = c.position;
    // Extra annotation properties are merged into the computed ones, so a caller can style the
    // caption without giving its place.
    o.annotation = {{"font", {{"color", "red"}}}};
    c.horizontal ? f.add_hline(7, o) : f.add_vline(7, o);
    const Json& a = f.layout()["annotations"][0];
    EXPECT_EQ(a["x"], c.x) << c.position;
    EXPECT_EQ(a["y"], c.y) << c.position;
    EXPECT_EQ(a["xanchor"], c.xanchor) << c.position;
    EXPECT_EQ(a["yanchor"], c.yanchor) << c.position;
    EXPECT_EQ(a["font"]["color"], "red");
  }
  // "middle" is not a known place. The position has to be resolved before the shape is stored,
  // otherwise the refused call would leave a line without its caption.
  SpanningLine bad;
  bad.annotation_text = "t";
  bad.annotation_position = "middle";
  Figure f;
  EXPECT_THROW(f.add_hline(1, bad), ValueError);
  EXPECT_FALSE(f.layout().contains("shapes"));
}

// A new figure already has the default template. Names must match exactly: a leading space or
// other letter case counts as unknown and falls back to the default without an error.
TEST(FigureTemplates, NamesObjectsAndTheDefault) {
  Figure fig;
  EXPECT_EQ(fig.template_name(), "plotly_white");
  EXPECT_EQ(fig.template_value()["layout"]["paper_bgcolor"], "white");
  fig.update_layout({{"template", "plotly_dark"}});
  EXPECT_EQ(fig.template_name(), "plotly_dark");
  EXPECT_EQ(fig.template_value()["layout"]["paper_bgcolor"], "rgb(17,17,17)");
  // A name nobody registered gives the default rather than a figure without a look.
  for (const char* name : {"ggplot9", "", " plotly_dark", "PLOTLY_WHITE"}) {
    fig.update_layout({{"template", name}});
    EXPECT_EQ(fig.template_name(), "plotly_white") << name;
  }
  // A template given as an object has no name, so template_name is empty. Its value still shows
  // the font colour #2a3f5f beside the given size 20, so the object is laid over a full template
  // and does not stand alone.
  fig.update_layout({{"template", {{"layout", {{"font", {{"size", 20}}}}}}}});
  EXPECT_EQ(fig.template_name(), "");
  EXPECT_EQ(fig.template_value()["layout"]["font"], Json({{"color", "#2a3f5f"}, {"size", 20}}));
  // A number is neither a name nor an object and is refused, and height from the same call must
  // not be stored.
  EXPECT_THROW(fig.update_layout({{"template", 5}, {"height", 1}}), ValueError);
  EXPECT_FALSE(fig.layout().contains("height"));
  // Null means no template at all, which differs from an unknown name: the JSON form then has no
  // template key, and the layout is empty because the earlier calls left nothing else in it.
  fig.update_layout({{"template", nullptr}});
  EXPECT_TRUE(fig.template_value().is_null());
  EXPECT_EQ(fig.to_json(), R"({"data":[],"layout":{}})");
  EXPECT_EQ(template_names(), (std::vector<std::string>{"plotly_white", "plotly_dark"}));
}

TEST(FigureJson, NonFiniteAsNullTemplateEmbeddedAndRoundTrip) {
  Figure fig;
  fig.add_trace({{"type", "bar"}, {"name", "Satış <b>&</b>"}, {"x", {"a", "b", "c"}}, {"y", {1, kNaN, -kInf}}});
  fig.add_annotation({{"x", "c"}, {"y", kInf}, {"text", "son"}});
  const std::string text = fig.to_json();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this prefix. Keys appear in the order they were added, with the template
  // written last in the layout.
  EXPECT_EQ(text.rfind(R"({"data":[{"type":"bar","name":"Satış <b>&</b>","x":["a","b","c"],"y":[1,null,null]}],)"
                       R"("layout":{"annotations":[{"x":"c","y":null,"text":"son"}],"template":{"data":)", 0),
            0u)
      << text.substr(0, 200);
  const Json back = vx::json::loads(text);
  EXPECT_EQ(back, fig.to_dict());
  EXPECT_EQ(back["layout"]["template"], fig.template_value());
  // The figure itself keeps its values.
  EXPECT_TRUE(std::isnan(fig.trace(0)["y"][1].get<double>()));

  const std::string safe = fig.to_json({.html_safe = true});
  EXPECT_EQ(safe.find('<'), std::string::npos);
  EXPECT_NE(safe.find(R"(\u003cb\u003e\u0026)"), std::string::npos);
  EXPECT_EQ(vx::json::loads(safe), back);
  EXPECT_EQ(vx::json::loads(fig.to_json({.indent = true})), back);

  // Reading the JSON form back gives the same figure, the registered template recognised.
  const Figure again = Figure::from_dict(back);
  EXPECT_EQ(again.template_name(), "plotly_white");
  // The embedded template must be recognised and not embedded a second time, or the text would
  // differ after one round trip.
  EXPECT_EQ(again.to_json(), text);
  const Figure named = Figure::from_dict({{"data", {{{"y", {1}}}}}, {"layout", {{"template", "plotly_dark"}}}});
  EXPECT_EQ(named.template_name(), "plotly_dark");
  EXPECT_EQ(named.trace(0)["type"], "scatter");
  // Each trace has to be an object, and so does the layout; a number in data or an array as layout
  // is refused.
  EXPECT_THROW(Figure::from_dict({{"data", {1}}}), ValueError);
  EXPECT_THROW(Figure::from_dict({{"layout", {1}}}), ValueError);
}

// The two functions treat gaps differently. column_values yields JSON values, where NaN, infinity
// and missing entries all become null. column_texts keeps them apart as "nan", "inf", "NaT" and
// "None".
TEST(FigureColumns, ValuesAndTexts) {
  namespace frame = vx::frame;
  // Datetimes are counts of nanoseconds since 1970-01-01, and a day is 86,400 seconds of 10^9
  // each. The date below is 19,753 such days after the start.
  const std::int64_t day = 86'400'000'000'000;
  const std::int64_t jan31 = 19'753 * day;  // 2024-01-31
  frame::StringArena arena;
  arena.push_back("İzmir");
  arena.push_back("");
  // The second arena entry is empty text, but its null kind marks it as None. The kinds run
  // parallel to the arena entries, one for each.
  const frame::Column strings = frame::Column::string(arena, {frame::NullKind::present, frame::NullKind::none});
  struct Case {
    frame::Column col;
    Json values, texts;
  } cases[] = {
      {frame::Column::int64({3, -1}), {3, -1}, {"3", "-1"}},
      {frame::Column::float64({2.0, kNaN, kInf}), {2.0, nullptr, nullptr}, {"2.0", "nan", "inf"}},
      {frame::Column::boolean({1, 0}), {true, false}, {"True", "False"}},
      {frame::Column::datetime({jan31, frame::kNaT}), {"2024-01-31T00:00:00", nullptr}, {"2024-01-31", "NaT"}},
      {frame::Column::datetime({jan31 + 3'600'000'000'000}), {"2024-01-31T01:00:00"}, {"2024-01-31 01:00:00"}},
      {strings, {"İzmir", nullptr}, {"İzmir", "None"}},
      {frame::Column::object({Json(1), Json(kNaN), Json("x")}), {1, nullptr, "x"}, {"1", "nan", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_values(c.col), c.values) << c.col.dtype();
    EXPECT_EQ(column_texts(c.col), c.texts) << c.col.dtype();
  }
  // A single cell prints its time even at midnight, whereas column_texts above shortens the same
  // instant to "2024-01-31" and shows the time for the column holding 01:00.
  EXPECT_EQ(cell_text(frame::Column::datetime({jan31}), 0), "2024-01-31 00:00:00");
  EXPECT_EQ(cell_text(frame::Column::float64({1.5}), 0), "1.5");
}

}  // namespace
}  // namespace vx::figure
