// A dashboard's approval for AI monitoring: the AiMonitoringPolicy an administrator stores in the
// dashboard, bound by a fingerprint to the provider's scope, the datasets the layout reads, their
// column schemas and the number of AI Insight widgets; and the evaluation of a dashboard against
// it (AiMonitoringState). Nothing here writes a store.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::ai {

using vx::json::Json;

// SHA-256 (64 lower-case hex digits) of the canonical JSON text: keys sorted, ", " and ": ",
// non-ASCII kept.
std::string canonical_digest(const Json& value);

// Dataset id text -> signature of its columns (name and simple type, trimmed and lower-cased,
// sorted); a dataset without a readable table signs "[]".
Json _build_etl_schema_signatures(const std::vector<std::string>& etl_ids);

// The per-dataset mask columns kept for the datasets of `etl_ids`: trimmed, no empty names, first
// of equal names kept, order kept; anything else dropped.
Json _normalize_mask_columns_by_etl(const Json& mask_columns_by_etl, const std::vector<std::string>& etl_ids);

std::string _build_ai_monitoring_fingerprint(const Json& layout, const std::string& provider_scope,
                                             const std::vector<std::string>& etl_ids, const Json& schema_signatures);

// A new record for the layout, approved by the signed-in user now.
Json _build_ai_monitoring_policy_from_layout(const Json& layout, const Json& mask_identifiers = true,
                                             const Json& mask_columns_by_etl = nullptr);

// {"required", "approved", "reason", "policy", ...}: "not_required" without an AI Insight widget,
// else "not_approved", "policy_changed" or "approved".
Json _evaluate_dashboard_ai_monitoring_state(const Json& dashboard);

// Whether the layout holds an AI Insight widget.
bool has_ai_insight_widget(const Json& layout);

}  // namespace vx::ai
