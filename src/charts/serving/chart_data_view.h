// The numbers behind one stored chart, for the places that show a chart's data rather than its
// figure (the dashboard's "Show data"): the store chart builder's plotted frame, else the
// dataset's rows (or the subject's saved query) under the filters, with drill filters that do not apply dropped rather than
// emptying the rows. And the preview endpoint that lists them.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/response.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

struct ChartDataView {
  vx::frame::Frame dataframe;
  Json etl_id;
  std::string x_column;
  std::string y_column;
  std::string chart_type;
  std::string source;  // "metric_sql" or "raw_fallback"
};

// nullopt when the records are no objects or no data could be read. A chart without a dataset
// lists its subject's saved query (run on its own source), narrowed by the filters (columns
// matched lower case to lower case, values as texts) and the drill filters that apply.
std::optional<ChartDataView> _build_dashboard_chart_data_view(const Json& chart_config, const Json& subject,
                                                              const Json& filters, const Json& drill_filters);

inline constexpr std::int64_t kPreviewDefaultRows = 200;
inline constexpr std::int64_t kPreviewMaxRows = 1000;
inline constexpr std::size_t kPreviewMaxColumns = 40;

// One cell of the preview: missing as "", date-times in ISO form, numbers and booleans as they
// are, anything else as text.
Json _serialize_preview_value(const vx::frame::Frame& df, std::size_t column, std::size_t row);

// {"columns", "rows", "total_rows", "shown_rows", "etl_id"} for the reference `chart_id` of the
// signed-in user; 400 charts.invalid_chart_id, 404 charts.chart_not_found (also for a chart the
// user may not see), charts.subject_not_found, charts.data_not_found, in the session's language.
web::Response get_chart_data_preview_api(std::string_view chart_id, const web::MultiDict& args);

}  // namespace vx::charts
