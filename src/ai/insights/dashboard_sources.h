// Which charts and datasets a dashboard layout shows, and where the default language model runs:
// the small questions asked before any chart data of a dashboard or page goes to a model.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <vector>

namespace vx::ai {

using vx::json::Json;

// "online" for a hosted default provider (the gateway's rule, "google" always hosted), else
// "local" when it is one of `local_providers`, else "unknown"; every failure gives "unknown".
std::string _get_ai_provider_scope();

// A chart found for a reference, and whether it came from the user charts.
struct ResolvedChart {
  Json record;
  bool user_chart = false;
};

// "system_<id>" and "user_<id>" (of any owner) by their stores; a bare id or any other prefix
// among the system charts by its whole text. Ids are read as int() reads them, else compared as
// texts; an integer matches only an integer id. Both stores are read on every call.
std::optional<ResolvedChart> resolve_dashboard_chart(const Json& chart_ref);
// The record alone (null when none).
Json _resolve_chart_config_for_dashboard(const Json& chart_ref);

// The text form of a chart reference, trimmed: none, false, 0 and "" give "".
std::string chart_ref_text(const Json& value);

// The references of the "Chart" widgets and slideshow entries, in order first met, no repeats.
std::vector<std::string> _collect_dashboard_chart_refs(const Json& layout);

// The dataset ids the layout reads (direct `data-etl-id`s and those of its charts), sorted.
std::vector<std::string> _extract_dashboard_ai_monitoring_etl_ids(const Json& layout);

// A layout entry that is an AI Insight widget: an object whose `data-widget-type` is exactly
// "AIInsight".
bool is_ai_insight_widget(const Json& widget);

}  // namespace vx::ai
