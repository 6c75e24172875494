// GET /api/render_chart/<id>: one system chart of a subject the user may see, drawn on the
// server over its whole dataset (or the subject's dataset named by "period") and answered as
// {"chart_json": figure JSON text}. Errors are {"error": text} in the page's own Turkish texts.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::charts {

// What keeps `chart` from being drawn from store table `table`: the columns its metric spec
// names that the table lacks or holds without numbers where the chart adds them up, each once,
// in the schema check's order; empty when it fits or the table cannot be described.
std::vector<std::string> chart_table_problems(const vx::json::Json& chart, const std::string& table);

// The ids (as text) of the datasets of `subject` that `chart` can be drawn from: its own, and
// those whose store table holds what the chart needs.
vx::json::Json chart_compatible_datasets(const vx::json::Json& chart, const vx::json::Json& subject);

// The answer for system chart `chart_id`; `period` "" when the query has none. A period whose
// dataset lacks what the chart needs is refused with 400 naming the first problem.
vx::web::Response api_render_chart(std::int64_t chart_id, const std::string& period);

}  // namespace vx::charts
