// The chart types every page offers, in display order; pages translate each label key.
#pragma once

#include "platform/json/json.h"

#include <array>
#include <string_view>

namespace vx::server {

struct ChartTypeOption {
  std::string_view value;      // the chart type code
  std::string_view label_key;  // "type_" followed by the code
};

inline constexpr std::array<ChartTypeOption, 21> CHART_TYPE_OPTIONS{{
    {"bar", "type_bar"},
    {"line", "type_line"},
    {"pie", "type_pie"},
    {"scatter", "type_scatter"},
    {"bubble", "type_bubble"},
    {"histogram", "type_histogram"},
    {"distribution", "type_distribution"},
    {"box", "type_box"},
    {"violin", "type_violin"},
    {"area", "type_area"},
    {"heatmap", "type_heatmap"},
    {"funnel", "type_funnel"},
    {"waterfall", "type_waterfall"},
    {"treemap", "type_treemap"},
    {"sunburst", "type_sunburst"},
    {"radar", "type_radar"},
    {"gauge", "type_gauge"},
    {"combo", "type_combo"},
    {"map_choropleth", "type_map_choropleth"},
    {"map_scatter", "type_map_scatter"},
    {"candlestick", "type_candlestick"},
}};

// The list as template data: records of `value` and `label_key`, built once.
const vx::json::Json& chart_type_options_json();

}  // namespace vx::server
