// The chart assistant's rules around the model: the request's own words (match forms, chart
// family and time-grain hints, filter values), column profiles and their scoring, the rule-based
// specification built from the request alone, the merges of a model's specification with the
// locked plan and with the chart being edited, style-only edits, scatter point labels and the
// Markdown summary of a specification. Every operation is a function of its arguments and of
// fixed word tables; specifications come back in canonical form.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx::ai::interpret {

using vx::json::Json;

// --- request text --------------------------------------------------------------------------

// Lower-case letters a-z, digits and single spaces; Turkish letters folded ("Çubuk-Grafik" ->
// "cubuk grafik"); a false value (null, "", 0, false, []) gives "".
std::string _normalize_match_text(const Json& value);
std::vector<std::string> _tokenize_match_text(const Json& value);

// The family or grain the request names by the keyword tables (substring tests on the trimmed,
// lower-cased request), or "".
std::string _infer_chart_family_from_request(const Json& message);
std::string _infer_time_grain_from_request(const Json& message);

// The canonical specification with the named family and, where the specification has none, the
// named grain (a non-time x axis then becomes a time axis); {} for no usable specification.
Json _apply_request_family_hint(const Json& metric_spec, const Json& message);

// The values of an "alias = a, b ve c" clause of the request (lower case, folded), for the first
// alias that has one.
std::vector<std::string> _extract_filter_values_from_request(const Json& message, const std::vector<std::string>& aliases);
// The stored values of the column that the raw values name by match form (the first 1000
// distinct values looked at); an unmatched value as written, trimmed.
std::vector<std::string> _resolve_filter_values_for_column(const frame::Frame* df, const std::string& column_name,
                                                           const std::vector<std::string>& raw_values);

// --- column profiles ---------------------------------------------------------------------------

struct RequestColumnProfile {
  std::string name;
  std::string normalized_name;
  std::set<std::string> tokens;
  bool is_numeric = false;
  bool is_datetime = false;
  bool is_categorical = false;
};

std::vector<RequestColumnProfile> _build_fallback_column_profiles(const frame::Frame* df);

struct ProfileRequirements {
  bool require_numeric = false;
  bool require_datetime = false;
  bool require_categorical = false;
};

// -1 when a requirement fails; else the alias points plus 4 for a date-time and 2 for a numeric
// column.
int _score_column_profile(const RequestColumnProfile& profile, const std::vector<std::string>& aliases,
                          ProfileRequirements requirements = {});

// The first best-scoring profile not excluded that reaches `min_score`; nullptr for none.
const RequestColumnProfile* _pick_best_profile(const std::vector<RequestColumnProfile>& profiles,
                                               const std::vector<std::string>& aliases,
                                               ProfileRequirements requirements = {},
                                               const std::vector<std::string>& exclude = {}, int min_score = 1);

// The mapped name of the first candidate whose trimmed, lower-cased text is a key of the map.
std::string _first_existing_column(const Json& columns_lower_map, const std::vector<Json>& candidates);

// --- specifications --------------------------------------------------------------------------

// A chart from the request's words and the frame's columns alone, or nullopt when the request
// names no chart family or no drawable chart follows. `current_spec` is not consulted. The
// measure's label ("Total", "Count") is in `lang` when one is given.
std::optional<Json> _build_request_fallback_spec(const Json& message, const frame::Frame* df,
                                                 const Json& current_spec = Json(), const std::string& lang = "");

// The locked plan's family and edit mode win, it fills missing dimensions, and its base filters
// replace the specification's.
Json _merge_locked_chart_intent(const Json& metric_spec, const Json& chart_intent);

// What the new specification leaves out is taken from the chart being edited; "modify" merges
// the measures by position.
Json _apply_current_spec_edit_mode(const Json& metric_spec, const Json& current_spec);

extern const std::set<std::string> STYLE_CONVERT_KEYWORDS;
extern const std::set<std::string> STYLE_ONLY_KEYWORDS;

// The current chart restyled by the request's words alone (edit mode "modify"), or nullopt when
// the request is no style-only edit or there is no usable current chart.
std::optional<Json> _build_style_only_modify_fallback(const Json& message, const Json& current_spec);
// For a style-only request: the current chart with the model's style, presentation, title and
// description; otherwise the model's specification in canonical form.
Json _merge_style_only_update(const Json& metric_spec, const Json& current_spec, const Json& message);

// A scatter chart whose request asks for point labels gets a text column as its label column.
Json _apply_scatter_label_request_hints(const Json& metric_spec, const Json& message, const frame::Frame* df);

// The Markdown summary of a specification: title, reasoning, plan and its JSON; "" for no
// usable specification.
std::string _render_metric_spec_summary(const Json& metric_spec, const Json& lang = "tr");

}  // namespace vx::ai::interpret
