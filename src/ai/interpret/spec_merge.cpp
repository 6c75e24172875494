// A model's specification merged with the locked plan of the intent stage, with the chart being
// edited, and with a style-only request; and the style-only edit made without the model.
#include "ai/interpret/chart_rules.h"

#include "charts/spec/metric_spec.h"
#include "charts/spec/signature.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <array>

namespace vx::ai::interpret {
namespace {

// Anything but a record, and a normalizer result that is no record, comes out as {}, so the
// functions below test empty() alone for "nothing usable".
Json canonical_or_empty(const Json& value) {
  if (!value.is_object()) return Json::object();
  Json out = charts::normalize_metric_spec(value);
  return out.is_object() ? out : Json::object();
}

// Present and true by value (not null, false, 0, "", [] or {}).
bool is_set(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && py::truthy(*it);
}

// A record's member that is a record, or a new empty one.
Json record_member(const Json& record, const char* key) {
  // The result is a copy: changing it leaves the record as it was, so a caller that edits it has
  // to assign it back.
  auto it = record.find(key);
  return it != record.end() && it->is_object() ? *it : Json::object();
}

// A shallow merge in which "from" wins: {a:1, b:2} updated with {b:3} gives {a:1, b:3}, and a
// nested record or list is replaced whole, not merged.
void update(Json& into, const Json& from) {
  for (auto it = from.begin(); it != from.end(); ++it) into[it.key()] = it.value();
}

// Lower case is needed because the keyword lists are in lower case and are compared byte by byte.
// A message that is no string is searched in its printed form, and an empty one gives "", which
// is_style_only_request refuses.
std::string request_text(const Json& message) {
  if (!py::truthy(message)) return "";
  return py::lower(py::strip(message.is_string() ? message.get<std::string>() : py::str(message)));
}

// Matches parts of words, so "color" is also found in "colors" and endings need no entries of
// their own.
bool contains_any(const std::string& text, const std::set<std::string>& words) {
  for (const std::string& w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// A conversion word outweighs every style word. "change the color to red" passes, since "color" is
// there and "change to" is not in one piece; "make the line thick" fails, since "line" names a
// chart type.
bool is_style_only_request(const std::string& text) {
  return !text.empty() && !contains_any(text, STYLE_CONVERT_KEYWORDS) && contains_any(text, STYLE_ONLY_KEYWORDS);
}

}  // namespace

// Entries must be in lower case, and a phrase matches only with its words adjacent and one space
// between them. Adding a word here takes requests away from both style-only functions below, even
// those that also name a colour or a label.
const std::set<std::string> STYLE_CONVERT_KEYWORDS{
    "area",    "bar",       "box",   "bubble",  "candlestick", "cevir", "change to", "choropleth", "combo",
    "convert", "donustur",  "dönüştür", "funnel", "gauge",     "heatmap", "histogram", "line",     "map",
    "pie",     "radar",     "scatter", "sunburst", "switch",    "treemap", "violin",   "waterfall", "çevir"};

// Spellings with and without Turkish letters, such as "kalın" and "kalin", are separate entries
// because the search does not treat them as equal. A short entry covers the longer ones that
// contain it: "label" already matches "data label".
const std::set<std::string> STYLE_ONLY_KEYWORDS{
    "annotate", "annotation", "color",     "colour",     "data label", "etiket",       "kalin",
    "kalın",    "label",      "last point", "monochrome", "palette",   "renk",         "show label",
    "son nokta", "tek renk",  "tek renkli", "thick",      "veri etiketi"};

// The plan's fields have three strengths: family, edit mode and filters override the model, the
// dimension fields only fill gaps, and the rest, measures included, stays the model's. A model's
// bar by month under a plan of line by day becomes line by month before the last normalization. If
// one side is empty, the other is returned alone.
Json _merge_locked_chart_intent(const Json& metric_spec, const Json& chart_intent) {
  Json current = canonical_or_empty(metric_spec);
  const Json locked = canonical_or_empty(chart_intent);
  if (current.empty()) return locked;
  if (locked.empty()) return current;
  for (const char* key : {"chart_family", "edit_mode"})
    if (is_set(locked, key)) current[key] = locked[key];
  for (const char* key : {"x_dimension", "breakout_dimension", "x_role", "time_grain", "group_mode", "x_metric",
                          "x_aggregation", "label_dimension"})
    if (is_set(locked, key) && !is_set(current, key)) current[key] = locked[key];
  // The plan's filters replace the model's list as a whole and are not joined to it; an empty plan
  // list leaves the model's filters in place.
  if (is_set(locked, "base_filters")) current["base_filters"] = locked["base_filters"];
  // The fields now come from two records that were normalized apart, so the mixture is normalized
  // again.
  return charts::normalize_metric_spec(current);
}

// The raw request is kept beside its normalized form so that a value put in by the normalizer is
// not taken for one the model gave. Without a usable new specification the result is {}; without a
// current one it is the new specification, normalized.
Json _apply_current_spec_edit_mode(const Json& metric_spec, const Json& current_spec) {
  const Json request = metric_spec.is_object() ? metric_spec : Json::object();
  Json normalized_new = canonical_or_empty(metric_spec);
  const Json normalized_current = canonical_or_empty(current_spec);
  if (normalized_new.empty() || normalized_current.empty()) return normalized_new;

  // Stricter than is_set about what is missing: false and 0 count as given, while null, "", [] and
  // {} count as left out.
  auto missing_from_request = [&request](const char* key) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return true;
    if (it->is_string()) return it->get<std::string>().empty();
    if (it->is_array() || it->is_object()) return it->empty();
    return false;
  };

  // Setting "modify" here also decides how measures are treated further down, where it selects the
  // merge by position. The step must therefore come before the copy into merged.
  if (charts::is_style_only_change(normalized_current, normalized_new)) {
    normalized_new["edit_mode"] = "modify";
    if (is_set(normalized_current, "chart_family") && !is_set(normalized_new, "chart_family"))
      normalized_new["chart_family"] = normalized_current["chart_family"];
  }
  Json merged = normalized_new;
  // A field the raw request left out takes the current chart's value, even over one that
  // normalization supplied. If the current chart has none either, the normalized value stays.
  for (const char* key : {"title", "description", "chart_family", "x_dimension", "x_role", "time_grain",
                          "breakout_dimension", "group_mode", "x_metric", "x_aggregation", "label_dimension"})
    if (missing_from_request(key) && is_set(normalized_current, key)) merged[key] = normalized_current[key];
  // An empty filter list in the request counts as left out, so the current filters survive it.
  if (missing_from_request("base_filters") && is_set(normalized_current, "base_filters"))
    merged["base_filters"] = normalized_current["base_filters"];
  // Merged key by key with the new values on top: current {a:1, b:2} and new {b:5} give {a:1,
  // b:5}. Both members end up as records, empty if neither side had anything.
  for (const char* key : {"style", "presentation"}) {
    Json combined = is_set(normalized_current, key) ? record_member(normalized_current, key) : Json::object();
    if (is_set(merged, key)) update(combined, record_member(merged, key));
    merged[key] = combined;
  }

  const Json current_measures = normalized_current.value("measures", Json::array()).is_array()
                                    ? normalized_current["measures"]
                                    : Json::array();
  const Json new_measures = merged.contains("measures") && merged["measures"].is_array() ? merged["measures"] : Json::array();
  // Compared without regard to case or outer spaces, so " Modify " counts; an absent or null mode
  // does not.
  const Json mode_value = merged.value("edit_mode", Json());
  const bool modify =
      py::truthy(mode_value) &&
      py::lower(py::strip(mode_value.is_string() ? mode_value.get<std::string>() : py::str(mode_value))) == "modify";
  // No measure list in the raw request means the current list is kept whole, whatever the mode. A
  // list that was sent, even an empty one, goes on to the merge by position if the mode is
  // "modify"; in other modes the new list stands.
  const auto request_measures = request.find("measures");
  if ((request_measures == request.end() || !request_measures->is_array()) && !current_measures.empty()) {
    merged["measures"] = current_measures;
  } else if (modify && !current_measures.empty()) {
    // Zero and false are real values here, so a "top_n" of 0 in the new measure is not overwritten
    // by the current one.
    auto empty_value = [](const Json& m, const char* key) {
      auto it = m.find(key);
      if (it == m.end() || it->is_null()) return true;
      if (it->is_string()) return it->get<std::string>().empty();
      if (it->is_array()) return it->empty();
      return false;
    };
    Json out = Json::array();
    // Measures are paired by position, not by id, up to the longer list. With three current
    // measures and one new, the first pair is merged and the other two are carried over, so
    // sending fewer measures removes none.
    const std::size_t n = std::max(current_measures.size(), new_measures.size());
    for (std::size_t i = 0; i < n; ++i) {
      const Json current = i < current_measures.size() ? current_measures[i] : Json::object();
      Json next = i < new_measures.size() ? new_measures[i] : Json::object();
      // A blank or malformed new entry keeps the current measure at that position. If that is
      // empty too, the position is dropped and the output is shorter than n.
      if (!next.is_object() || next.empty()) {
        if (py::truthy(current)) out.push_back(current);
        continue;
      }
      if (current.is_object() && !current.empty()) {
        // The current measure fills gaps field by field: new {column: price} over current {column:
        // qty, aggregation: sum} gives price with sum.
        for (const char* key : {"id", "label", "column", "aggregation", "role", "axis", "chart_type", "top_n",
                                "target_value", "max_value", "color"})
          if (empty_value(next, key) && !empty_value(current, key)) next[key] = current[key];
        if (!is_set(next, "filters") && is_set(current, "filters")) next["filters"] = current["filters"];
      }
      out.push_back(std::move(next));
    }
    merged["measures"] = out;
  }
  return charts::normalize_metric_spec(merged);
}

// Works from the current chart and the user's words alone. It returns nullopt if there is no chart
// to edit or the text fails the style-only test; a colour name by itself, as in "make it blue", is
// no style keyword and fails.
std::optional<Json> _build_style_only_modify_fallback(const Json& message, const Json& current_spec) {
  const Json current = canonical_or_empty(current_spec);
  if (current.empty()) return std::nullopt;
  const std::string text = request_text(message);
  if (!is_style_only_request(text)) return std::nullopt;

  Json result = current;
  result["edit_mode"] = "modify";
  Json style = record_member(result, "style");
  Json presentation = record_member(result, "presentation");

  // The order of this table, not of the request, sets the order of the colours: "red and blue"
  // yields blue first. The array size must follow the list, since a spare slot would hold null
  // pointers, which find cannot take.
  static const std::array<std::pair<const char*, const char*>, 10> color_map{{{"mavi", "#0000FF"},
                                                                              {"blue", "#0000FF"},
                                                                              {"turuncu", "#F97316"},
                                                                              {"orange", "#F97316"},
                                                                              {"kirmizi", "#FF0000"},
                                                                              {"kırmızı", "#FF0000"},
                                                                              {"red", "#FF0000"},
                                                                              {"yesil", "#00A86B"},
                                                                              {"yeşil", "#00A86B"},
                                                                              {"green", "#00A86B"}}};
  Json colors = Json::array();
  for (const auto& [word, colour] : color_map)
    if (text.find(word) != std::string::npos) colors.push_back(colour);
  if (!colors.empty()) {
    const std::size_t collected = colors.size();
    // At most four colours are kept, the first ones in table order.
    if (colors.size() > 4) colors.erase(colors.begin() + 4, colors.end());
    style["colors"] = colors;
    // One match forces "monochrome" over any earlier scheme. Several matches set "default" only if
    // the chart has no scheme yet.
    if (collected == 1)
      style["color_scheme"] = "monochrome";
    else if (!is_set(style, "color_scheme"))
      style["color_scheme"] = "default";
  }
  // Runs after the colour step so that an explicit wish for a single colour wins over the
  // "default" set there.
  if (contains_any(text, {"tek renk", "tek renkli", "single color", "monochrome"})) style["color_scheme"] = "monochrome";
  if (contains_any(text, {"show label", "data label", "etiket", "veri etiketi", "label"})) presentation["show_labels"] = "end";
  if (contains_any(text, {"annotate", "last point", "son nokta"})) presentation["annotate_last_point"] = true;
  // The two records were edited as copies, so without these assignments the changes would be lost.
  result["style"] = style;
  result["presentation"] = presentation;
  return charts::normalize_metric_spec(result);
}

// For a style-only request the current chart is the base and the model may change just title,
// description, style and presentation; its measures, dimensions, family and filters are discarded.
// In other cases, or if either record is empty, the model's specification is returned normalized.
Json _merge_style_only_update(const Json& metric_spec, const Json& current_spec, const Json& message) {
  const Json candidate = canonical_or_empty(metric_spec);
  const Json current = canonical_or_empty(current_spec);
  if (candidate.empty() || current.empty() || !is_style_only_request(request_text(message))) return candidate;
  Json merged = current;
  merged["edit_mode"] = "modify";
  for (const char* key : {"title", "description"}) {
    // The model's text comes first, then the chart's own, then "", so both keys exist before
    // normalization.
    merged[key] = is_set(candidate, key) ? candidate[key] : is_set(current, key) ? current[key] : Json("");
  }
  for (const char* key : {"style", "presentation"}) {
    Json combined = is_set(current, key) ? record_member(current, key) : Json::object();
    if (is_set(candidate, key)) update(combined, record_member(candidate, key));
    merged[key] = combined;
  }
  return charts::normalize_metric_spec(merged);
}

}  // namespace vx::ai::interpret
