/*
 * Rewrites a plotly figure held as JSON so that its numbers and month names are drawn in the
 * report's language. The entry point works on a copy: layout axes come first, then annotations,
 * then traces, and the caller's figure is left untouched. Helpers change the JSON node they are
 * given in place and return early when its shape is unexpected or it already carries its own
 * format. Pie and treemap shares have to be computed here, since the finished strings are stored
 * as the trace's texts and plotly only places them.
 */
#include "delivery/pdf/figure_marks.h"

#include "platform/py/format.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vx::delivery::pdf {
namespace {

using json::Json;

// "none" makes plotly write ticks in full digits instead of shortening them with a suffix.
// Anything but an object is ignored, so callers may pass a layout value unchecked.
void plain_numbers(Json& axis) {
  if (!axis.is_object() || axis.contains("tickformat") || axis.contains("exponentformat")) return;
  axis["exponentformat"] = "none";
}

bool has_word(const std::string& info, const char* word) { return info.find(word) != std::string::npos; }

// A percentage as the language writes it, with one decimal.
std::string share_text(double percent, const FigureMarks& m) {
  return text::replace_all(m.percent_form, "{value}", text::format_percent(percent, m.marks));
}

// The shares as the trace's texts, shown after the label and value its text info asks for.
void with_share_texts(Json& trace, const std::string& info, Json texts) {
  // Label, value and share come in this order whatever the order in the text info: "percent+label"
  // gives "%{label}<br>%{text}". The %{...} parts are filled in by plotly for each slice; %{text}
  // picks the entry at the slice's own index.
  std::string tmpl;
  if (has_word(info, "label")) tmpl += "%{label}<br>";
  if (has_word(info, "value")) tmpl += "%{value:,.2f}<br>";
  tmpl += "%{text}";
  trace["text"] = std::move(texts);
  trace["texttemplate"] = tmpl;
}

// A missing text info counts as "percent", plotly's own default for pies. A trace that shows its
// own texts is skipped, because the shares would overwrite them.
void pie_with_shares(Json& trace, const FigureMarks& m) {
  if (trace.contains("texttemplate")) return;
  const std::string info = trace.value("textinfo", Json("percent")).is_string() ? trace.value("textinfo", std::string("percent"))
                                                                                 : std::string("percent");
  if (info == "none" || !has_word(info, "percent") || has_word(info, "text")) return;
  if (!trace.contains("values") || !trace["values"].is_array()) return;
  std::vector<double> values;
  double total = 0;
  for (const Json& v : trace["values"]) {
    // A negative, non-numeric or non-finite value counts as 0 but keeps its place, so texts stay
    // aligned with slices: [1, 3, null] totals 4 and reads 25, 75 and 0 percent.
    const double x = v.is_number() ? std::max(0.0, v.get<double>()) : 0.0;
    values.push_back(std::isfinite(x) ? x : 0.0);
    total += values.back();
  }
  if (!(total > 0)) return;
  Json texts = Json::array();
  for (double v : values)
    texts.push_back(share_text(100.0 * v / total, m));
  with_share_texts(trace, info, std::move(texts));
}

// A treemap's shares of their parents ("percent parent") with one decimal in the language's
// percent form, its values as amounts; the pages write them alike (js/plotly_loader.js).
void treemap_with_shares(Json& trace, const FigureMarks& m) {
  if (trace.contains("texttemplate")) return;
  const std::string info = trace.value("textinfo", Json("")).is_string() ? trace.value("textinfo", std::string()) : std::string();
  if (!has_word(info, "percent parent") || has_word(info, "text")) return;
  const Json& labels = trace.value("labels", Json::array());
  const Json& parents = trace.value("parents", Json::array());
  const Json& raw_values = trace.value("values", Json::array());
  // The three arrays are read by the same index below, so a trace with unequal lengths is left as
  // it is.
  if (!labels.is_array() || !parents.is_array() || !raw_values.is_array() || labels.empty() ||
      parents.size() != labels.size() || raw_values.size() != labels.size())
    return;
  const Json& given_ids = trace.value("ids", Json());
  // Parents refer to ids when there is one for each label, otherwise to the labels themselves.
  const Json& ids = given_ids.is_array() && given_ids.size() == labels.size() ? given_ids : labels;
  const std::size_t n = labels.size();
  std::vector<double> values(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = raw_values[k].is_number() ? raw_values[k].get<double>() : 0.0;
    values[k] = std::isfinite(v) ? std::max(0.0, v) : 0.0;
  }
  std::map<std::string, std::size_t> index;
  // Among duplicate ids the first keeps the entry. Ids that are not strings are keyed by their
  // JSON text, so the number 7 as a parent finds the id 7.
  for (std::size_t k = 0; k < n; ++k) index.emplace(ids[k].is_string() ? ids[k].get<std::string>() : ids[k].dump(), k);
  std::vector<std::optional<std::size_t>> parent(n);
  std::vector<std::vector<std::size_t>> children(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Json& p = parents[k];
    // A node whose parent is null, empty or not found counts as top level.
    if (p.is_null() || p == "") continue;
    const auto at = index.find(p.is_string() ? p.get<std::string>() : p.dump());
    if (at == index.end()) continue;
    parent[k] = at->second;
    children[at->second].push_back(k);
  }
  // A node's value as plotly.js reads it: its own ("total") or its own and its children's ("remainder").
  const bool totals_given = trace.value("branchvalues", Json("")) == "total";
  std::vector<std::optional<double>> totals(n);
  // With own values of 10 for a parent and 20 and 30 for its leaf children, the parent's total is
  // 60 and the first child's share 33.3%; under "total" the parent's given value is taken alone.
  // Results are kept in totals. The depth limit ends the recursion when parents form a cycle.
  std::function<double(std::size_t, int)> total = [&](std::size_t k, int depth) -> double {
    if (totals[k]) return *totals[k];
    double sum = values[k];
    if (!totals_given && depth < 50)
      for (std::size_t c : children[k]) sum += total(c, depth + 1);
    totals[k] = sum;
    return sum;
  };
  double top_sum = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (!parent[k]) top_sum += total(k, 0);
  Json texts = Json::array();
  for (std::size_t k = 0; k < n; ++k) {
    // Top-level nodes have no parent to be measured against, so they share the sum of all
    // top-level totals; a single root reads 100%.
    const double whole = parent[k] ? total(*parent[k], 0) : top_sum;
    // A whole of 0 gives an empty text rather than a division by zero, and still fills the node's
    // place.
    texts.push_back(whole > 0 ? share_text(100.0 * total(k, 0) / whole, m) : std::string());
  }
  with_share_texts(trace, info, std::move(texts));
}

bool month_bucket(const Json& v) { return v.is_string() && text::fullmatch(R"(\d{4}-\d\d)", v.get<std::string>()); }

// A category axis whose ticks are month buckets written as they stand gets the months' names.
void month_ticks(Json& axis, const FigureMarks& m) {
  if (!axis.is_object() || axis.value("type", Json()) != "category") return;
  const Json& values = axis.value("tickvals", Json());
  // One tick that is not a month bucket leaves the whole axis alone.
  if (!values.is_array() || values.empty() || !std::all_of(values.begin(), values.end(), month_bucket)) return;
  const Json& texts = axis.value("ticktext", Json());
  // Tick texts that differ from the values are the figure's own labels and stay.
  if (texts.is_array() && texts != values) return;
  static const std::vector<std::string> english = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::vector<std::string>& months = m.short_months.size() == 12 ? m.short_months : english;
  Json named = Json::array();
  for (const Json& v : values) {
    const std::string bucket = v.get<std::string>();
    const int month = std::stoi(bucket.substr(5));
    // "2024-06" takes index 5 and becomes "Jun 2024" with the English names. The pattern also
    // admits "2024-00" and "2024-13", which stay as written and never index the list.
    named.push_back(month >= 1 && month <= 12 ? months[static_cast<std::size_t>(month - 1)] + " " + bucket.substr(0, 4) : bucket);
  }
  axis["ticktext"] = std::move(named);
}

void shares(Json& trace, const FigureMarks& m) {
  const Json& type = trace.value("type", Json(""));
  if (type == "pie") pie_with_shares(trace, m);
  else if (type == "treemap") treemap_with_shares(trace, m);
}

}  // namespace

