// Measures of a metric spec.
#include "charts/spec/measures.h"

#include "charts/spec/metric_filters.h"
#include "charts/spec/vocabulary.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"

#include <cmath>
#include <limits>
#include <string>

namespace vx::charts {

namespace {

// Turns loosely written measure records into records with a fixed set of keys, accepting several
// spellings of a key and replacing unknown words with defaults. The older single-measure form is
// first rewritten as such a loose record and then sent through the same coercion, so both forms
// share their aliases and defaults. No state is kept between calls.
std::string ordinal_text(std::int64_t default_index) {
  // Adding as unsigned keeps the largest index from overflowing a signed integer: 0 gives "1",
  // 9223372036854775807 gives "9223372036854775808".
  if (default_index >= 0) return std::to_string(static_cast<unsigned long long>(default_index) + 1ULL);
  return std::to_string(default_index + 1);
}

Json saturated(bool negative) {
  return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// int(value) as far as a row limit needs it; null when it does not convert. Values beyond
// the 64-bit range saturate: every reader bounds the limit anyway.
Json top_n_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return v;
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // NaN and the infinities have no integer value and count as no limit given.
      if (!std::isfinite(d)) return nullptr;
      try {
        return py::trunc_to_int(d);
      } catch (const py::OverflowError&) {
        // A finite value can still be out of range: 1e300 becomes the largest 64-bit integer,
        // -1e300 the smallest.
        return saturated(d < 0);
      }
    }
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      try {
        return py::parse_int(s);
      } catch (const py::OverflowError&) {
        // The failed parse returns no number, so the sign is taken from the text itself.
        return saturated(s.find('-') != std::string::npos);
      } catch (const py::Error&) {
        return nullptr;
      }
    }
    default:
      return nullptr;
  }
}

// Zero, false and an empty list count as given, so a "target_value" of 0 survives the coercion.
bool is_null_or_empty_text(const Json& v) noexcept {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

}  // namespace

std::optional<MeasureSpec> _coerce_measure(const Json& measure_raw, std::int64_t default_index) {
  if (!measure_raw.is_object()) return std::nullopt;
  const Json& m = measure_raw;

  const Json& agg_raw = first_non_empty(m, {"aggregation", "agg"});
  // An empty aggregation means "sum", an alias is replaced by its canonical word, and a word still
  // unknown after that falls back to "sum" instead of rejecting the measure.
  std::string aggregation = is_empty(agg_raw) ? std::string("sum") : norm_lower(agg_raw);
  if (auto a = lookup(agg_aliases, aggregation)) aggregation = std::string(*a);
  if (!contains(VALID_AGGREGATIONS, aggregation)) aggregation = "sum";

  std::string column = _norm_text(first_non_empty(m, {"column", "metric", "metric_col"}));
  if (column.empty()) column = "*";
  // This must follow both fallbacks: a record asking for "avg" without a column gets "*" and so
  // becomes a row count.
  if (column == "*") aggregation = "count";

  std::string role = "value";
  // Only words with an entry in ROLE_ALIASES change the role; others leave "value".
  if (auto r = lookup(ROLE_ALIASES, norm_lower(field(m, "role")))) role = std::string(*r);

  // Not checked against a vocabulary here, so an unknown type passes through in normalised form.
  std::string chart_type = norm_lower(first_non_empty(m, {"chart_type", "type"}));

  const std::string axis_word = norm_lower(first_non_empty(m, {"axis", "y_axis"}));
  const bool secondary = axis_word == "right" || axis_word == "y2" || axis_word == "secondary";

  std::string sort_direction = "desc";
  if (auto s = lookup(sort_aliases, norm_lower(first_non_empty(m, {"sort_direction", "sort", "direction"})))) {
    sort_direction = std::string(*s);
  }

  // Position stands in for missing names: at index 2, a record without id, label and name becomes
  // "measure_3" with the label "Measure 3".
  const std::string ordinal = ordinal_text(default_index);
  std::string id = _norm_text(field(m, "id"));
  if (id.empty()) id = "measure_" + ordinal;
  std::string label = _norm_text(field(m, "label"));
  if (label.empty()) label = _norm_text(field(m, "name"));
  if (label.empty()) label = "Measure " + ordinal;

  MeasureSpec out = Json::object();
  out["id"] = std::move(id);
  out["label"] = std::move(label);
  out["column"] = std::move(column);
  out["aggregation"] = std::move(aggregation);
  out["filters"] = _normalize_filters(field(m, "filters"));
  out["role"] = std::move(role);
  out["axis"] = secondary ? "secondary" : "primary";
  out["chart_type"] = std::move(chart_type);
  out["top_n"] = top_n_of(field(m, "top_n"));
  out["sort_direction"] = std::move(sort_direction);

  std::string color = _norm_text(field(m, "color"));
  if (!color.empty()) out["color"] = std::move(color);
  for (const char* key : {"target_value", "max_value"}) {
    // Copied with its original type and left out when absent, so readers must expect the key to be
    // missing.
    const Json& v = field(m, key);
    if (!is_null_or_empty_text(v)) out[key] = v;
  }
  return out;
}

Json _coerce_legacy_measure(const Json& spec_raw) {
  if (!spec_raw.is_object()) return Json::array();
  const Json& s = spec_raw;

  std::string label = _norm_text(field(s, "label"));
  if (label.empty()) label = _norm_text(field(s, "title"));
  if (label.empty()) label = _norm_text(field(s, "metric_col"));
  if (label.empty()) label = "Measure 1";

  auto or_default = [&](const char* key, Json fallback) -> Json {
    const Json& v = field(s, key);
    return is_empty(v) ? std::move(fallback) : v;
  };

  // Old key names are mapped to those _coerce_measure reads. Sort direction and color are not
  // carried over, so the result sorts "desc" and has no "color".
  Json loose = Json::object();
  loose["id"] = "measure_1";
  loose["label"] = std::move(label);
  loose["column"] = or_default("metric_col", "*");
  loose["aggregation"] = or_default("agg", "sum");
  loose["filters"] = or_default("filters", Json::array());
  loose["role"] = or_default("role", "value");
  loose["axis"] = or_default("axis", "primary");
  loose["chart_type"] = or_default("chart_type", "");
  loose["top_n"] = field(s, "top_n");
  loose["target_value"] = field(s, "target_value");
  loose["max_value"] = field(s, "max_value");

  Json out = Json::array();
  // The dereference holds because `loose` is an object, the one thing _coerce_measure requires.
  out.push_back(*_coerce_measure(loose, 0));
  return out;
}

}  // namespace vx::charts
