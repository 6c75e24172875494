// GET /api/render_chart/<id>: one system chart of a subject the user may see, drawn on the
// server over its whole dataset (or the subject's dataset named by "period") and answered as
// {"chart_json": figure JSON text}. Errors are {"error": text} in the page's own Turkish texts.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <cstdint>
#include <string>

namespace vx::charts {

// The answer for system chart `chart_id`; `period` "" when the query has none.
vx::web::Response api_render_chart(std::int64_t chart_id, const std::string& period);

}  // namespace vx::charts
