// The canonical metric spec.
#include "charts/spec/metric_spec.h"

#include "charts/spec/measures.h"
#include "charts/spec/metric_filters.h"
#include "charts/spec/style.h"
#include "charts/spec/vocabulary.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/type_name.h"
#include "platform/py/unicode.h"

#include <string>

namespace vx::charts {

namespace {

// `a or b`: the second value when the first is empty, whatever the second holds.
const Json& or_else(const Json& a, const Json& b) noexcept { return is_empty(a) ? b : a; }

// `raw` must be an object, because key() is not available on iterators of other JSON types;
// normalize_metric_spec has returned by then for anything else.
void log_no_measures(const Json& raw, const Json& source) {
  Json keys = Json::array();
  for (auto it = raw.begin(); it != raw.end(); ++it) keys.push_back(it.key());
  log::print("[normalize_metric_spec] No measures found. Input keys: " + py::str(keys) +
             ", measures_raw type: " + py::type_name(source) + ", measures_raw: " + py::str(source));
}

// Compares whole tokens, so the short "ay" does not match inside a longer word.
bool any_token(const std::set<std::string>& tokens, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (tokens.count(std::string(w))) return true;
  }
  return false;
}

// The grain a column's name implies ("order_month", "yil", "satis-ceyrek"), or "".
std::string grain_from_name(const std::string& column) {
  const auto tokens = _tokenize_dimension_name(column);
  // The first match wins, so a name holding both a month and a year word gives "month".
  if (any_token(tokens, {"ay", "month"})) return "month";
  if (any_token(tokens, {"week", "hafta"})) return "week";
  if (any_token(tokens, {"year", "yil", "yıl"})) return "year";
  if (any_token(tokens, {"ceyrek", "quarter", "çeyrek"})) return "quarter";
  return {};
}

bool is_point_family(const std::string& f) { return f == "scatter" || f == "bubble"; }

}  // namespace

