// The drill-down step a browser asks for at run time, judged against the chart being drawn, and
// the keyword hint of a chart type from a question and chart code.
#pragma once

#include "charts/manage/interaction_metadata.h"
#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::charts {

// The drill step handed on to the chart builder: both set (possibly empty) when the step may be
// taken or there was nothing to judge, both nullopt when the step does not fit the chart.
struct RuntimeDrillStep {
  std::optional<std::string> next_col;
  std::optional<std::string> next_op;
  bool operator==(const RuntimeDrillStep&) const = default;
};

// What the interaction metadata of a stored chart record is built from: its dataset, axes,
// stored hierarchy and metric spec (when a record).
InteractionInputs interaction_inputs_of(const Json& chart_config);

// The trimmed (next_col, next_op) when either is empty, `chart_config` is not a record, or the
// next column suits the chart's interaction key or x column (as _sanitize_recommended_hierarchy
// judges a one-level hierarchy); otherwise (nullopt, nullopt) and a "[ChartMeta] Ignored
// incompatible runtime hierarchy." line. Failures of the metadata reach the caller.
RuntimeDrillStep _sanitize_runtime_hierarchy_request(const Json& chart_config, const Json& next_col = nullptr,
                                                     const Json& next_op = nullptr,
                                                     const HierarchyInference& infer = {});

// The level of a drill hierarchy (a list of {"column", "operation"}) that a click on a chart drawn
// by `drawn_column` at `drawn_op` (its grain, null for the column's own values) goes down to: the
// first level after the one drawn that is not the drawn level again nor, on the same date column,
// a grain as coarse as the drawn one. When the drawn level is not in the list, the first such
// level of the list. nullopt when there is none (the drawn level is the deepest).
std::optional<Json> next_drill_level(const Json& levels, const Json& drawn_column, const Json& drawn_op);

// "line", "scatter", "bar" or "" by keywords (English and Turkish) of the lower-cased question
// and code, line words first.
std::string _infer_chart_type_hint(std::string_view user_question = "", std::string_view code = "");

}  // namespace vx::charts
