// The builders of the special chart families: combination, choropleth and geo scatter maps,
// heat map, funnel and distribution. Each takes an aggregated frame (the distribution: raw
// rows) and answers nullopt for a missing or empty one; errors of the frame and figure layers
// (a missing column, a refused pivot) reach the caller. register_special_builders() hands
// them to the render engine.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::frame::Frame;

// One trace per MeasureConfig item whose "label" (else "Measure<position>") is a column:
// "type" "line" (lines and markers), "area" (filled to zero), else bars; "axis" exactly
// "secondary" puts it on a right-hand axis titled by the labels of its measures. The metric spec's presentation is applied
// for the first primary measure present; above 8 categories the x ticks are shortened
// (the metric spec's axis_label_max_length, 18) and hover texts show the full category.
ChartResult build_combo_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                              const Json& measure_configs, const Json& style = nullptr,
                              const Json& presentation = nullptr);

// A map whose places are none the map can draw: the choropleth colours countries, and no value
// of `column` names one. `cities()`: its values are places the scatter map finds instead.
class UnresolvedPlacesError : public std::runtime_error {
 public:
  UnresolvedPlacesError(std::string column, bool cities)
      : std::runtime_error("no value of " + column + " is a country of the map"), column_(std::move(column)), cities_(cities) {}
  const std::string& column() const noexcept { return column_; }
  bool cities() const noexcept { return cities_; }

 private:
  std::string column_;
  bool cities_;
};

// The reader's message for `e` from the language files ("charts.map_places_cities" when the
// scatter map finds its values, else "charts.map_places_unresolved"), its column filled in.
std::string unresolved_places_text(const UnresolvedPlacesError& e, const std::function<std::string(std::string_view)>& tr);

// World choropleth: locations as alpha-3 codes (std_country preferred over x_col), "Blues"
// from 0 to the largest value (1.0 when none is positive); rows are not merged. The colour
// bar and the hover name the measure (the title, else the measure's label or column). When no
// location is a country of the map, UnresolvedPlacesError.
ChartResult build_map_choropleth_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                       std::string_view y_col = "metric_value", const Json& style = nullptr,
                                       const Json& presentation = nullptr);

// Geo scatter: coordinates from lat_col/lon_col (else std_lat/std_lon), else by place name,
// then country centroid; markers sized 5..40 by value. nullopt when no row gets coordinates.
ChartResult build_map_scatter_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                    std::string_view y_col = "metric_value", std::string_view lat_col = {},
                                    std::string_view lon_col = {}, const Json& style = nullptr,
                                    const Json& presentation = nullptr);

// Heat map: rows y_col, columns x_col, both in ascending key order; missing cells 0. Two rows
// for one pair are vx::py::ValueError.
ChartResult build_heatmap_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                std::string_view y_col, std::string_view value_col = "metric_value",
                                const Json& style = nullptr, const Json& presentation = nullptr);

// Funnel: one measure (or none: "metric_value"): the top_n largest rows as stages; two or
// more measures: one stage per measure, its column total.
ChartResult build_funnel_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style = nullptr,
                               const Json& presentation = nullptr, std::optional<std::int64_t> top_n = 10);

// Distribution of one column: a histogram of a numeric column ("nbinsx" from the metric spec's
// presentation "bins", 20 unless a number), value-count bars in value order otherwise.
ChartResult build_distribution_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                     const Json& style = nullptr, const Json& presentation = nullptr);

// Registers the six builders above with the render engine.
void register_special_builders();

}  // namespace vx::charts
