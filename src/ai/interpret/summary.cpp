// The Markdown summary of a specification that the chart assistant shows with each chart: the
// title, why the chart looks as it does, the plan, and the specification's JSON.
#include "ai/interpret/chart_rules.h"

#include "app/foundation/languages.h"
#include "charts/spec/metric_spec.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <map>

namespace vx::ai::interpret {
namespace {

// Both wordings point to string literals, which live as long as the program, so a pair owns
// nothing.
struct Pair {
  const char* tr;
  const char* en;
};

// Built on the first call and shared afterwards. These texts are a second choice, used when the
// translator hands a key back unchanged. The names in braces are filled in by plain text
// replacement in _render_metric_spec_summary, so both languages of an entry must spell them
// exactly as the calls there do.
const std::map<std::string, Pair, std::less<>>& fallback_texts() {
  static const std::map<std::string, Pair, std::less<>> texts{
      {"chart_wizard.ai_reasoning_title", {"AI Gerekçesi", "AI Reasoning"}},
      {"chart_wizard.ai_reasoning_chart_compare",
       {"`{family}`, `{x_dimension}` bazında karşılaştırma yapmaya uygun olduğu için seçildi.",
        "`{family}` was selected because it fits category comparison by `{x_dimension}`."}},
      {"chart_wizard.ai_reasoning_chart_trend",
       {"`{family}`, `{x_dimension}` boyunca değişimi okumayı kolaylaştırdığı için seçildi.",
        "`{family}` was selected because it makes change over `{x_dimension}` easier to read."}},
      {"chart_wizard.ai_reasoning_chart_share",
       {"`{family}`, toplam içindeki payları göstermeye uygun olduğu için seçildi.",
        "`{family}` was selected because it fits part-to-whole comparison."}},
      {"chart_wizard.ai_reasoning_chart_relationship",
       {"`{family}`, ölçüler arasındaki ilişkiyi ve aykırı noktaları görmeyi kolaylaştırdığı için seçildi.",
        "`{family}` was selected because it makes relationships and outliers across measures easier to see."}},
      {"chart_wizard.ai_reasoning_chart_distribution",
       {"`{family}`, dağılımı ve yayılımı özetlemeye uygun olduğu için seçildi.",
        "`{family}` was selected because it fits summarizing distribution and spread."}},
      {"chart_wizard.ai_reasoning_chart_hierarchy",
       {"`{family}`, hiyerarşik kırılımı ve payları birlikte göstermeye uygun olduğu için seçildi.",
        "`{family}` was selected because it fits showing hierarchical breakdowns and shares together."}},
      {"chart_wizard.ai_reasoning_chart_geo",
       {"`{family}`, coğrafi dağılımı lokasyon bazında göstermeye uygun olduğu için seçildi.",
        "`{family}` was selected because it fits showing geographic distribution by location."}},
      {"chart_wizard.ai_reasoning_chart_combo",
       {"`{family}`, birden fazla metriği aynı grafikte karşılaştırmaya uygun olduğu için seçildi.",
        "`{family}` was selected because it fits comparing multiple measures in one chart."}},
      {"chart_wizard.ai_reasoning_chart_default",
       {"`{family}`, istenen özeti en doğrudan şekilde göstermek için seçildi.",
        "`{family}` was selected as the most direct way to show the requested summary."}},
      {"chart_wizard.ai_reasoning_x_axis_selected",
       {"X ekseni olarak `{x_dimension}` kullanıldı.", "`{x_dimension}` was selected as the X axis."}},
      {"chart_wizard.ai_reasoning_time_grain_selected",
       {"Zaman kırılımı `{time_grain}` olarak ayarlandı.", "Time grain was set to `{time_grain}`."}},
      {"chart_wizard.ai_reasoning_breakout_selected",
       {"Ek karşılaştırma için seri/breakout alanı olarak `{breakout}` seçildi.",
        "`{breakout}` was selected as the breakout/series field for extra comparison."}},
      {"chart_wizard.ai_reasoning_breakout_none",
       {"Tek seri okuma hedeflendiği için ek breakout kullanılmadı.",
        "No extra breakout was used so the chart stays focused on a single series."}},
      {"chart_wizard.ai_reasoning_measure_selected",
       {"Ana ölçü olarak `{measure}` hesaplanacak.", "The primary measure will be `{measure}`."}},
      {"chart_wizard.ai_reasoning_filters_selected",
       {"İstekte belirtilen kapsamı korumak için şu filtreler uygulanacak: {filters}.",
        "These filters will be applied to preserve the requested scope: {filters}."}},
      {"chart_wizard.ai_reasoning_filters_none",
       {"Global filtre uygulanmadı; özet tüm seçili veri kümesi üzerinden üretilecek.",
        "No global filter was applied; the summary will use the full selected dataset."}},
      {"chart_wizard.ai_plan_title", {"AI Planı", "AI Plan"}},
      {"chart_wizard.ai_plan_chart_family", {"Grafik ailesi", "Chart family"}},
      {"chart_wizard.ai_plan_x_axis", {"X ekseni", "X axis"}},
      {"chart_wizard.ai_plan_time_grain", {"Zaman kırılımı", "Time grain"}},
      {"chart_wizard.ai_plan_breakout", {"Seri/breakout", "Series / breakout"}},
      {"chart_wizard.ai_plan_measures", {"Metrikler", "Measures"}},
      {"chart_wizard.ai_plan_filters", {"Filtreler", "Filters"}},
      {"chart_wizard.generated_metric_spec_title", {"Üretilen grafik tanımı", "Generated metric spec"}},
      {"chart_wizard.spec_editor_time_grain_day", {"Gün", "Day"}},
      {"chart_wizard.spec_editor_time_grain_week", {"Hafta", "Week"}},
      {"chart_wizard.spec_editor_time_grain_month", {"Ay", "Month"}},
      {"chart_wizard.spec_editor_time_grain_quarter", {"Çeyrek", "Quarter"}},
      {"chart_wizard.spec_editor_time_grain_year", {"Yıl", "Year"}},
  };
  return texts;
}

// Null becomes "" rather than a printed null, which lets callers treat it as missing; other values
// that are no string are printed, so the number 3 gives "3".
std::string text_of(const Json& value) {
  if (value.is_null()) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// A missing key and a null value both give "", so one empty() test covers the two.
std::string member(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? "" : text_of(*it);
}

// Returns the new text instead of changing the caller's, so calls can be nested to fill several
// placeholders. A text without the placeholder passes through as it is.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  return vx::text::replace_all(std::move(text), from, to);
}

// Letters outside ASCII are written as they are, so Turkish filter values stay readable instead of
// turning into escape codes.
std::string one_line_json(const Json& value) {
  json::DumpOptions options;
  options.ensure_ascii = false;
  return json::dumps(value, options);
}

// Filled once by a lambda that is called on the spot. The keys are in lower case, so the family
// must be lowered before the search. A family not listed here gets the default reason, and a new
// text key named here also needs an entry in fallback_texts for languages without a translation.
const std::map<std::string, std::string>& reasoning_keys() {
  static const std::map<std::string, std::string> keys = [] {
    std::map<std::string, std::string> k;
    for (const char* f : {"bar", "waterfall", "gauge", "radar"}) k[f] = "chart_wizard.ai_reasoning_chart_compare";
    for (const char* f : {"line", "area"}) k[f] = "chart_wizard.ai_reasoning_chart_trend";
    k["pie"] = "chart_wizard.ai_reasoning_chart_share";
    for (const char* f : {"scatter", "bubble"}) k[f] = "chart_wizard.ai_reasoning_chart_relationship";
    for (const char* f : {"heatmap", "violin", "histogram", "box"}) k[f] = "chart_wizard.ai_reasoning_chart_distribution";
    for (const char* f : {"treemap", "funnel", "sunburst"}) k[f] = "chart_wizard.ai_reasoning_chart_hierarchy";
    for (const char* f : {"map_choropleth", "map_scatter"}) k[f] = "chart_wizard.ai_reasoning_chart_geo";
    k["combo"] = "chart_wizard.ai_reasoning_chart_combo";
    return k;
  }();
  return keys;
}

}  // namespace

// All values are worked out first because the reasons and the plan share them; the text is then
// assembled as a list of lines. Input that is no record, or that normalizes to an empty one, gives
// "" and no headings.
std::string _render_metric_spec_summary(const Json& metric_spec, const Json& lang) {
  // The JSON block at the end prints this normalized form, so it can differ from the record passed
  // in.
  const Json spec = metric_spec.is_object() ? charts::normalize_metric_spec(metric_spec) : Json::object();
  if (!spec.is_object() || spec.empty()) return "";
  const std::string code = text_of(lang);
  const foundation::Translator t = foundation::get_translator(code);
  // Searching backwards from position 0 tests the start alone, so "tr", "TR" and "tr-TR" all
  // choose the Turkish fallback texts and every other code the English ones.
  const bool turkish = py::lower(code).rfind("tr", 0) == 0;

  // An answer equal to the key means that no translation was found. The fallback text is then
  // tried, and a key unknown there too is shown as it is. An answer of another kind is printed,
  // and null gives "".
  auto tr = [&](const std::string& key) {
    const Json answer = t(key);
    const std::string answer_text = text_of(answer);
    if (!(answer.is_string() && answer_text == key)) return answer_text;
    auto it = fallback_texts().find(key);
    return it == fallback_texts().end() ? key : std::string(turkish ? it->second.tr : it->second.en);
  };
  // A family's or an aggregation's words in the reader's language; a name the files do not know as it is.
  auto label_of = [&](const char* prefix, const std::string& name) {
    // Unlike tr, this does not look in fallback_texts: if the key for "sum" comes back unchanged,
    // the reader sees "sum" and not the long key.
    const std::string key = prefix + name;
    const Json answer = t(key);
    return answer.is_string() && answer.get<std::string>() != key ? answer.get<std::string>() : name;
  };
  // " Month " is matched as "month" and translated. An unknown grain keeps its own case and loses
  // just the outer spaces, and an empty one becomes "-", the mark for "none" that the code below
  // tests for.
  auto humanize_time_grain = [&](const std::string& grain) -> std::string {
    const std::string g = py::lower(py::strip(grain));
    for (const char* known : {"day", "week", "month", "quarter", "year"})
      if (g == known) return tr(std::string("chart_wizard.spec_editor_time_grain_") + known);
    return g.empty() ? "-" : py::strip(grain);
  };
  // Label Total, column price and aggregation sum give Total (sum / price), with label and column
  // in backticks. Without a label the part in brackets stands alone, and a column of "*" or ""
  // leaves the aggregation by itself. An entry that is no record gives "", which the caller drops.
  auto format_measure = [&](const Json& measure) -> std::string {
    if (!measure.is_object()) return "";
    const std::string column = py::strip(member(measure, "column"));
    const std::string label = py::strip(member(measure, "label"));
    const std::string aggregation = py::lower(py::strip(member(measure, "aggregation")));
    const std::string agg = label_of("chart_wizard.summary_agg_", aggregation);
    const std::string base = column == "*" || column.empty() ? agg : agg + " / `" + column + "`";
    return label.empty() ? base : "`" + label + "` (" + base + ")";
  };
  // Describes at most the first four entries. The limit counts positions, so an entry skipped for
  // having no column still uses up one of the four. No filters at all gives "-", which later
  // selects the sentence about the full dataset.
  auto format_filters = [&](const Json& filters) -> std::string {
    if (!filters.is_array() || filters.empty()) return "-";
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < filters.size() && i < 4; ++i) {
      const Json& f = filters[i];
      if (!f.is_object()) continue;
      const std::string column = py::strip(member(f, "column"));
      if (column.empty()) continue;
      std::string op = py::strip(member(f, "operator"));
      // A missing or null operator is read as equality.
      if (!f.contains("operator") || f["operator"].is_null()) op = "=";
      Json value = f.value("value", Json());
      // A list filter carries its values under "values".
      if (!f.contains("value") && f.contains("values")) value = f["values"];
      // Lists and records are printed as JSON on one line, so a list of a and b reads ["a", "b"].
      // A null, or no value under either key, shows as None, where text_of would have left the
      // backticks empty.
      const std::string value_text =
          value.is_array() || value.is_object() ? one_line_json(value) : py::strip(value.is_null() ? "None" : text_of(value));
      parts.push_back("`" + column + "` " + op + " `" + value_text + "`");
    }
    std::string out;
    // The separator goes in front of each part but the first, so no comma is left at the end.
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
  };

