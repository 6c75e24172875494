#include "delivery/pdf/figure_marks.h"

#include "platform/text/regex.h"
#include "platform/text/replace.h"

#include <cmath>

namespace vx::delivery::pdf {
namespace {

using json::Json;

void plain_numbers(Json& axis) {
  if (!axis.is_object() || axis.contains("tickformat") || axis.contains("exponentformat")) return;
  axis["exponentformat"] = "none";
}

bool has_word(const std::string& info, const char* word) { return info.find(word) != std::string::npos; }

void pie_with_shares(Json& trace, const FigureMarks& m) {
  if (trace.contains("texttemplate")) return;
  const std::string info = trace.value("textinfo", Json("percent")).is_string() ? trace.value("textinfo", std::string("percent"))
                                                                                 : std::string("percent");
  if (info == "none" || !has_word(info, "percent") || has_word(info, "text")) return;
  if (!trace.contains("values") || !trace["values"].is_array()) return;
  std::vector<double> values;
  double total = 0;
  for (const Json& v : trace["values"]) {
    const double x = v.is_number() ? std::max(0.0, v.get<double>()) : 0.0;
    values.push_back(std::isfinite(x) ? x : 0.0);
    total += values.back();
  }
  if (!(total > 0)) return;
  Json texts = Json::array();
  for (double v : values)
    texts.push_back(text::replace_all(m.percent_form, "{value}", text::format_percent(100.0 * v / total, m.marks)));
  std::string tmpl;
  if (has_word(info, "label")) tmpl += "%{label}<br>";
  if (has_word(info, "value")) tmpl += "%{value:,.2f}<br>";
  tmpl += "%{text}";
  trace["text"] = std::move(texts);
  trace["texttemplate"] = tmpl;
}

}  // namespace

Json with_figure_marks(const Json& figure, const FigureMarks& m) {
  if (!figure.is_object()) return figure;
  Json out = figure;
  Json& layout = out["layout"];
  if (!layout.is_object()) layout = Json::object();
  for (const char* key : {"xaxis", "yaxis"})
    if (!layout.contains(key)) layout[key] = Json::object();
  for (auto it = layout.begin(); it != layout.end(); ++it)
    if (text::fullmatch(R"([xy]axis\d*)", it.key())) plain_numbers(it.value());
  if (layout.contains("polar") && layout["polar"].is_object()) {
    Json& polar = layout["polar"];
    if (!polar.contains("radialaxis")) polar["radialaxis"] = Json::object();
    plain_numbers(polar["radialaxis"]);
  }
  if (out.contains("data") && out["data"].is_array()) {
    for (Json& trace : out["data"]) {
      if (!trace.is_object()) continue;
      const std::string type = trace.value("type", Json("")).is_string() ? trace.value("type", std::string()) : std::string();
      if (type == "pie") pie_with_shares(trace, m);
      if (trace.contains("colorbar")) plain_numbers(trace["colorbar"]);
      if (trace.contains("marker") && trace["marker"].is_object() && trace["marker"].contains("colorbar"))
        plain_numbers(trace["marker"]["colorbar"]);
      if (type == "indicator" && trace.contains("value") && trace["value"].is_number()) {
        const double v = trace["value"].get<double>();
        const char* format = std::isfinite(v) && v == std::floor(v) ? ",.0f" : ",.2f";
        Json& number = trace["number"];
        if (!number.is_object()) number = Json::object();
        if (!number.contains("valueformat")) number["valueformat"] = format;
        if (trace.contains("delta") && trace["delta"].is_object() && !trace["delta"].contains("valueformat"))
          trace["delta"]["valueformat"] = format;
      }
    }
  }
  return out;
}

}  // namespace vx::delivery::pdf