Json with_figure_marks(const Json& figure, const FigureMarks& m) {
  if (!figure.is_object()) return figure;
  Json out = figure;
  Json& layout = out["layout"];
  if (!layout.is_object()) layout = Json::object();
  // Axes the figure leaves out are added empty, since plotly would otherwise draw them with its
  // default suffixes.
  for (const char* key : {"xaxis", "yaxis"})
    if (!layout.contains(key)) layout[key] = Json::object();
  for (auto it = layout.begin(); it != layout.end(); ++it)
    if (text::fullmatch(R"([xy]axis\d*)", it.key())) {
      plain_numbers(it.value());
      month_ticks(it.value(), m);
    }
  if (layout.contains("polar") && layout["polar"].is_object()) {
    Json& polar = layout["polar"];
    if (!polar.contains("radialaxis")) polar["radialaxis"] = Json::object();
    plain_numbers(polar["radialaxis"]);
  }
  // A note that writes its own point's value with two decimals in English marks (the last
  // point's note, "1,115,582.44") writes it in the language's.
  if (layout.contains("annotations") && layout["annotations"].is_array())
    for (Json& note : layout["annotations"]) {
      if (!note.is_object() || !note.contains("y") || !note["y"].is_number() || !note.contains("text") ||
          !note["text"].is_string())
        continue;
      const double y = note["y"].get<double>();
      // The whole text must equal the formatted value, so a note with other words or another
      // rounding is kept.
      if (std::isfinite(y) && note["text"] == py::format_number(y, ",.2f")) note["text"] = text::format_amount(y, m.marks);
    }
  if (out.contains("data") && out["data"].is_array()) {
    for (Json& trace : out["data"]) {
      if (!trace.is_object()) continue;
      const std::string type = trace.value("type", Json("")).is_string() ? trace.value("type", std::string()) : std::string();
      shares(trace, m);
      if (trace.contains("colorbar")) plain_numbers(trace["colorbar"]);
      // Colour bars sit on the trace itself, as in heatmaps, or under its marker, as in scatter
      // plots.
      if (trace.contains("marker") && trace["marker"].is_object() && trace["marker"].contains("colorbar"))
        plain_numbers(trace["marker"]["colorbar"]);
      if (type == "indicator" && trace.contains("value") && trace["value"].is_number()) {
        const double v = trace["value"].get<double>();
        // A whole value is shown without decimals, others with two: 12 reads "12", 12.5 reads
        // "12.50". The delta follows the format chosen for the value, even when the difference
        // itself is fractional.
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
