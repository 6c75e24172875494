// Chart recommendation from the shape of a dataset's columns alone: the data-shape profile of a
// column list, the suitability score of each of the eleven chart families for it, the ranking of
// candidate charts by those scores and the one-line hint that names the best families. Plain
// functions over records; no file, store or state.
//
// DataShapeProfile: {"total", "numbers", "dates", "strings", "has_geo", "has_hierarchy",
// "column_names"}. Family scores: {"line", "bar", "area", "scatter", "heatmap", "violin", "map",
// "treemap", "radar", "3d", "pie"} -> 0..100, always all eleven in that order.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// "number" when the trimmed, lower-cased type name contains int, float, double, decimal or
// number; else "date" for date, time or timestamp; else "string". Null counts as "".
std::string _normalize_type(const Json& type_name);

// The profile of a list of column entries (a bare name counts as a "string" column; a record
// gives its "name" and "type"). An entry that is neither fails (py::TypeError).
Json profile_from_columns(const Json& columns_data);

// The family scores of a profile; missing counts read 0, missing flags false.
Json score_chart_family(const Json& profile);

// The family a chart's type and title suggest (substring tests over "<type> <title>").
std::string _infer_chart_family(const Json& chart_type, const Json& title);

// A new list of the candidates, each with "chart_family" and "suitability_score" set, sorted
// best first (stable). `etl_profiles`: dataset id as text -> profile.
Json rank_chart_candidates(const Json& candidates, const Json& etl_profiles);

// "<prefix>family:score, ..." of the `top_n` best families; English prefix for exactly "en".
std::string build_recommendation_hint(const Json& profile, const std::string& lang = "tr", std::int64_t top_n = 5);

}  // namespace vx::dashboards
