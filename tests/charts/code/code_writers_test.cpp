// Chart code text of every family: golden texts, a table of odd inputs over every writer,
// Python's parser over all of them, and the two lines chart management reads back.
#include "charts/code/code_writers.h"
#include "charts/code/python_syntax.h"
#include "charts/common/code_literals.h"

#include "platform/py/errors.h"
#include "platform/py/str_methods.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace vx::charts::code {
namespace {

namespace fs = std::filesystem;
using testing::syntax_errors;

using Writer = std::function<std::string(const ColumnProfile&, const Json&, const Json&)>;

// The column names that chart management reads back from a writer's text ("" = no such line).
struct WriterCase {
  // The function's name. It also serves as the golden file's stem, the trace label and the key by
  // which the table test knows the writers that read filters.
  const char* name;
  Writer write;
  // The value "Q" is shorthand for kQuoted and is resolved by expected_name. An empty text means
  // that the line must be absent, which differs from a line holding an empty name.
  const char* runtime_x;
  const char* metric_col;
};

// Used as a column name, this text must be escaped wherever it is written into a literal, and the
// read-back must restore it exactly.
const std::string kQuoted = "Bölge \"Kuzey\\Güney\"";

// The table is built on the first call and shared by the tests as a constant. A writer added here
// is taken up by the golden, read-back, table, style and syntax tests, and it then needs a stored
// golden file as well.
const std::vector<WriterCase>& writers() {
  // The names are those expected for fixture_profile with fixture_spec. Bar, heat map, funnel and
  // waterfall put the first category on the x axis, the others that have such a line use the date.
  // The gauge expects "Adet" because the spec names that column as metric_col, while the other
  // writers with a measure line keep the profile's first measure.
  static const std::vector<WriterCase> w = {
      {"code_bar", code_bar, "Q", "Satış Tutarı"},
      {"code_line", code_line, "Sipariş Tarihi", "Satış Tutarı"},
      {"code_area", code_area, "Sipariş Tarihi", "Satış Tutarı"},
      {"code_bubble", code_bubble, "Sipariş Tarihi", ""},
      {"code_pie", code_pie, "Sipariş Tarihi", "Satış Tutarı"},
      {"code_scatter", code_scatter, "Sipariş Tarihi", ""},
      {"code_combo", code_combo, "Sipariş Tarihi", ""},
      {"code_gauge", code_gauge, "", "Adet"},
      {"code_map_choropleth", code_map_choropleth, "", ""},
      {"code_map_scatter", code_map_scatter, "", ""},
      {"code_heatmap", code_heatmap, "Q", "Satış Tutarı"},
      {"code_funnel", code_funnel, "Q", "Satış Tutarı"},
      {"code_distribution", code_distribution, "Sipariş Tarihi", ""},
      {"code_candlestick", code_candlestick, "Sipariş Tarihi", ""},
      {"code_waterfall", code_waterfall, "Q", "Satış Tutarı"},
      {"code_radar", code_radar, "", ""},
      {"code_treemap_sunburst", code_treemap_sunburst, "Sipariş Tarihi", "Satış Tutarı"},
  };
  return w;
}

std::string expected_name(const char* n) { return std::string(n) == "Q" ? kQuoted : std::string(n); }

// Turkish names throughout; the first category holds a quote and a backslash.
ColumnProfile fixture_profile() {
  // The date is the first column overall, "Yıl" is both a number and a preferred time, and
  // series_pref lists the categories in the opposite order to cat. A writer that picks from the
  // wrong list therefore tends to produce a different name.
  ColumnProfile p;
  p.all = {"Sipariş Tarihi", kQuoted, "Marka", "Satış Tutarı", "Adet", "Yıl", "İndirim Oranı"};
  p.num = {"Satış Tutarı", "Adet", "Yıl", "İndirim Oranı"};
  p.dt = {"Sipariş Tarihi"};
  p.cat = {kQuoted, "Marka"};
  p.time_pref = {"Sipariş Tarihi", "Yıl"};
  p.metric_pref = {"Satış Tutarı", "Adet", "Yıl", "İndirim Oranı"};
  p.series_pref = {"Marka", kQuoted};
  return p;
}

// Has no measures and no preferred ones. A text column stands first and the date second, so the
// table test can tell the first-column fallback apart from a fallback to the date.
ColumnProfile without_numbers() {
  ColumnProfile p;
  p.all = {"Şehir", "Sipariş Tarihi"};
  p.dt = {"Sipariş Tarihi"};
  p.cat = {"Şehir"};
  p.time_pref = {"Sipariş Tarihi"};
  p.series_pref = {"Şehir"};
  return p;
}

// Filters of every kind: membership, equality, comparisons, odd entries.
Json all_filters() {
  // Nine entries, of which the gauge keeps five: it drops the two comparisons, the blank column
  // and the bare text. The writers that carry the list as stored keep all nine, so one input shows
  // both behaviours.
  return Json::parse(R"([
    {"column": "Marka", "operator": "IN", "values": ["Ağaç", " Çınar "]},
    {"column": "Bölge", "operator": "not_in", "values": [1, 2.5, null, "  "]},
    {"column": "Şehir", "operator": "=", "value": "İzmir \"Merkez\""},
    {"column": "Adet", "operator": "!=", "value": 0},
    {"column": "Adet", "operator": ">", "value": 5},
    {"column": "Adet", "operator": "<=", "value": 9},
    {"column": "", "operator": "=", "value": "x"},
    {"column": "Yıl", "values": ["2024", "2025"]},
    "not a filter"
  ])");
}

