// The chart JSON answer: a rendered figure with the fixed layout of embedded charts, its JSON
// form thinned to the point budget, the plotted columns echoed and the forecast member (the
// forecast result when one was asked for, else whether one would be possible).
//
// ChartJsonPayload keys: "data", "layout", "etl_id", "x_column", "y_column", "performance" (the
// PayloadCapReport of payload_cap.h) and "forecast"; all seven always present.
#pragma once

#include "charts/common/point_budget.h"
#include "platform/figure/figure.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/response.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// The forecast stage of a forecast request: may append its traces to `fig` and answers the
// forecast member (the forecast result in its dictionary form).
using ForecastOverlay =
    std::function<Json(vx::figure::Figure& fig, const vx::frame::Frame* chart_data, const Json& x_column,
                       const Json& y_column, std::string_view forecast_model, std::int64_t forecast_horizon)>;

// The "type" of each of the figure's traces in order, as text; "" where a trace has none.
std::vector<std::string> trace_types_of(const vx::figure::Figure& fig);

// The name of the first column of `df` whose name equals `name` ignoring letter case, as `df`
// spells it; "" for an empty `name` (without looking at `df`) or no match. Throws
// std::invalid_argument when a non-empty name is to be resolved without a frame.
std::string _resolve_col_ci(const vx::frame::Frame* df, const Json& name);

// The forecast member of an answer without a forecast request: {"valid": false, "reason":
// "disabled", "eligible", "elig_reason"}, eligibility judged on the plotted frame's columns
// named (ignoring case) by `x_column` and `y_column` and the figure's trace types;
// "x_column_not_found" when either column is not found.
Json forecast_probe(const vx::figure::Figure& fig, const vx::frame::Frame* chart_data, const Json& x_column,
                    const Json& y_column);

// The ChartJsonPayload of `fig` (taken whole: its traces move into the answer; callers that
// keep drawing with the figure pass a copy). `chart_id` only names the chart in the
// "[ChartPerf]" line written when points were dropped. A forecast request runs `overlay` on the
// figure first (std::logic_error when none is given). `thinned` names the traces the builder
// drew thinned already (ChartRenderResult::thinned_traces). Failures pass to the caller.
Json build_chart_json_payload(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                              const Json& x_column, const Json& y_column, const vx::frame::Frame* chart_data,
                              bool forecast_enabled = false, std::string_view forecast_model = "auto",
                              std::int64_t forecast_horizon = 6, const ForecastOverlay& overlay = {},
                              const PointsBeforeSampling& thinned = {});

// The same payload with the figure's registered template kept out of its layout, and that
// template's answer text (made once per template): the chart data endpoint writes it into the
// answer as the member "template" of "layout" (web::json_text with a splice), which gives the
// same text as the whole payload's, without copying the template into every answer.
// `template_text` is null when the figure has a template of its own or none; the payload then
// holds it as build_chart_json_payload's does. The traces keep their non-finite numbers, which
// the answer's text writes as null.
struct ChartAnswer {
  Json payload;
  const std::string* template_text = nullptr;
  // Traces of the payload's "data" whose "customdata" stands in, empty, for a copy of their "x"
  // (ChartRenderResult::hover_copies_of_x): the text writes it with the x texts.
  std::vector<std::size_t> hover_copies_of_x;
};
ChartAnswer build_chart_answer(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                               const Json& x_column, const Json& y_column, const vx::frame::Frame* chart_data,
                               bool forecast_enabled = false, std::string_view forecast_model = "auto",
                               std::int64_t forecast_horizon = 6, const ForecastOverlay& overlay = {},
                               const PointsBeforeSampling& thinned = {});
// The answer's text of `answer` as it stands (its payload completed by the caller): the whole
// payload's text (web::json_text), a trace's hover data that copies its x values (or stands in
// for their copy) written once.
std::string chart_answer_text(const ChartAnswer& answer);

// A top-N cut that left categories out, said on the chart: `note` ("Top {shown} of {total}",
// the placeholders filled here) as a small note above the plot's right corner, and as the
// payload's "top_n_note" {"shown", "total", "text"}. Nothing when shown >= total.
void add_top_n_note(Json& payload, std::int64_t shown, std::int64_t total, std::string note);

// The payload answered as JSON with status 200 (sorted, escaped keys).
vx::web::Response _build_chart_json_response(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                                             const Json& x_column, const Json& y_column,
                                             const vx::frame::Frame* chart_data, bool forecast_enabled = false,
                                             std::string_view forecast_model = "auto",
                                             std::int64_t forecast_horizon = 6, const ForecastOverlay& overlay = {});

}  // namespace vx::charts
