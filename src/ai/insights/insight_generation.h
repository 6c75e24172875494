// Insights written by the default language model over charts: the dashboard insight (the
// charts of a stored dashboard, masked by its approval's settings, always for a hosted provider)
// and the page insight (any list of charts, governed by each dataset's own AI policy). Both make
// one call of 120 s on the request's thread and keep nothing.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::ai {

using vx::json::Json;

inline constexpr double kInsightTimeout = 120;

// {"insight", "confidence", "chart_count"} or {"error"}; never throws. Only charts the signed-in
// user may see are read; a reply of confidence 0 is an error.
Json generate_insight_for_dashboard(const Json& dashboard_id, const std::string& insight_type = "summary",
                                    const Json& max_length = 500, bool include_stats = true,
                                    std::int64_t confidence_threshold = 70);

// The page insight's outcome: the answer body and its status. Without a usable provider the body
// is {"no_provider": true, "message": the reader's text for it} (status 200), nothing sent; the
// charts' rights and data are judged first, as with a provider.
struct PageInsight {
  Json body;
  int status = 200;
};
PageInsight generate_page_insight(const std::vector<std::string>& chart_ids, const std::string& insight_type,
                                  const Json& max_length, bool include_stats);

// The system message of the insight call for the session language.
std::string insight_system_message(const std::string& lang);

}  // namespace vx::ai