  const std::string family = py::strip(member(spec, "chart_family"));
  std::string x_dimension = py::strip(member(spec, "x_dimension"));
  // From here on "-" stands for "no dimension": the reasons skip it and the plan prints it.
  if (x_dimension.empty()) x_dimension = "-";
  const std::string time_grain = humanize_time_grain(member(spec, "time_grain"));
  std::string breakout = py::strip(member(spec, "breakout_dimension"));
  if (breakout.empty()) breakout = "-";
  std::string title = py::strip(member(spec, "title"));
  if (title.empty()) title = code == "tr" ? "AI Grafik" : "AI Chart";
  std::vector<std::string> measure_lines;
  const Json measures = spec.value("measures", Json::array());
  // The array test comes first in the condition, so a "measures" of another kind ends the loop at
  // once. Measures after the fourth are left out of the sentences but still appear in the JSON
  // block.
  for (std::size_t i = 0; measures.is_array() && i < measures.size() && i < 4; ++i) {
    std::string line = format_measure(measures[i]);
    if (!line.empty()) measure_lines.push_back(std::move(line));
  }
  // The sentence for the main measure already puts backticks around {measure}; those inside the
  // measure's own text would close the code span early, so they are removed. The plan line further
  // down keeps them, since its text adds none.
  const std::string first_measure_reason = measure_lines.empty() ? "" : replaced(measure_lines[0], "`", "");
  const std::string filter_line = format_filters(spec.value("base_filters", Json()));

