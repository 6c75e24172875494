// The dashboard wizard's background run: from the chosen datasets to a finished dashboard layout
// in the task's result. Stage 1 (analyst) gathers each dataset's columns and one sample row and
// the candidate charts: the model's chart specifications per dataset ("generate") or the
// datasets' existing charts. Stage 2 (architect) asks the model once to lay widgets out on the
// 12-column grid. Stage 3 repairs the layout, stores the new system charts (ids allocated under
// the chart store's lock), adds a Filter widget when there is none and settles the interaction
// matrix. Any failure ends the task "failed"; nothing but the chart store is written.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::ai::wizard {

using vx::json::Json;

struct WizardRequest {
  std::string task_id;
  Json etl_ids = Json::array();  // as the request gave them
  Json dashboard_type = "optimal";
  Json method = "existing";
  Json custom_request = "";
  Json user_id;
  std::string lang = "tr";
  bool mask_identifiers = false;  // always on for a hosted provider
  Json mask_columns_by_etl = Json::object();
};

// The fixed texts a run can end with, in the request's language.
inline constexpr const char* kNoChartsGenerated = "dashboard_manager.wizard_no_charts";
inline constexpr const char* kEmptyArchitectAnswer = "dashboard_manager.wizard_empty_answer";
inline constexpr const char* kArchitectSystemMessage =
    "Sen bir dashboard mimarısın. Sadece yerleşim (layout) JSON'u dönersin.";
inline constexpr double kArchitectTimeout = 60;

// Runs the whole wizard for `request` on the calling thread; the outcome is the task record
// (status, progress, message, error, result).
void _wizard_generate_bg(const WizardRequest& request);

// The architect's answer: the stretch from the first "{" to the last "}" read as JSON; the
// record {"layout": []} when there is none or it does not parse.
Json extract_architect_answer(const std::string& text);

}  // namespace vx::ai::wizard
