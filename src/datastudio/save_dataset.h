// The background build of a new dataset from a saved query and a step list.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::datastudio {

using vx::json::Json;

// Runs the saved query again, streams it through `steps` into a new store table in chunks of
// 50,000 rows and appends the new EtlRecord to the subject (re-read and patched under the
// store's lock, so edits made meanwhile survive). Reports only through the task: progress 10,
// 30, 50, 75 per chunk, 100, then "completed" with {"etl_id", "row_count"}, or "failed" with
// the reason; a failed source read or table write records nothing. `preview_id` is not read.
void _save_dataset_bg(const std::string& task_id, const Json& name, const Json& subject_id, const Json& query_id,
                      const Json& steps, const Json& preview_id, const Json& user_id, const std::string& lang = "tr");

}  // namespace vx::datastudio