  // The lowered name serves three lookups, the reason, the family's phrase and its type name, so
  // "Bar" and "bar" read the same.
  const std::string lowered_family = py::lower(family);
  auto key_it = reasoning_keys().find(lowered_family);
  const std::string reasoning_key = key_it == reasoning_keys().end() ? "chart_wizard.ai_reasoning_chart_default" : key_it->second;

  std::vector<std::string> reasons;
  // The family's phrase goes in first and the dimension second. Texts without {x_dimension}, such
  // as the one for pie, are not changed by the outer call.
  reasons.push_back(replaced(replaced(tr(reasoning_key), "{family}", label_of("chart_wizard.family_phrase_", lowered_family)),
                             "{x_dimension}", x_dimension));
  // Three to six reasons result: family, breakout and filters each contribute one sentence in any
  // case, while the X axis, time grain and measure add theirs only if they are present.
  if (x_dimension != "-") reasons.push_back(replaced(tr("chart_wizard.ai_reasoning_x_axis_selected"), "{x_dimension}", x_dimension));
  // Both tests are needed: "-" means that no grain was set, and an empty text can come from a
  // translation that is itself empty.
  if (!time_grain.empty() && time_grain != "-")
    reasons.push_back(replaced(tr("chart_wizard.ai_reasoning_time_grain_selected"), "{time_grain}", time_grain));
  if (breakout != "-")
    reasons.push_back(replaced(tr("chart_wizard.ai_reasoning_breakout_selected"), "{breakout}", breakout));
  else
    reasons.push_back(tr("chart_wizard.ai_reasoning_breakout_none"));
  if (!first_measure_reason.empty())
    reasons.push_back(replaced(tr("chart_wizard.ai_reasoning_measure_selected"), "{measure}", first_measure_reason));
  // The {filters} text has no backticks of its own, so the line goes in with those around its
  // columns and values.
  if (filter_line != "-")
    reasons.push_back(replaced(tr("chart_wizard.ai_reasoning_filters_selected"), "{filters}", filter_line));
  else
    reasons.push_back(tr("chart_wizard.ai_reasoning_filters_none"));

