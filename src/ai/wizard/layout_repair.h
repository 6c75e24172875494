// The repairs of the layout a model proposes for the dashboard wizard, widget by widget: ids,
// types and modes, drill-down hierarchies, statistic columns, pivots and grids against their
// datasets, and generated charts turned into new system chart records; then the Filter widget a
// dashboard without one gets, and the interaction matrix (the model's, cleaned, else one derived
// from the widgets' own modes).
//
// `etl_metadata`: the run's WizardEtlMetadata records {"id", "name", "columns", "sample"}.
// Attribute values written are texts: lists as attribute_json, flags "true"/"false".
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::ai::wizard {

using vx::json::Json;

// Rewrites a Pivot widget in place: data-pivot-rows and data-pivot-cols as JSON list texts,
// data-pivot-value one column (or ""), data-pivot-agg one of sum, avg, min, max, count; names
// limited to the dataset's columns, missing dimensions picked from them (the row dimension
// among columns not already used as column dimensions), a non-numeric value counted.
void _normalize_pivot_widget(Json& widget, const Json& etl_metadata);

// The well-formed links of a model's matrix between the given widget ids (texts); modes exactly
// filter, highlight or none; sources without a kept link left out.
Json normalize_interaction_matrix(const Json& matrix, const std::vector<std::string>& widget_ids);

// Every widget (except those whose mode is "none") linked with its own mode to every Chart,
// Grid and Pivot widget other than itself; Filters by data-filter-mode, the rest by
// data-interaction-mode.
Json default_interaction_matrix(const Json& layout);

// The text ids of the layout's records whose id is not empty, in layout order.
std::vector<std::string> widget_ids_of(const Json& layout);

// The Filter widget for a dashboard without one, on the first dataset's first column whose name
// holds a country, city or date word (else its first column), placed at the left under all
// widgets (`max_y`); null when the dataset has no usable column or there is no dataset.
Json filter_widget_for(const Json& etl_metadata, std::size_t layout_size, std::int64_t max_y);

// What the repair leaves for the completion.
struct RepairOutcome {
  Json charts_to_save = Json::array();  // new ChartConfig records, in layout order
  // For each new chart, the layout position of the widget that shows it (its data-chart-id is
  // "system_<id>" of the record; ids are final only once the chart store has allocated them).
  std::vector<std::size_t> chart_widgets;
  std::int64_t max_y = 0;
  bool has_filter_widget = false;
};

// Repairs `layout` in place. `stored_charts`: the system charts as read now (the provisional
// ids of new charts follow their highest id). `created_at`: the stamp of the new records.
RepairOutcome repair_layout(Json& layout, const Json& etl_metadata, const Json& all_potential_charts,
                            const Json& dashboard_type, const Json& stored_charts, const std::string& created_at);

}  // namespace vx::ai::wizard
