// Small operations of the dashboard AI module that stand by themselves: a system chart and a
// dashboard found by id, a fixed shrinking of chart contexts, and a model call that turns every
// failure into a reply.
#pragma once

#include "ai/gateway/provider_call.h"
#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::ai {

using vx::json::Json;

// The first system chart whose id has the text form of the reference's id ("system_5",
// "system_05" and "5" find chart 5; any other prefix is cut off the same way); none when no
// chart matches.
std::optional<Json> get_chart_config_by_id(const Json& chart_id);

// The first dashboard whose id has the text form of `dashboard_id` (7 and "7" name the same one).
std::optional<Json> load_dashboard_by_id(const Json& dashboard_id);

// Each context keeps at most 5 sample rows and, of its statistics, only `row_count` and the
// first two numeric summaries (as a list). Changes the contexts in place and returns them.
Json& aggressive_reduce(Json& chart_contexts, std::int64_t target_tokens = 50000);

// The default provider's reply; any failure becomes {"AI hatası: <message>", 0}.
ProviderReply call_ai_with_provider(const std::string& prompt, const std::string& system_message, std::int64_t max_tokens);

}  // namespace vx::ai
