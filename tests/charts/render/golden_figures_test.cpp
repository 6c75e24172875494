// Golden figures, one or more per chart family, drawn through the render engine from small
// frames. Each case names the JSON paths that carry its meaning (trace types, x/y arrays,
// colours, orientation, texts, axes); those must equal the reviewed figure stored under
// tests/fixtures/charts/figures/<case>.json, which the browser smoke test also draws.
//
// VX_UPDATE_GOLDEN=1 rewrites the stored figures (and _templates.json, the templates they
// name) from the current builders; review the difference before committing it.
#include "charts/render/engine.h"
#include "charts/renderers/chart_test_frames.h"
#include "charts/renderers/gauge_renderer.h"
#include "platform/figure/templates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;
namespace fs = std::filesystem;

// Draws a fixed list of charts and compares chosen parts of each with a JSON file on disk. The
// functions below build the input frames, and cases() joins each frame with a closure that draws
// it and the JSON pointers to compare. The parameterised test takes one case by index, draws it,
// turns the figure into its stored form, rewrites the file first when updating, then reads the
// file back and compares. A last test checks that the templates named in the stored figures are in
// the stored template file. Because a case name is also its file name, renaming a case means
// renaming its file.
constexpr std::int64_t kDay = 86'400'000'000'000;
// kDay is a day in nanoseconds, 86,400 s times 10^9, and 1 January 2024 is 19723 days after 1
// January 1970: 54 years of 365 days make 19710, plus 13 leap days.
constexpr std::int64_t kJan2024 = 19723 * kDay;

// Built from the source directory macro, so the tests find and update the files in the source tree
// whatever the working directory is.
fs::path golden_dir() { return fs::path(VX_SOURCE_DIR) / "tests" / "fixtures" / "charts" / "figures"; }
// Only the presence of the variable counts; VX_UPDATE_GOLDEN=0 switches updating on as well.
bool updating() { return std::getenv("VX_UPDATE_GOLDEN") != nullptr; }

// The figure as stored: its JSON form with the template written as its name.
Json stored_form(const ChartRenderResult& r) {
  Json d = r.figure.to_dict();
  // Replacing the template's content with its name keeps the files short, and an edit inside a
  // template does not change every figure. The last test in this file reads this field as a
  // string.
  d["layout"]["template"] = r.figure.template_name();
  return d;
}

std::string pretty(const Json& v) {
  vx::json::DumpOptions o;
  o.indent = 1;
  // Keeps the Turkish letters in the files as they are instead of as escapes, so a difference can
  // be read.
  o.ensure_ascii = false;
  return vx::json::dumps(v, o) + "\n";
}

Json read_json(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  // Copies the whole stream in one step, line breaks included.
  s << in.rdbuf();
  return vx::json::loads(s.str());
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // Binary mode keeps "\n" as one byte on every platform. The temporary stream is closed at the
  // end of this statement, so a read_json right after it sees the full text.
  std::ofstream(p, std::ios::binary) << text;
}

// Frames of the cases.
Frame regions() {
  // Six rows with metric_value in falling order and a second measure beside it. The bar cases with
  // a top_n of 5 and 4 therefore have rows to cut.
  return frame_of({{"region", texts({"Marmara", "Ege", "İç Anadolu", "Akdeniz", "Karadeniz", "Doğu Anadolu"})},
                   {"metric_value", reals({420.5, 310, 288.25, 190, 150, 95})},
                   {"Hedef", reals({400, 300, 300, 200, 120, 100})}});
}

// Long format, one row per month and product: 6 times 4 gives 24 rows.
Frame monthly_series() {
  std::vector<std::int64_t> day;
  std::vector<std::string> product;
  std::vector<double> v;
  const char* products[] = {"Kahve", "Çay", "Su", "Meyve suyu"};
  for (int m = 0; m < 6; ++m) {
    for (int p = 0; p < 4; ++p) {
      // Months are steps of 31 days, not calendar months: m = 1 is 1 February, but m = 2 is 3
      // March 2024.
      day.push_back(kJan2024 + m * 31 * kDay);
      product.push_back(products[p]);
      // The first product rises from 400 to 450 and the last from 100 to 300. Neighbours are never
      // closer than 50 apart, so the products keep the same order in every month.
      v.push_back(100.0 * (4 - p) + 10.0 * m * (p + 1));
    }
  }
  return frame_of({{"month", Column::datetime(day)}, {"product", texts(product)}, {"metric_value", reals(v)}});
}

