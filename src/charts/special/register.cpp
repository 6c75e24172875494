// The special families' builders, handed to the render engine.
#include "charts/render/engine.h"
#include "charts/special/special_renderers.h"

namespace vx::charts {

// Each lambda unpacks the call and passes the address of its frame, so the builders' null test
// cannot trigger from here, while their empty-frame test still can. All arguments are passed, so
// the defaults in the header do not apply.
void register_special_builders() {
  register_special_chart_builder(SpecialFamily::combo, [](const SpecialChartCall& c) {
    return build_combo_chart(c.metric_spec, &c.df, c.x_col, c.measure_configs, c.style, c.presentation);
  });
  register_special_chart_builder(SpecialFamily::map_choropleth, [](const SpecialChartCall& c) {
    // The choropleth takes its measure from value_col, whereas the scatter map below reads y_col.
    return build_map_choropleth_chart(c.metric_spec, &c.df, c.x_col, c.value_col, c.style, c.presentation);
  });
  register_special_chart_builder(SpecialFamily::map_scatter, [](const SpecialChartCall& c) {
    return build_map_scatter_chart(c.metric_spec, &c.df, c.x_col, c.y_col, c.lat_col, c.lon_col, c.style,
                                   c.presentation);
  });
  register_special_chart_builder(SpecialFamily::heatmap, [](const SpecialChartCall& c) {
    return build_heatmap_chart(c.metric_spec, &c.df, c.x_col, c.y_col, c.value_col, c.style, c.presentation);
  });
  register_special_chart_builder(SpecialFamily::funnel, [](const SpecialChartCall& c) {
    // The funnel needs the whole measure list, because its length decides between ranked rows and
    // column totals.
    return build_funnel_chart(c.metric_spec, &c.df, c.x_col, c.y_cols, c.style, c.presentation, c.top_n);
  });
  register_special_chart_builder(SpecialFamily::distribution, [](const SpecialChartCall& c) {
    return build_distribution_chart(c.metric_spec, &c.df, c.x_col, c.style, c.presentation);
  });
}

}  // namespace vx::charts