Json fixture_spec() {
  // One spec serves all the writers, each reading the keys it knows. It mixes forms on purpose of
  // coverage: a limit as text and a target as a number, padded texts, capitals, and a quoted label
  // that needs escaping.
  Json spec = Json::parse(R"({
    "chart_type": "sunburst", "agg": " Sum ", "metric_col": "Adet", "max_value": "200",
    "target_value": 150, "title": " Satış Hedefi ",
    "measures": [
      {"column": "Satış Tutarı", "aggregation": "SUM", "label": "Satış", "chart_type": "bar"},
      {"column": "Adet", "aggregation": "sum", "label": "Adet \"toplam\"", "chart_type": "Line ", "axis": "SECONDARY"}
    ]
  })");
  spec["filters"] = all_filters();
  return spec;
}

Json fixture_style() { return Json::parse(R"({"template": "plotly_dark", "colors": ["#112233", "#445566"]})"); }

// VX_SOURCE_DIR has to be defined by the build. The path leads into the source tree, so an update
// run changes the stored files there.
fs::path golden_dir() { return fs::path(VX_SOURCE_DIR) / "tests" / "fixtures" / "charts" / "code"; }
// Only the presence of the variable counts. Setting it to 0 or to an empty value still switches
// updating on.
bool updating() { return std::getenv("VX_UPDATE_GOLDEN") != nullptr; }

// Splits for a line-by-line comparison. An empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  // std::getline reports nothing after a final feed, so "a" and "a\n" would look equal. The added
  // empty entry turns the second into two lines and keeps them apart.
  if (!text.empty() && text.back() == '\n') out.push_back("");
  return out;
}

// Compares the text with its stripped form, so leading or trailing white space is reported. The
// check does not stop the test, and the calling loop goes on.
void expect_trimmed(const std::string& name, const std::string& text) {
  EXPECT_EQ(text, vx::py::strip(text)) << name << " is not trimmed";
}

// Generates each text with the full fixtures and either stores it or compares it with the stored
// file, depending on the environment variable. In an update run only the trimming is checked, so a
// pass then says nothing about the content.
TEST(ChartCodeGolden, EveryWriterMatchesItsStoredText) {
  const ColumnProfile profile = fixture_profile();
  for (const WriterCase& w : writers()) {
    SCOPED_TRACE(w.name);
    const std::string text = w.write(profile, fixture_spec(), fixture_style());
    expect_trimmed(w.name, text);
    const fs::path file = golden_dir() / (std::string(w.name) + ".py");
    if (updating()) {
      // The added line feed is taken off again when the file is read, so the two steps must change
      // together.
      vx::test_support::write_file(file, text + "\n");
      continue;
    }
    // A failed ASSERT leaves the whole test, so the writers after a missing file are not compared
    // in that run.
    ASSERT_TRUE(fs::exists(file)) << file << " is missing; run with VX_UPDATE_GOLDEN=1 and review it";
    // Binary mode keeps the bytes as stored, without any translation of line ends.
    std::ifstream in(file, std::ios::binary);
    std::stringstream stored;
    stored << in.rdbuf();
    std::string want = stored.str();
    // Needed before the next step, because pop_back on an empty string is undefined.
    ASSERT_FALSE(want.empty());
    want.pop_back();  // the file ends with a line feed, the text does not
    const auto got_lines = lines_of(text);
    const auto want_lines = lines_of(want);
    for (std::size_t i = 0; i < std::max(got_lines.size(), want_lines.size()); ++i) {
      EXPECT_EQ(i < got_lines.size() ? got_lines[i] : "<none>", i < want_lines.size() ? want_lines[i] : "<none>")
          << w.name << " line " << i + 1;
    }
  }
}

// One literal after the x-column rule and one after "metric_col = ", as chart management
// reads them back.
struct ReadBack {
  // No value means that the line was not found. A found line with an empty name gives an empty
  // string, and the tests depend on that difference.
  std::optional<std::string> runtime_x, metric_col;
};

ReadBack read_back(const std::string& text) {
  // In multiline mode ^ matches at the start of each line, so the rule is found below a filter
  // snippet too. After "else" the pattern skips text without quotes, which lets it pass the line
  // chart's longer expression and take the first literal after it. Inside the literal a backslash
  // consumes the next character, so an escaped quote does not end the match.
  static const std::regex x_line(
      R"re(^runtime_x = x_column if \(x_column and x_column in data\.columns\) else [^"\n]*("(?:[^"\\\n]|\\.)*"))re",
      std::regex::multiline);
  static const std::regex m_line(R"re(^metric_col = ("(?:[^"\\\n]|\\.)*"))re", std::regex::multiline);
  ReadBack r;
  std::smatch m;
  // The captured group includes its quotes and is decoded as JSON. This works only while the
  // writers use escapes that JSON also knows; any other escape would make the parse fail. Only the
  // first matching line is read.
  if (std::regex_search(text, m, x_line)) r.runtime_x = Json::parse(m[1].str()).get<std::string>();
  if (std::regex_search(text, m, m_line)) r.metric_col = Json::parse(m[1].str()).get<std::string>();
  return r;
}