  std::string measures_text;
  for (const std::string& m : measure_lines) measures_text += (measures_text.empty() ? "" : ", ") + m;
  // With no describable measure the plan line shows "-", like the other empty plan fields.
  if (measures_text.empty()) measures_text = "-";

  // The empty strings in this list become blank lines, which separate the Markdown heading, the
  // reasons, the plan and the JSON block from each other.
  std::vector<std::string> lines{"### " + title, "", tr("chart_wizard.ai_reasoning_title") + ":"};
  for (const std::string& r : reasons) lines.push_back("- " + r);
  lines.push_back("");
  lines.push_back(tr("chart_wizard.ai_plan_title") + ":");
  // The family by its name in the reader's language ("Çizgi"), not its code.
  lines.push_back("- " + tr("chart_wizard.ai_plan_chart_family") + ": " + label_of("chart_types.type_", lowered_family));
  lines.push_back("- " + tr("chart_wizard.ai_plan_x_axis") + ": " + x_dimension);
  // An empty translation of the grain is shown as "-" so that the line does not end after its
  // colon.
  lines.push_back("- " + tr("chart_wizard.ai_plan_time_grain") + ": " + (time_grain.empty() ? "-" : time_grain));
  lines.push_back("- " + tr("chart_wizard.ai_plan_breakout") + ": " + breakout);
  lines.push_back("- " + tr("chart_wizard.ai_plan_measures") + ": " + measures_text);
  lines.push_back("- " + tr("chart_wizard.ai_plan_filters") + ": " + filter_line);
  lines.push_back("");
  lines.push_back(tr("chart_wizard.generated_metric_spec_title") + ":");
  lines.push_back("```json");
  // Two-space indentation makes the block readable over several lines, unlike one_line_json, which
  // has to fit inside a sentence. The dump is a single entry of lines although it holds line
  // breaks itself.
  json::DumpOptions pretty;
  pretty.indent = 2;
  pretty.ensure_ascii = false;
  lines.push_back(json::dumps(spec, pretty));
  lines.push_back("```");
  std::string out;
  // Line breaks go between entries and not after the last: three entries get two breaks, so the
  // summary ends with the closing code fence.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace vx::ai::interpret
