// Charts built from the request's words and the dataset's columns without the model: the
// rule-based metric spec and the point labels of scatter charts.
#include "ai/interpret/chart_rules.h"

#include "app/foundation/languages.h"
#include "charts/spec/metric_spec.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/regex.h"

#include <initializer_list>

namespace vx::ai::interpret {
namespace {

using Words = std::vector<std::string>;

// Word groups that serve two purposes. _score_column_profile normalises each entry, so either
// spelling matches a column name. has_any compares entries as written, so a word meant to be found
// in a normalised request must also be listed in its folded form, as "sayi" is beside "sayı".
struct Aliases {
  Words country{"country", "nation", "ulke", "ülke", "geo country"};
  Words city{"city", "town", "municipality", "sehir", "şehir"};
  Words status{"status", "state", "stage", "durum", "phase", "step"};
  Words category{"productline", "product line", "category", "segment", "group", "class",
                 "type",        "product category", "item", "brand", "department"};
  Words time{"date", "time", "day", "week", "month", "quarter", "year", "period"};
  Words year{"year", "yil", "yıl", "calendar year", "fiscal year"};
  Words amount{"amount", "total", "sales", "revenue", "ciro", "satis", "satış", "value",
               "price",  "cost",  "maliyet", "maliyet", "uretim maliyet", "üretim maliyet"};
  Words count{"count", "adet", "sayi", "sayı", "kayit", "kayıt", "record", "qty", "quantity", "number"};
  Words average{"avg", "average", "mean", "ortalama"};
  Words rate{"rate", "ratio", "oran", "fire", "fire orani", "fire oranı", "defect rate", "scrap rate"};
};

// Repeats are kept, and a repeated alias scores twice: "year" is in both the time and the year
// group, so a year column gains weight when the two are joined.
Words join(std::initializer_list<const Words*> groups) {
  Words out;
  for (const Words* g : groups) out.insert(out.end(), g->begin(), g->end());
  return out;
}

// Matches substrings, not whole words: "status" is also found in "statuses".
bool has_any(const std::string& text, const Words& words) {
  for (const std::string& w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

bool in(const std::string& value, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (value == s) return true;
  return false;
}

std::string text_form(const Json& value) {
  if (!py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// The column the request names itself: its match form stands in the request as whole words, or
// as the start of a word for a one-word name ("şehirlere" names "şehir"); the longest name wins.
const RequestColumnProfile* named_column(const std::vector<RequestColumnProfile>& profiles, const std::string& normalized_text,
                                         bool (*fits)(const RequestColumnProfile&), const std::string& exclude = "") {
  // The added spaces let the first and last word of the request match like any other.
  const std::string padded = " " + normalized_text + " ";
  const RequestColumnProfile* best = nullptr;
  for (const RequestColumnProfile& p : profiles) {
    // Names shorter than three characters are left out, since they would turn up as the start of
    // too many words.
    if (p.normalized_name.size() < 3 || p.name == exclude || !fits(p)) continue;
    bool named = padded.find(" " + p.normalized_name + " ") != std::string::npos;
    if (!named && p.tokens.size() == 1) named = padded.find(" " + p.normalized_name) != std::string::npos;
    // The strict comparison keeps the earlier column when two names are equally long.
    if (named && (!best || p.normalized_name.size() > best->normalized_name.size())) best = &p;
  }
  return best;
}

bool is_numeric_profile(const RequestColumnProfile& p) { return p.is_numeric; }
bool is_category_profile(const RequestColumnProfile& p) { return p.is_categorical; }

// A numeric column to sum when the request names none: the first one that is not an identifier.
const RequestColumnProfile* first_measure_column(const std::vector<RequestColumnProfile>& profiles) {
  for (const RequestColumnProfile& p : profiles)
    if (p.is_numeric && !p.tokens.contains("id") && !p.normalized_name.ends_with("id")) return &p;
  return nullptr;
}

constexpr ProfileRequirements kNumeric{.require_numeric = true};
constexpr ProfileRequirements kDatetime{.require_datetime = true};
constexpr ProfileRequirements kCategorical{.require_categorical = true};

// The rule chart's measure label: "Count" or "Total", in `lang` when one is given.
std::string measure_label(bool count, const std::string& lang) {
  const char* fixed = count ? "Count" : "Total";
  if (lang.empty()) return fixed;
  // A text that still begins with the key's prefix counts as missing, and the fixed English word
  // is used.
  const Json text = foundation::get_translator(lang)(count ? "chart_wizard.rule_measure_count" : "chart_wizard.rule_measure_total");
  return text.is_string() && !text.get<std::string>().starts_with("chart_wizard.") ? text.get<std::string>() : fixed;
}

}  // namespace

// Works in an order that matters: family, x dimension, breakout, filters, measure, then the
// changes a family needs, which may overwrite the earlier choices, and last the test whether the
// result can be drawn. It returns nullopt when the request names no family, when the frame is
// empty, or when a needed column is not found. The third argument is not read.
std::optional<Json> _build_request_fallback_spec(const Json& message, const frame::Frame* df, const Json&,
                                                 const std::string& lang) {
  if (!df || df->empty()) return std::nullopt;
  const std::string family = _infer_chart_family_from_request(message);
  if (family.empty()) return std::nullopt;
  // Two forms of the request are in use: `text` keeps punctuation and Turkish letters and serves
  // the year search, while `normalized_text` serves the keyword and column name tests.
  const std::string text = py::lower(py::strip(text_form(message)));
  const std::string normalized_text = _normalize_match_text(message);
  const std::vector<RequestColumnProfile> profiles = _build_fallback_column_profiles(df);
  if (profiles.empty()) return std::nullopt;
  const Aliases a;

  std::string x_dimension, breakout_dimension, x_role = "category";
  const std::string time_grain = _infer_time_grain_from_request(message);
  Json base_filters = Json::array();
  // How to read the thresholds used below: one shared word is worth at least 10, while type alone
  // gives a datetime column 4 and a numeric one 2. A minimum of 1 with kDatetime therefore accepts
  // any datetime column, whereas the minimums of 6 and above call for a name match. So does 4 with
  // kNumeric.
  auto pick = [&](const Words& aliases, ProfileRequirements req, const Words& exclude, int min_score) {
    return _pick_best_profile(profiles, aliases, req, exclude, min_score);
  };

  // The x dimension named by the request.
  const Words category_triggers{"productline", "product line", "category", "segment", "group", "class", "type"};
  if (!time_grain.empty()) {
    const Words time_words = join({&a.time, &a.year});
    const RequestColumnProfile* p = pick(time_words, kDatetime, {}, 1);
    // Takes a year or month stored as a number or text, but only on the strength of its name,
    // since the type bonus alone cannot reach 12.
    if (!p) p = pick(time_words, {}, {}, 12);
    if (p) {
      x_dimension = p->name;
      x_role = "time";
    }
  } else if (has_any(normalized_text, {"country", "ulke"})) {
    // The branches are exclusive and country is tested first, so "cities per country" puts the
    // country column on the axis. If no column fits, x_dimension stays empty for the steps below.
    if (const auto* p = pick(a.country, kCategorical, {}, 8)) x_dimension = p->name;
  } else if (has_any(normalized_text, {"city", "sehir"})) {
    if (const auto* p = pick(a.city, kCategorical, {}, 8)) x_dimension = p->name;
  } else if (has_any(normalized_text, {"status", "durum"})) {
    if (const auto* p = pick(a.status, kCategorical, {}, 8)) x_dimension = p->name;
  } else if (has_any(normalized_text, category_triggers)) {
    if (const auto* p = pick(a.category, kCategorical, {}, 8)) x_dimension = p->name;
  }

  // A category column the request names by its own name.
  if (x_dimension.empty() && time_grain.empty()) {
    // Skipped when the request has a grain: a named category should not take the place of the time
    // axis at this point, though the general fallback further down may still supply one.
    if (const auto* p = named_column(profiles, normalized_text, is_category_profile)) x_dimension = p->name;
  }

  // Breakout.
  if (has_any(normalized_text, category_triggers)) {
    // Excluding x_dimension keeps one column from filling both places. For "treemap by category
    // and segment" with columns Category and Segment, the scores are 132 and 122: Category has
    // become the x dimension above, so Segment becomes the breakout.
    if (const auto* p = pick(a.category, kCategorical, {x_dimension}, 8)) breakout_dimension = p->name;
    // Reached, for example, when a grain was asked for but no time column was found: the category
    // is already the breakout, so the x dimension is sought among places and statuses.
    if (x_dimension.empty() && !breakout_dimension.empty()) {
      if (const auto* q = pick(join({&a.country, &a.city, &a.status}), kCategorical, {breakout_dimension}, 8))
        x_dimension = q->name;
    }
  }

  // Fallback x dimension.
  if (x_dimension.empty() && family != "gauge") {
    // Used even if the request names none of these columns, so that a request such as "pie chart"
    // alone can still be drawn. A gauge is exempt because it needs no x dimension. Only the
    // families listed below go on to look for a time column.
    if (const auto* p = pick(join({&a.country, &a.city, &a.status, &a.category}), kCategorical, {}, 6)) {
      x_dimension = p->name;
    } else if (in(family, {"combo", "line", "candlestick", "area"})) {
      if (const auto* q = pick(a.time, {}, {}, 6)) {
        x_dimension = q->name;
        x_role = "time";
      }
    }
  }

  // Status filter.
  if (const auto* p = pick(a.status, kCategorical, {}, 8)) {
    // A status column by itself adds no filter: the request has to say something like "status =
    // shipped", otherwise `raw` is empty and so is `values`.
    const std::vector<std::string> raw = _extract_filter_values_from_request(message, a.status);
    const std::vector<std::string> values = _resolve_filter_values_for_column(df, p->name, raw);
    // The shape of the filter depends on the number of values: several go under "values" with the
    // operator "in", a single one under "value" with "=".
    if (values.size() > 1) {
      base_filters.push_back(Json{{"column", p->name}, {"operator", "in"}, {"values", values}});
    } else if (values.size() == 1) {
      base_filters.push_back(Json{{"column", p->name}, {"operator", "="}, {"value", values[0]}});
    }
  }

  // Year filter.
  if (const auto year = text::search("\\b(19|20)\\d{2}\\b", text)) {
    const RequestColumnProfile* p = pick(a.year, {}, {}, 10);
    // Without a year column the filter falls to a datetime column, which must still match a time
    // word by name.
    if (!p) p = pick(a.time, kDatetime, {}, 6);
    if (p) base_filters.push_back(Json{{"column", p->name}, {"operator", "="}, {"value", std::string(year->group(0))}});
  }

  // Aggregation and measure column.
  std::string measure_column = "*";
  // Count words take precedence over average words, and a sum is assumed when neither is found.
  std::string aggregation = has_any(normalized_text, a.count) ? "count" : has_any(normalized_text, a.average) ? "avg" : "sum";
  if (aggregation != "count") {
    const Words aliases = aggregation == "avg" ? join({&a.average, &a.amount}) : a.amount;
    // The search widens step by step: a numeric column named in the request, one that matches the
    // amount words, one that matches the count words as well, and then the first that does not
    // look like an identifier. If all fail, the measure stays "*", which the drawability tests
    // look at.
    const RequestColumnProfile* p = named_column(profiles, normalized_text, is_numeric_profile);
    if (!p) p = pick(aliases, kNumeric, {}, 6);
    if (!p) p = pick(join({&a.amount, &a.count}), kNumeric, {}, 4);
    if (!p) p = first_measure_column(profiles);
    if (p) measure_column = p->name;
  }
  const bool quadrant_requested = has_any(
      normalized_text, {"quadrant", "four region", "four regions", "dort bol", "dort bolge", "dort bolmeye", "4 bolge", "4 bölge"});

  // Shaping by family.
  if (family == "scatter") {
    Words x_aliases = a.amount;
    // Some of these words are in the amount group already, and repeating them doubles their
    // weight, which draws cost columns to the x axis. "Unit Cost" scores 62 + 62 + 2 = 126 and
    // beats "Sales" with 122 + 2 = 124; counted once it would lose with 64.
    for (const char* w : {"cost", "maliyet", "uretim maliyet", "üretim maliyet"}) x_aliases.push_back(w);
    const RequestColumnProfile* sx = pick(x_aliases, kNumeric, {}, 6);
    // The x column is excluded so that the points are not plotted against themselves. If no second
    // numeric column matches, the measure and aggregation chosen above remain.
    const RequestColumnProfile* sy =
        pick(join({&a.rate, &a.average, &a.amount}), kNumeric, sx ? Words{sx->name} : Words{}, 6);
    if (sx) {
      // Replaces a category chosen earlier; the role has to change with it, because the axis now
      // holds numbers.
      x_dimension = sx->name;
      x_role = "numeric";
    }
    if (sy) {
      measure_column = sy->name;
      aggregation = "avg";
    }
  } else if (in(family, {"violin", "histogram", "box"})) {
    // The measure found above stays if nothing matches here. A histogram counts rows but still
    // keeps its column.
    if (const auto* p = pick(join({&a.amount, &a.average, &a.count}), kNumeric, {}, 4)) measure_column = p->name;
    aggregation = family == "histogram" ? "count" : "avg";
  } else if (family == "heatmap") {
    // A heatmap needs a second category. If the request gave none, a category or status column
    // other than the x dimension is tried before the drawability test rejects the chart.
    if (breakout_dimension.empty()) {
      if (const auto* p = pick(join({&a.category, &a.status}), kCategorical, {x_dimension}, 8)) breakout_dimension = p->name;
    }
    if (const auto* p = pick(a.amount, kNumeric, {}, 4)) measure_column = p->name;
    aggregation = "sum";
  } else if (in(family, {"map_scatter", "map_choropleth"})) {
    // Maps go by country where there is such a column, whatever x dimension was chosen before.
    if (const auto* p = pick(a.country, kCategorical, {}, 8)) x_dimension = p->name;
    if (const auto* p = pick(a.amount, kNumeric, {}, 4)) measure_column = p->name;
    aggregation = "sum";
  }

  // Drawability.
  if (x_dimension.empty() && family != "gauge") return std::nullopt;
  // These families show two dimensions, so without a breakout there is nothing to draw.
  if (in(family, {"treemap", "heatmap", "radar", "sunburst"}) && breakout_dimension.empty()) return std::nullopt;
  // A dataset without a number column is still drawn: its rows are counted.
  if (aggregation != "count" && measure_column == "*" && !in(family, {"scatter", "violin", "box", "map_scatter", "map_choropleth"}))
    aggregation = "count";
  // Only the families exempted above can still get here with "*". They need real numbers, so
  // counting rows is no substitute and the request goes unanswered.
  if (aggregation != "count" && measure_column == "*") return std::nullopt;

  Json record{{"title", ""},
              {"description", ""},
              {"edit_mode", "rebuild"},
              {"chart_family", family},
              {"x_dimension", x_dimension},
              {"x_role", x_role},
              {"time_grain", time_grain},
              {"breakout_dimension", breakout_dimension},
              {"group_mode", "single"},
              {"base_filters", base_filters},
              {"measures", Json::array({Json{{"id", "measure_1"},
                                             {"label", measure_label(aggregation == "count", lang)},
                                             {"column", measure_column.empty() ? "*" : measure_column},
                                             {"aggregation", aggregation},
                                             {"role", "value"},
                                             {"axis", "primary"}}})}};
  if (family == "scatter" && quadrant_requested) {
    record["presentation"] = Json{
        {"quadrants", Json{{"enabled", true}, {"x_value", nullptr}, {"y_value", nullptr}, {"labels", Json::object()}}}};
  }
  return charts::normalize_metric_spec(record);
}

// Adds point labels when the request asks for them. Any other family, or a request without a label
// word, gets the specification back merely normalised, and a value that is not an object gives an
// empty object.
Json _apply_scatter_label_request_hints(const Json& metric_spec, const Json& message, const frame::Frame* df) {
  Json spec = metric_spec.is_object() ? charts::normalize_metric_spec(metric_spec) : Json::object();
  if (!spec.is_object() || spec.empty()) return spec;
  const Json family = spec.value("chart_family", Json());
  if (py::lower(py::strip(text_form(family))) != "scatter") return spec;
  const std::string normalized = _normalize_match_text(message);
  // The words are listed in folded form because they are looked up in the normalised request.
  if (!has_any(normalized, {"aciklama", "etiket", "label", "isim", "ad", "name", "nokta ustunde", "noktalarin ustunde",
                            "degerlerin uzerine", "degerlerin ustune"}))
    return spec;
  const std::vector<RequestColumnProfile> profiles = _build_fallback_column_profiles(df);
  const Words aliases{"aciklama", "açıklama", "description", "label", "name", "isim", "urun",
                      "ürün",     "product",  "product name", "item", "kod", "code"};
  // Categorical columns get no type bonus, so a column is picked only if its name matches an
  // alias. Without a frame there are no profiles and nothing is picked.
  const RequestColumnProfile* picked = _pick_best_profile(profiles, aliases, kCategorical, {}, 6);
  // The truth test has to come first: operator[] on a missing key would add a null member to
  // `spec`. A label column that is already set is kept in preference to the picked one.
  const bool label_set = py::truthy(spec.value("label_dimension", Json())) && spec["label_dimension"].is_string();
  if (picked && !label_set) spec["label_dimension"] = picked->name;
  Json presentation = py::truthy(spec.value("presentation", Json())) && spec["presentation"].is_object()
                          ? spec["presentation"]
                          : Json::object();
  // Holds for a label column that was there before as well as for one just picked. Without either,
  // the presentation is written back with no label settings added.
  if (py::truthy(spec.value("label_dimension", Json()))) {
    presentation["show_labels"] = "end";
    presentation["annotate_last_point"] = false;
  }
  spec["presentation"] = presentation;
  return charts::normalize_metric_spec(spec);
}

}  // namespace vx::ai::interpret