// Runs each writer with the full spec and with none. Whether the two lines exist must not depend
// on the spec, whereas the names are compared only for the full one.
TEST(ChartCodeReadBack, TheTwoFixedLinesNameTheChosenColumns) {
  const ColumnProfile profile = fixture_profile();
  for (const WriterCase& w : writers()) {
    SCOPED_TRACE(w.name);
    for (const Json& spec : {fixture_spec(), Json(nullptr)}) {
      const ReadBack r = read_back(w.write(profile, spec, nullptr));
      // The right side tests the first character, so it is true when a name is expected. An ASSERT
      // is used because the comparison of names below makes sense only if presence agrees.
      ASSERT_EQ(r.runtime_x.has_value(), *w.runtime_x != '\0');
      ASSERT_EQ(r.metric_col.has_value(), *w.metric_col != '\0');
      if (!spec.is_object()) continue;  // the gauge's measure comes from the metric spec
      EXPECT_EQ(r.runtime_x.value_or(""), r.runtime_x ? expected_name(w.runtime_x) : "");
      EXPECT_EQ(r.metric_col.value_or(""), r.metric_col ? expected_name(w.metric_col) : "");
    }
  }
}

// One row of the odd-input table. The text `what` is more than a label: the table test compares it
// with "filters of every kind" to decide where a snippet must appear.
struct InputCase {
  const char* what;
  ColumnProfile profile;
  Json spec;
  Json style;
};