// Ten long labels such as "Bölge Müdürlüğü Ankara Çankaya Şubesi", with values falling by 70 from
// 1000 to 370.
Frame long_branches() {
  std::vector<std::string> names;
  std::vector<double> v;
  const char* cities[] = {"İstanbul Avrupa",    "İstanbul Anadolu",  "Ankara Çankaya", "İzmir Konak",
                          "Bursa Nilüfer",      "Antalya Muratpaşa", "Adana Seyhan",   "Konya Selçuklu",
                          "Gaziantep Şahinbey", "Kayseri Melikgazi"};
  for (int i = 0; i < 10; ++i) {
    names.push_back(std::string("Bölge Müdürlüğü ") + cities[i] + " Şubesi");
    v.push_back(1000 - 70.0 * i);
  }
  return frame_of({{"branch", texts(names)}, {"metric_value", reals(v)}});
}

Frame points() {
  std::vector<double> x, y;
  std::vector<std::string> names;
  const char* cities[] = {"Adana", "Bolu",    "Çorum", "Denizli", "Edirne", "Giresun",
                          "Hatay", "Isparta", "Kars",  "Manisa",  "Niğde",  "Ordu"};
  for (int i = 0; i < 12; ++i) {
    // The remainder term breaks the even spacing, so x is not sorted: i = 2 gives 32 and i = 3
    // gives 31.
    x.push_back(10.0 + 7.0 * i + (i % 3) * 4.0);
    // Scatters y between 50 and 140 by plain arithmetic, so each run gets the same points. For i =
    // 1, 37 % 11 is 4 and y is 86; i = 0 and i = 11 both give 50.
    y.push_back(50.0 + ((i * 37) % 11) * 9.0);
    names.push_back(cities[i]);
  }
  return frame_of({{"x_metric_value", reals(x)}, {"metric_value", reals(y)}, {"city", texts(names)}});
}

// Regions repeat and cities do not, so summing by region gives Marmara 840, Ege 350 and Akdeniz
// 210.
Frame hierarchy() {
  return frame_of({{"region", texts({"Marmara", "Marmara", "Marmara", "Ege", "Ege", "Akdeniz"})},
                   {"city", texts({"İstanbul", "Bursa", "Kocaeli", "İzmir", "Aydın", "Antalya"})},
                   {"metric_value", reals({540, 180, 120, 260, 90, 210})}});
}

struct Case {
  std::string name;
  // Drawing is deferred: building the list draws nothing, and each test draws its own chart. A new
  // closure must own what it uses, since it runs after cases() has returned.
  std::function<ChartResult()> draw;
  std::vector<std::string> paths;  // JSON pointers that carry the case's meaning
};

ChartResult render(const Json& spec, const Frame& df, const char* family, const char* x,
                   const std::vector<std::string>& y, RenderOptions o = {}) {
  // The engine gets the address of df. Callers pass temporaries such as regions(), which live
  // until the full call expression ends, so the pointer is valid during the render.
  return render_chart_from_metric_spec(spec, &df, family, x, y, o);
}

// Cases that need a style but no series pass an empty series name. Without a style argument the
// options' style is set to null.
RenderOptions with_series(const char* series, Json style = nullptr) {
  RenderOptions o;
  o.series_col = series;
  o.style = std::move(style);
  return o;
}

// Gives four layout paths and six per trace, plus one per trace if horizontal: 10 for one vertical
// trace, 32 for four horizontal ones. The count must not exceed the traces drawn, since a pointer
// that is missing from the figure fails the case.
std::vector<std::string> bar_paths(int traces, bool horizontal) {
  std::vector<std::string> p = {"/layout/template", "/layout/xaxis", "/layout/yaxis", "/layout/bargap"};
  for (int i = 0; i < traces; ++i) {
    const std::string t = "/data/" + std::to_string(i);
    for (const char* k : {"/type", "/x", "/y", "/marker/color", "/hovertemplate", "/customdata"}) p.push_back(t + k);
    // Asked for in horizontal charts alone, because a listed path has to exist in both figures.
    if (horizontal) p.push_back(t + "/orientation");
  }
  return p;
}

