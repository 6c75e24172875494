// The background run of a dataset update (dataset_update.cpp).
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <string>

namespace vx::sources::admin {

// Called with every progress report of an update run, after the task registry has it (tests
// follow the whole sequence through it); empty by default.
using UpdateProgressObserver = std::function<void(const std::string& task_id, int progress, const std::string& message)>;
void set_update_progress_observer(UpdateProgressObserver observer);

// Reads the whole first table of `tables`, replays the dataset's steps and merges the rows into
// its store table by `index_columns`, reporting through the task `task_id`.
void _update_etl_bg(const std::string& task_id, const vx::json::Json& etl_id, const std::string& subject_id,
                    const std::string& connection_id, const vx::json::Json& tables, const vx::json::Json& index_columns,
                    const std::optional<std::string>& user_id, const std::string& lang);

}  // namespace vx::sources::admin
