// One plain sentence on what a chart specification shows.
#include "ai/interpret/interpret.h"

#include "charts/spec/metric_spec.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <map>

namespace vx::ai::interpret {
namespace {

std::string member_text(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  return py::strip(it->is_string() ? it->get<std::string>() : py::str(*it));
}

struct Words {
  const char* tr;
  const char* en;
};

const std::map<std::string, Words>& family_labels() {
  static const std::map<std::string, Words> labels = {
      {"bar", {"çubuk grafik", "bar chart"}},       {"line", {"çizgi grafik", "line chart"}},
      {"area", {"alan grafik", "area chart"}},      {"pie", {"pasta grafik", "pie chart"}},
      {"scatter", {"scatter grafik", "scatter chart"}}, {"bubble", {"bubble grafik", "bubble chart"}},
      {"histogram", {"histogram", "histogram"}},    {"heatmap", {"ısı haritası", "heatmap"}},
      {"funnel", {"funnel grafik", "funnel chart"}}, {"treemap", {"treemap", "treemap"}},
      {"sunburst", {"sunburst", "sunburst chart"}}, {"radar", {"radar grafik", "radar chart"}},
      {"gauge", {"gauge grafik", "gauge chart"}},   {"combo", {"combo grafik", "combo chart"}},
      {"map_choropleth", {"harita", "map"}},        {"map_scatter", {"noktalı harita", "scatter map"}},
  };
  return labels;
}

const std::map<std::string, Words>& aggregation_labels() {
  static const std::map<std::string, Words> labels = {
      {"sum", {"toplam", "total"}},
      {"avg", {"ortalama", "average"}},
      {"count", {"kayıt sayısı", "record count"}},
      {"count_distinct", {"tekil kayıt sayısı", "distinct count"}},
      {"min", {"minimum", "minimum"}},
      {"max", {"maksimum", "maximum"}},
  };
  return labels;
}

}  // namespace

std::string _build_metric_spec_description(const Json& metric_spec, const Json& lang) {
  const Json spec = metric_spec.is_object() ? charts::normalize_metric_spec(metric_spec) : Json::object();
  if (!spec.is_object() || spec.empty()) return "";
  const std::string family = py::lower(member_text(spec, "chart_family"));
  const std::string x_dimension = member_text(spec, "x_dimension");
  const std::string breakout = member_text(spec, "breakout_dimension");
  std::string aggregation;
  std::string measure_column;
  if (auto it = spec.find("measures"); it != spec.end() && it->is_array() && !it->empty() && it->front().is_object()) {
    aggregation = py::lower(member_text(it->front(), "aggregation"));
    measure_column = member_text(it->front(), "column");
  }
  const std::string lang_text = lang.is_string() ? lang.get<std::string>() : py::str(lang);
  const bool tr = py::lower(lang_text).starts_with("tr");

  std::string family_text = family;
  if (auto it = family_labels().find(family); it != family_labels().end()) family_text = tr ? it->second.tr : it->second.en;
  std::string agg_text;
  if (auto it = aggregation_labels().find(aggregation); it != aggregation_labels().end()) {
    agg_text = tr ? it->second.tr : it->second.en;
  }
  const std::string capital = py::capitalize(family_text);
  if (!breakout.empty() && !x_dimension.empty()) {
    return tr ? capital + ", " + x_dimension + " ve " + breakout + " kırılımında " + agg_text + " gösterir."
              : "The " + family_text + " shows " + agg_text + " by " + x_dimension + " and " + breakout + ".";
  }
  if (!x_dimension.empty()) {
    return tr ? capital + ", " + x_dimension + " bazında " + agg_text + " gösterir."
              : "The " + family_text + " shows " + agg_text + " by " + x_dimension + ".";
  }
  if (!measure_column.empty() && measure_column != "*") {
    return tr ? capital + ", " + measure_column + " için " + agg_text + " özeti sunar."
              : "The " + family_text + " summarizes " + agg_text + " for " + measure_column + ".";
  }
  return tr ? capital + " veri dağılımını özetler." : "The " + family_text + " summarizes the data distribution.";
}

}  // namespace vx::ai::interpret
