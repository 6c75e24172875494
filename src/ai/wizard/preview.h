// What the dashboard wizard shows an administrator before dataset rows may go to a model: per
// chosen dataset its first rows as the model would see them (masked when the provider is hosted
// or masking is asked for), a text summary, its columns with their semantic labels, the columns
// that look like identifiers, its statistics profile and semantic model.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <optional>
#include <string>

namespace vx::ai::wizard {

using vx::json::Json;

// The EtlAiPreview of one dataset: {"etl_id", "etl_name", "total_rows", "total_columns",
// "preview_text", "columns_info", "sample_rows", "suggested_mask_columns", "etl_stats",
// "semantic_model", "semantic_summary"}; nullopt when its rows cannot be read. `mask_columns`
// other than a list masks no further column.
std::optional<Json> _build_single_ai_dataset_preview(const Json& subject, const Json& etl, const std::string& etl_id,
                                                     bool use_mask, const Json& mask_columns);

// POST /api/dashboard/wizard_ai_preview (administrators; the guard is the caller's): one preview
// or error entry per requested dataset, datasets found only among those the user may see.
web::Response wizard_ai_preview(web::Request& request);

}  // namespace vx::ai::wizard
