// The architect prompt of the dashboard wizard: the chosen datasets, the candidate charts, the
// dashboard type and the user's wish in; the text that asks the model to place widgets on a
// 12-column grid and answer with one JSON object (css_preset, interaction_matrix, layout) out.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::ai::prompts {

// Turkish for exactly "tr", English otherwise. `etl_metadata`: records with "name", "id" and
// "columns" (names, or records with a "name"); a record lacking one of them fails
// (py::TypeError). `available_charts` is written as indented JSON, non-ASCII kept.
std::string get_dashboard_wizard_prompt(const vx::json::Json& etl_metadata, const vx::json::Json& available_charts,
                                        const std::string& dashboard_type, const std::string& custom_request,
                                        const std::string& lang = "tr");

}  // namespace vx::ai::prompts
