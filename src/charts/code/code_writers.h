// Chart code text of every chart family: a short data-frame and figure script that redraws
// the chart from its frame `data`. The texts are written, stored and shown, never run.
//
// Every writer takes the frame's column profile, the chart specification and the style
// (both may be null), picks its columns with fallbacks that end in the empty name, takes the
// template from style["template"] (else "plotly_white"), and returns its lines joined by line
// feeds, trimmed at both ends. A style that is present and not an object is TypeError.
#pragma once

#include "charts/common/column_profile.h"
#include "platform/json/json.h"

#include <string>
#include <string_view>

namespace vx::charts::code {

using Json = vx::json::Json;

// The metric filters a script can apply: equality ("=", "!=") and membership ("in",
// "not_in") entries, cleaned to texts. Anything but a list gives an empty list; odd entries
// are skipped.
Json _normalize_filters(const Json& filters_raw);

// The filter snippet over the normalised `filters`, narrowing the frame variable `data_var`;
// "" when no filter survives.
std::string _filters_code(const Json& filters, std::string_view data_var = "data");

namespace as_stored {
// The same snippet over spec["filters"] carried exactly as stored (no cleaning); "" when the
// spec is not an object or its filters are not a non-empty list. Used by the area, pie and
// heat-map texts.
std::string _filters_code(const Json& spec, std::string_view data_var = "data");
}  // namespace as_stored

std::string code_bar(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_line(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_area(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_bubble(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_pie(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_scatter(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_combo(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_gauge(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_map_choropleth(const ColumnProfile& profile, const Json& spec = nullptr,
                                const Json& style = nullptr);
std::string code_map_scatter(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_heatmap(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_funnel(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_distribution(const ColumnProfile& profile, const Json& spec = nullptr,
                              const Json& style = nullptr);
std::string code_candlestick(const ColumnProfile& profile, const Json& spec = nullptr,
                             const Json& style = nullptr);
std::string code_waterfall(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_radar(const ColumnProfile& profile, const Json& spec = nullptr, const Json& style = nullptr);
std::string code_treemap_sunburst(const ColumnProfile& profile, const Json& spec = nullptr,
                                  const Json& style = nullptr);

}  // namespace vx::charts::code