const std::vector<Case>& cases() {
  // Built on the first call and kept for the whole run, so the references handed out stay valid
  // and an index means the same case in each place that uses it.
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    // A local of the building lambda, so the closure that uses it captures it by value.
    const Json ocean = {{"palette", "ocean"}};
    c.push_back({"bar_single_vertical",
                 [] {
                   RenderOptions o;
                   o.top_n = 5;
                   return render({{"chart_family", "bar"}}, regions(), "bar", "region", {"metric_value"}, o);
                 },
                 bar_paths(1, false)});
    // The orientation comes from the spec's own field; the family passed to the engine is still
    // "bar".
    c.push_back({"bar_single_horizontal",
                 [] {
                   RenderOptions o;
                   o.top_n = 4;
                   return render({{"chart_family", "bar"}, {"orientation", "horizontal"}}, regions(), "bar", "region",
                                 {"metric_value"}, o);
                 },
                 bar_paths(1, true)});
    c.push_back({"bar_measures_vertical",
                 [ocean] {
                   RenderOptions o;
                   o.style = ocean;
                   return render({{"chart_family", "bar"}}, regions(), "bar", "region", {"metric_value", "Hedef"}, o);
                 },
                 [] {
                   auto p = bar_paths(2, false);
                   // Two measures make two traces, so the legend and the second trace's name now
                   // carry meaning and are added to the common paths.
                   p.push_back("/layout/legend");
                   p.push_back("/data/1/name");
                   return p;
                 }()});
    // No options are given, so the engine's default limit applies; the six regions are below it.
    c.push_back({"bar_measures_horizontal",
                 [] {
                   return render({{"chart_family", "bar"}, {"orientation", "horizontal"}}, regions(), "bar", "region",
                                 {"metric_value", "Hedef"});
                 },
                 [] {
                   auto p = bar_paths(2, true);
                   p.push_back("/layout/legend");
                   return p;
                 }()});
    c.push_back({"bar_series_vertical",
                 [] {
                   RenderOptions o = with_series("product");
                   // The frame has four products. The paths read traces 0 to 2, so at least three
                   // must be left after the limit.
                   o.top_n = 3;
                   return render({{"chart_family", "bar"}}, monthly_series(), "bar", "month", {"metric_value"}, o);
                 },
                 [] {
                   auto p = bar_paths(3, false);
                   p.push_back("/data/0/name");
                   p.push_back("/data/2/name");
                   return p;
                 }()});
    c.push_back({"bar_series_horizontal",
                 [] {
                   // Without a top_n of its own this case reads four traces, one for each product.
                   return render({{"chart_family", "bar"}, {"orientation", "horizontal"}}, monthly_series(), "bar",
                                 "month", {"metric_value"}, with_series("product", {{"palette", "bold"}}));
                 },
                 bar_paths(4, true)});
    c.push_back({"bar_long_labels",
                 [] {
                   // The line at 600 falls between two bars: the sixth branch has 650 and the
                   // seventh 580. Its drawing is checked through the shapes and annotations paths.
                   return render({{"chart_family", "bar"},
                                  {"presentation", {{"reference_line", {{"value", 600}, {"label", "Hedef"}}}}}},
                                 long_branches(), "bar", "branch", {"metric_value"});
                 },
                 [] {
                   auto p = bar_paths(1, false);
                   p.push_back("/layout/shapes");
                   p.push_back("/layout/annotations");
                   return p;
                 }()});
    // The first trace is compared in detail and the fourth by name and line colour, which covers
    // both ends of the product list and the palette order.
    c.push_back(
        {"line_series",
         [] {
           return render({{"chart_family", "line"}}, monthly_series(), "line", "month", {"metric_value"},
                         with_series("product"));
         },
         {"/layout/template", "/layout/legend", "/layout/hovermode", "/data/0/type", "/data/0/mode", "/data/0/x",
          "/data/0/y", "/data/0/name", "/data/0/line", "/data/0/marker", "/data/3/name", "/data/3/line/color"}});
    c.push_back({"line_measures",
                 [] {
                   // Two measures over text categories instead of a series over dates; the
                   // last-point notes are checked through the annotations path.
                   return render({{"chart_family", "line"}, {"presentation", {{"annotate_last_point", true}}}},
                                 regions(), "line", "region", {"metric_value", "Hedef"},
                                 with_series("", {{"palette", "vibrant"}}));
                 },
                 {"/data/0/x", "/data/0/y", "/data/1/y", "/data/0/line/color", "/data/1/line/color",
                  "/data/1/hovertemplate", "/layout/annotations", "/layout/xaxis"}});
    c.push_back({"area_series",
                 [] {
                   RenderOptions o = with_series("product");
                   // The same limit as in the bar series case. The fill is read on each of the
                   // three traces, since it can differ from one to the next.
                   o.top_n = 3;
                   return render({{"chart_family", "area"}}, monthly_series(), "area", "month", {"metric_value"}, o);
                 },
                 {"/data/0/type", "/data/0/mode", "/data/0/fill", "/data/1/fill", "/data/2/fill", "/data/0/x",
                  "/data/0/y", "/data/2/line/color", "/layout/legend"}});
    c.push_back({"pie",
                 [] {
                   // The empty series name is there to pass the palette; the slices come from the
                   // region column.
                   return render({{"chart_family", "pie"}}, regions(), "pie", "region", {"metric_value"},
                                 with_series("", {{"palette", "pastel"}}));
                 },
                 {"/data/0/type", "/data/0/labels", "/data/0/values", "/data/0/hole", "/data/0/marker/colors",
                  "/data/0/hovertemplate", "/layout/template"}});
    c.push_back({"donut_measures",
                 [] {
                   RenderOptions o;
                   o.style = {{"hole", 0.55}, {"template", "plotly_dark"}};
                   // No x column is given, so the two measures are what there is to slice. The
                   // upper-case family name goes through the engine's name matching as well.
                   return render({{"chart_family", "donut"}}, regions(), "PIE", "", {"metric_value", "Hedef"}, o);
                 },
                 {"/data/0/labels", "/data/0/values", "/data/0/hole", "/data/0/marker/colors", "/layout/template"}});
    c.push_back(
        {"scatter_labels",
         [] {
           RenderOptions o;
           o.label_col = "city";
           // Only two of the quadrant texts are set. The axis ranges are compared too, because
           // quadrants and labels are placed within them.
           o.presentation = {{"show_labels", "end"},
                             {"quadrants", {{"labels", {{"top_right", "Yıldızlar"}, {"bottom_left", "Zayıf"}}}}}};
           return render({{"chart_family", "scatter"}}, points(), "scatter", "x_metric_value", {"metric_value"}, o);
         },
         {"/data/0/type", "/data/0/mode", "/data/0/x", "/data/0/y", "/data/0/text", "/data/0/textposition",
          "/data/0/customdata", "/data/0/marker", "/layout/xaxis/range", "/layout/yaxis/range", "/layout/shapes",
          "/layout/annotations"}});
    c.push_back(
        {"scatter_series",
         [] {
           // The x column holds dates here, unlike the numeric x of the case above.
           return render({{"chart_family", "scatter"}}, monthly_series(), "scatter", "month", {"metric_value"},
                         with_series("product", {{"palette", "corporate"}}));
         },
         {"/data/0/name", "/data/0/x", "/data/0/y", "/data/0/marker/color", "/data/3/marker/color", "/layout/legend"}});
    c.push_back(
        {"bubble",
         [] {
           // The last measure, metric_value, is the y column. The paths reach trace 5, so each of
           // the six regions has to have a trace of its own.
           return render({{"chart_family", "bubble"}}, regions(), "bubble", "region", {"Hedef", "metric_value"});
         },
         {"/data/0/type", "/data/0/name", "/data/0/x", "/data/0/y", "/data/0/marker", "/data/5/marker",
          "/data/0/hovertemplate", "/layout/xaxis/title", "/layout/yaxis/title"}});
    c.push_back({"gauge",
                 [] {
                   RenderOptions o;
                   o.current_value = 72.5;
                   o.target_value = 90;
                   o.title_text = "Doluluk";
                   o.style = {{"palette", "bold"}};
                   // The frame supplies no value to the gauge, but one with rows and columns must
                   // be passed or the engine draws nothing.
                   return render({{"chart_family", "gauge"}}, regions(), "gauge", "", {}, o);
                 },
                 {"/data/0/type", "/data/0/mode", "/data/0/value", "/data/0/title", "/data/0/delta", "/data/0/gauge"}});
    c.push_back({"gauge_direct",
                 [] {
                   // Calls the renderer without the engine, so the engine's style pass is not
                   // involved, and wraps the figure to fit the type of draw. No target is passed,
                   // so no delta path is listed.
                   return ChartResult(build_gauge_chart({{"metric_col", "amount"}}, 40));
                 },
                 {"/data/0/mode", "/data/0/value", "/data/0/title", "/data/0/gauge"}});
    c.push_back({"treemap",
                 [] {
                   // The second level of the hierarchy travels as the series column: region is the
                   // parent and city the child.
                   return render({{"chart_family", "treemap"}}, hierarchy(), "treemap_sunburst", "region",
                                 {"metric_value"}, with_series("city"));
                 },
                 {"/data/0/type", "/data/0/ids", "/data/0/labels", "/data/0/parents", "/data/0/values",
                  "/data/0/branchvalues", "/data/0/textinfo", "/layout/margin"}});
    // The textinfo path of the treemap is left out, because the sunburst builder does not set it.
    c.push_back({"sunburst",
                 [] {
                   return render({{"chart_family", "sunburst"}}, hierarchy(), "treemap_sunburst", "region",
                                 {"metric_value"}, with_series("city", {{"palette", "ocean"}}));
                 },
                 {"/data/0/type", "/data/0/ids", "/data/0/parents", "/data/0/values"}});
    c.push_back({"waterfall",
                 [] {
                   // Rising and falling steps are both present, so the two colour settings matter;
                   // the steps add up to 950.
                   const Frame df = frame_of({{"step", texts({"Açılış", "Satış", "İade", "Gider", "Vergi"})},
                                              {"metric_value", reals({1000, 450, -120, -300, -80})}});
                   return render({{"chart_family", "waterfall"}}, df, "waterfall", "step", {"metric_value"});
                 },
                 {"/data/0/type", "/data/0/x", "/data/0/y", "/data/0/measure", "/data/0/increasing",
                  "/data/0/decreasing", "/layout/showlegend"}});
    c.push_back({"radar",
                 [] {
                   // Two measures over the same six regions; the second trace is compared by its
                   // line alone.
                   return render({{"chart_family", "radar"}}, regions(), "radar", "region", {"metric_value", "Hedef"});
                 },
                 {"/data/0/type", "/data/0/r", "/data/0/theta", "/data/0/fill", "/data/0/line", "/data/1/line",
                  "/layout/polar"}});
    return c;
  }();
  return all;
}