// Seven inputs, including a spec that is a bare text and one that is a list. The styles are null,
// an empty object or an object with a template; a list as style is covered by a separate test.
std::vector<InputCase> input_cases() {
  Json filters_only = Json::object();
  filters_only["filters"] = all_filters();
  return {
      {"empty profile", ColumnProfile{}, Json::object(), Json::object()},
      {"no numbers", without_numbers(), nullptr, nullptr},
      {"absent spec and style", fixture_profile(), nullptr, nullptr},
      {"style with a template", fixture_profile(), Json::object(), Json{{"template", "ggplot2"}}},
      {"empty template", fixture_profile(), "violin", Json{{"template", ""}}},
      {"filters of every kind", fixture_profile(), filters_only, nullptr},
      {"spec of another kind", fixture_profile(), Json::array({1, 2}), Json::object()},
  };
}

// Checks rules that hold across families instead of exact texts: trimming, the template literal,
// the two readable lines and the filter snippet.
TEST(ChartCodeTable, EveryWriterCopesWithOddInputs) {
  for (const InputCase& c : input_cases()) {
    for (const WriterCase& w : writers()) {
      SCOPED_TRACE(std::string(w.name) + " / " + c.what);
      const std::string text = w.write(c.profile, c.spec, c.style);
      expect_trimmed(w.name, text);
      // A template key that is present is used even if its value is empty, so the expected literal
      // is then a pair of quotes. Only a style without the key, or no style, leads to
      // "plotly_white".
      const std::string tmpl = c.style.is_object() && c.style.contains("template")
                                   ? vx::charts::q(c.style["template"])
                                   : std::string("\"plotly_white\"");
      // The template is written either as a keyword argument or as a dictionary entry, as in the
      // combo chart, so either form passes.
      EXPECT_TRUE(text.find("template=" + tmpl) != std::string::npos ||
                  text.find("'template': " + tmpl) != std::string::npos)
          << "template literal " << tmpl;
      const ReadBack r = read_back(text);
      // With no columns, a line that exists must hold an empty name. Whether it exists is the
      // read-back test's concern.
      if (c.profile.all.empty()) {
        if (r.runtime_x) {
          EXPECT_EQ(*r.runtime_x, "");
        }
        if (r.metric_col) {
          EXPECT_EQ(*r.metric_col, "");
        }
      }
      // Applies to the "no numbers" row, where the measure line must name "Şehir", the first entry
      // of the profile's list.
      if (c.profile.num.empty() && !c.profile.all.empty() && r.metric_col) {
        EXPECT_EQ(*r.metric_col, c.profile.all.front()) << "the first column stands in for the measure";
      }
      const bool has_snippet = text.rfind("_metric_filters = ", 0) == 0;
      const std::string name = w.name;
      const bool reads_filters = name == "code_area" || name == "code_pie" || name == "code_heatmap" ||
                                 name == "code_gauge";
      // An exact match in both directions: the four writers must show the snippet for this one
      // input, and neither they for other inputs nor the other writers for this one may do so.
      EXPECT_EQ(has_snippet, reads_filters && std::string(c.what) == "filters of every kind");
    }
  }
}

