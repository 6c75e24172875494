// Filters of a metric spec: loose filter items to canonical MetricFilter records, their
// keys, the move of filters that every measure shares into the base filters, and the full
// filter list of one measure.
//
// MetricFilter: {"column": text, "operator": one of VALID_FILTER_OPERATORS, then "value" (any
// value but null and "") for the comparisons or "values" (non-empty list of trimmed texts) for
// "in" and "not_in"}. Nothing here modifies its arguments.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using MetricFilter = Json;

// The identity of a filter: column, operator and payload (the "values" list for "in" and
// "not_in", the "value" itself otherwise). Columns and operators compare exactly, payloads by
// compare_values; keys order by column, operator, then payload.
struct FilterKey {
  std::string column;
  std::string op;
  Json payload;

  friend bool operator==(const FilterKey& a, const FilterKey& b) noexcept;
  friend bool operator<(const FilterKey& a, const FilterKey& b) noexcept;
};

// One loose item to a MetricFilter, or nullopt when it cannot be one (not a record, empty
// column, unknown operator, no usable value).
std::optional<MetricFilter> _normalize_filter(const Json& item);

// Every usable item of a list, in order; anything but a list gives an empty list.
Json _normalize_filters(const Json& filters_raw);

// The key of an item after normalisation, or nullopt when it does not normalise.
std::optional<FilterKey> _filter_key(const Json& item);

// Filters rebuilt from keys, in the given order; keys that do not make a filter are skipped.
Json _filters_from_keys(const std::vector<FilterKey>& keys);

// (base filters, measures) after the filters that every measure holds have moved into the
// base: the normalised base, then the common filters in key order; each measure a copy keeping
// only its filters that are neither common nor among the base. With fewer than two measures,
// a measure without any valid filter, or nothing in common, both come back as given.
std::pair<Json, Json> _extract_common_measure_filters(const Json& base_filters, const Json& measures);

// The filters that apply to one measure: the metric spec's base filters, then the measure's own
// (repeats kept). A new list.
Json merge_measure_filters(const Json& spec, const Json& measure);

}  // namespace vx::charts