// The parameter is an index into cases() and not the Case itself, so tests are created without
// copying closures.
class GoldenFigure : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GoldenFigure, MeaningfulPathsMatchTheStoredFigure) {
  const Case& c = cases()[GetParam()];
  const ChartResult r = c.draw();
  ASSERT_TRUE(r) << c.name;
  const Json actual = stored_form(*r);
  const fs::path file = golden_dir() / (c.name + ".json");
  // An updating run does not stop here: it goes on to compare with the file just written. That
  // still catches a path the figure lacks or a value that does not survive writing and reading.
  if (updating()) write_text(file, pretty(actual));
  // A missing file is a failure and is not created silently, so a new case needs one updating run.
  ASSERT_TRUE(fs::exists(file)) << file << " is missing; run with VX_UPDATE_GOLDEN=1 and review it";
  const Json golden = read_json(file);
  for (const std::string& p : c.paths) {
    const Json::json_pointer ptr(p);
    // Checked before at(), which would throw on a missing path. A missing path ends the case at
    // once, while differing values are all reported.
    ASSERT_TRUE(golden.contains(ptr)) << c.name << ": the stored figure has no " << p;
    ASSERT_TRUE(actual.contains(ptr)) << c.name << ": the figure has no " << p;
    EXPECT_EQ(actual.at(ptr), golden.at(ptr)) << c.name << " at " << p;
  }
  // Catches an added or lost trace that none of the listed paths touches.
  EXPECT_EQ(actual["data"].size(), golden["data"].size()) << c.name << ": trace count";
}

// The end of the range is excluded, so it matches the valid indexes. Case names become test names,
// so they must be unique and use letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Families, GoldenFigure, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) { return cases()[info.param].name; });

TEST(GoldenFigureFiles, TemplatesTheStoredFiguresName) {
  Json templates = Json::object();
  // Collects all known templates, not just those the cases use; the object is written out when
  // updating.
  for (const std::string& name : vx::figure::template_names()) templates[name] = vx::figure::find_template(name)->value;
  const fs::path file = golden_dir() / "_templates.json";
  if (updating()) write_text(file, vx::json::dumps(templates, {}) + "\n");
  const Json stored = read_json(file);
  for (const auto& c : cases()) {
    // Reads the stored figure instead of drawing it, so this checks the files against each other.
    const Json fig = read_json(golden_dir() / (c.name + ".json"));
    // Looks for the name alone; the template's stored content is not compared with the current
    // one.
    EXPECT_TRUE(stored.contains(fig["layout"]["template"].get<std::string>())) << c.name;
  }
}

}  // namespace
}  // namespace vx::charts