TEST(ChartCodeTable, FiltersAreCarriedAsTheirWritersSay) {
  Json spec = Json::object();
  spec["filters"] = all_filters();
  const ColumnProfile p = fixture_profile();
  const std::string stored = "_metric_filters = " + [&] {
    vx::json::DumpOptions o;
    o.ensure_ascii = false;
    return vx::json::dumps(all_filters(), o);
  }();
  // The basic families and the heat map carry the list as stored.
  for (const Writer& w : {Writer(code_area), Writer(code_pie), Writer(code_heatmap)}) {
    const std::string text = w(p, spec, nullptr);
    EXPECT_EQ(text.substr(0, text.find('\n')), stored);
  }
  // The gauge keeps only equality and membership filters, cleaned to texts.
  const std::string gauge = code_gauge(p, spec, nullptr);
  // Shows the cleaning on real values: " Çınar " is trimmed, the numbers become "1" and "2.5",
  // null becomes "None", the blank entry disappears, and the filter on "Yıl" without an operator
  // becomes an equality with the first of its two values.
  EXPECT_EQ(gauge.substr(0, gauge.find('\n')),
            "_metric_filters = [{\"column\": \"Marka\", \"operator\": \"in\", \"values\": [\"Ağaç\", \"Çınar\"]}, "
            "{\"column\": \"Bölge\", \"operator\": \"not_in\", \"values\": [\"1\", \"2.5\", \"None\"]}, "
            "{\"column\": \"Şehir\", \"operator\": \"=\", \"value\": \"İzmir \\\"Merkez\\\"\"}, "
            "{\"column\": \"Adet\", \"operator\": \"!=\", \"value\": \"0\"}, "
            "{\"column\": \"Yıl\", \"operator\": \"=\", \"value\": \"2024\"}]");
  // Nothing to filter: no snippet and no empty first line.
  for (const Json& none : {Json(nullptr), Json::object(), Json{{"filters", Json::object()}},
                           Json{{"filters", Json::array()}}, Json{{"filters", "Marka"}}}) {
    for (const Writer& w : {Writer(code_area), Writer(code_pie), Writer(code_heatmap), Writer(code_gauge)}) {
      const std::string text = w(p, none, nullptr);
      EXPECT_NE(text.rfind("_metric_filters", 0), 0u) << none.dump();
    }
  }
  // A list holding only a comparison separates the two behaviours. Nothing is left for the gauge,
  // so its text starts with the measure line, while the area chart still writes the list as
  // stored.
  Json dropped = Json::object();
  dropped["filters"] = Json::parse(R"([{"column": "Adet", "operator": ">", "value": 1}])");
  EXPECT_EQ(code_gauge(p, dropped, nullptr).rfind("metric_col = ", 0), 0u);
  EXPECT_EQ(code_area(p, dropped, nullptr).rfind("_metric_filters = [{\"column\": \"Adet\"", 0), 0u);
}

// A list with content raises a TypeError in each writer, but an empty list is accepted, so the
// refusal depends on the content and not on the type alone.
TEST(ChartCodeTable, AStyleThatIsNoMappingIsRefused) {
  for (const WriterCase& w : writers()) {
    EXPECT_THROW(w.write(fixture_profile(), nullptr, Json::array({"plotly_dark"})), vx::py::TypeError) << w.name;
    EXPECT_NO_THROW(w.write(fixture_profile(), nullptr, Json::array())) << w.name;
  }
}

TEST(ChartCodeSyntax, EveryGoldenAndTableTextParses) {
  // Without Python the test fails and is not skipped, so a machine lacking it cannot pass
  // unnoticed.
  ASSERT_TRUE(testing::have_python()) << "/usr/bin/python3 is needed to check the texts' syntax";
  // The key joins writer and input, so it must be unique or one text would replace another. With
  // 17 writers, 7 inputs and one golden text each, plus two bare snippets, 138 texts are checked.
  std::map<std::string, std::string> texts;
  for (const WriterCase& w : writers()) {
    texts[std::string(w.name) + " / golden"] = w.write(fixture_profile(), fixture_spec(), fixture_style());
    for (const InputCase& c : input_cases())
      texts[std::string(w.name) + " / " + c.what] = w.write(c.profile, c.spec, c.style);
  }
  texts["_filters_code / data"] = _filters_code(all_filters());
  texts["_filters_code / work"] = _filters_code(all_filters(), "work");
  const auto failed = syntax_errors(texts);
  // The names returned must be keys of the map, since at() throws for an unknown one. The full
  // text is printed with the message so that the reported position can be looked up.
  for (const auto& [name, message] : failed) ADD_FAILURE() << name << ": " << message << "\n" << texts.at(name);
}

}  // namespace
}  // namespace vx::charts::code