// The order of the steps matters, since later defaults read earlier results: the family affects
// role and grouping, the dimensions affect role, grain and grouping. An argument that is no record
// comes back as given, and a record without a usable measure gives an empty object, which callers
// have to expect.
MetricSpec normalize_metric_spec(const Json& metric_spec) {
  if (!metric_spec.is_object()) return metric_spec;
  // Every value below is read from the argument and copied into a new record; nothing of it
  // is modified or shared.
  const Json& raw = metric_spec;
  const Json& reasoning_in = field(raw, "reasoning_summary");
  const bool has_reasoning = reasoning_in.is_object() && !reasoning_in.empty();

  std::string family = norm_lower(or_else(field(raw, "chart_family"), field(raw, "chart_type")));
  if (auto f = lookup(CHART_FAMILY_ALIASES, family)) family = std::string(*f);
  // An unknown family does not fail; it is drawn as "line".
  if (!contains(VALID_CHART_FAMILIES, family)) family = "line";

  const bool legacy = _has_legacy_metric_spec_fields(raw);
  const std::string legacy_time = _norm_text(field(raw, "time_dim"));
  const std::string legacy_series = _norm_text(field(raw, "series_dim"));

  std::string x = _norm_text(field(raw, "x_dimension"));
  std::string breakout = _norm_text(field(raw, "breakout_dimension"));
  // Splitting by the x dimension itself is dropped, whatever the case: x "Region" with breakout
  // "region" leaves no breakout. Doing it before the legacy step lets an old series dimension fill
  // the gap.
  if (!breakout.empty() && py::lower(breakout) == py::lower(x)) breakout.clear();
  if (legacy) {
    // Old specs put time on x and the series in the breakout. With only a series, the series
    // becomes x and no breakout is set. Values given under the newer keys are kept.
    if (x.empty()) x = !legacy_time.empty() ? legacy_time : legacy_series;
    if (breakout.empty() && !legacy_time.empty() && !legacy_series.empty() && legacy_series != x) {
      breakout = legacy_series;
    }
  }

  std::string grain;
  {
    const Json& grain_raw = first_non_empty(reasoning_in, {"selected_time_grain", "requested_time_grain"});
    const Json& given = field(raw, "time_grain");
    // An explicit grain wins over the reasoning summary, where the selected grain is tried before
    // the requested one.
    grain = _norm_time_grain(is_empty(given) ? grain_raw : given);
  }

  std::string role = norm_lower(field(raw, "x_role"));
  if (!contains(VALID_X_ROLES, role)) {
    if (is_point_family(family)) {
      role = "numeric";
    } else if (!grain.empty() || !legacy_time.empty()) {
      // Only a stated grain or an old time dimension makes the axis "time".
      role = "time";
    } else {
      role = "category";
    }
  }
  // Comes after the role is settled, so a grain guessed from the name does not change it: a bar
  // chart over "order_month" with neither role nor grain given gets the role "category" and the
  // grain "month".
  if (grain.empty() && !x.empty()) grain = grain_from_name(x);
  // A time axis does not leave here without a grain.
  if (role == "time" && grain.empty()) grain = "auto";

  std::string group = norm_lower(field(raw, "group_mode"));
  if (!contains(VALID_GROUP_MODES, group)) {
    if (family == "combo") {
      group = "grouped";
    } else if (family == "line" || family == "area" || family == "bar") {
      group = breakout.empty() ? "single" : "grouped";
    } else {
      group = "single";
    }
  }

  // An empty "measures" falls through to "measure_requests"; the old single-measure form is used
  // only if neither supplies a non-empty list.
  const Json& source = or_else(field(raw, "measures"), field(raw, "measure_requests"));
  Json measures = Json::array();
  if (source.is_array() && !source.empty()) {
    std::int64_t i = 0;
    for (const auto& entry : source) {
      if (auto m = _coerce_measure(entry, i)) measures.push_back(std::move(*m));
      // Advances for skipped entries too, so default names follow the position in the input: after
      // an unusable first entry, the next unnamed one is "measure_2".
      ++i;
    }
  } else if (legacy) {
    measures = _coerce_legacy_measure(raw);
  }
  if (measures.empty()) {
    log_no_measures(raw, source);
    return Json::object();
  }

  // The base is normalised before the call because the function hands it back as given when the
  // measures share nothing.
  auto [base, final_measures] = _extract_common_measure_filters(_normalize_filters(field(raw, "base_filters")), measures);
  Json presentation = _sanitize_presentation(field(raw, "presentation"));
  Json style = _sanitize_style(field(raw, "style"));

  const Json& edit_raw = field(raw, "edit_mode");
  std::string edit_mode = is_empty(edit_raw) ? std::string("rebuild") : norm_lower(edit_raw);
  // Covers a value that is not empty as given but normalises to an empty text.
  if (edit_mode.empty()) edit_mode = "rebuild";

  MetricSpec out = Json::object();
  out["title"] = _norm_text(field(raw, "title"));
  out["description"] = _norm_text(field(raw, "description"));
  out["edit_mode"] = std::move(edit_mode);
  // `family` and `grain` are copied, not moved, because the blocks below still read them.
  out["chart_family"] = family;
  out["x_dimension"] = std::move(x);
  out["x_role"] = std::move(role);
  out["time_grain"] = grain;
  out["breakout_dimension"] = std::move(breakout);
  out["group_mode"] = std::move(group);
  out["base_filters"] = std::move(base);
  out["measures"] = std::move(final_measures);
  out["presentation"] = std::move(presentation);
  out["style"] = std::move(style);

  // These keys exist only for scatter and bubble charts, and only when they hold text.
  if (is_point_family(family)) {
    std::string x_metric = _norm_text(field(raw, "x_metric"));
    if (!x_metric.empty()) out["x_metric"] = std::move(x_metric);
    std::string x_agg = norm_lower(or_else(field(raw, "x_aggregation"), field(raw, "x_agg")));
    if (!x_agg.empty()) out["x_aggregation"] = std::move(x_agg);
    std::string label_dim = _norm_text(field(raw, "label_dimension"));
    if (!label_dim.empty()) out["label_dimension"] = std::move(label_dim);
  }

  if (has_reasoning) {
    Json reasoning = reasoning_in;
    // Keeps the summary in step with the spec: if an unknown family became "line", the summary
    // says "line" as well. Keys it lacks are not added, and the requested grain stays as it was.
    if (reasoning.contains("selected_chart_family")) reasoning["selected_chart_family"] = family;
    if (reasoning.contains("selected_time_grain")) reasoning["selected_time_grain"] = grain;
    out["reasoning_summary"] = std::move(reasoning);
  }
  return out;
}

}  // namespace vx::charts
