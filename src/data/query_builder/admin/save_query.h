// Saving a query into a subject and building its raw dataset: the endpoint registers a task
// and the run below does the work on a background thread, reporting only through the task.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <string>

namespace vx::query_builder::admin {

using Json = vx::json::Json;

inline constexpr std::size_t kSaveChunkSize = 50000;

// Stores the query in the subject (a new one, or the subject's query `query_id` updated), then
// streams its result into the store as the query's raw dataset: the first auto-generated
// dataset of the query (else the first one waiting for its first build) is rebuilt in place,
// otherwise a new one is recorded. Each write of subjects.json changes the file as it is at
// that moment, so that edits made meanwhile survive. The outcome is the task's record.
void _save_query_bg(const std::string& task_id, const std::string& subject_id, const Json& query_name,
                    const Json& sql_query, const Json& diagram_data, const Json& query_id, const Json& user_id,
                    const std::string& lang);

}  // namespace vx::query_builder::admin
