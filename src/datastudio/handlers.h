// The data studio's handlers. Each runs behind the access guard that routes.cpp puts around it
// and reads nothing of the request before it.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <string>
#include <utility>

namespace vx::datastudio {

using vx::json::Json;

// Preview sessions and the step preview (sessions.cpp).
web::Response load_source(web::Request& request);
web::Response load_etl_dataset(web::Request& request);
web::Response apply_steps(web::Request& request);
web::Response list_plugins_api(web::Request& request);

// The save of a new dataset in a background task (save_dataset.cpp).
web::Response save_dataset(web::Request& request);

// Refresh in the request and the step update in a task (update_dataset.cpp).
web::Response refresh_etl_dataset(web::Request& request);
web::Response update_etl_dataset(web::Request& request);

// Deletion, refused while charts or widgets use the dataset (delete_dataset.cpp).
web::Response delete_etl_dataset(web::Request& request);

// The dataset's AI insight policy and semantic model (ai_policy.cpp).
web::Response get_etl_ai_policy(web::Request& request);
web::Response save_etl_ai_policy(web::Request& request);
web::Response get_etl_semantic_model(web::Request& request);
web::Response save_etl_semantic_model(web::Request& request);

// The CSV or XLSX download (export_dataset.cpp).
web::Response export_dataset(web::Request& request);

// Plug-in suggestions from the default AI provider (enrichment.cpp).
web::Response get_enrichment_suggestions(web::Request& request);

// The page (page.cpp).
web::Response index(web::Request& request);

// The first dataset, over the subjects in order, whose id as trimmed text equals `etl_id` as
// trimmed text: {subject, record}, both null when none.
std::pair<Json, Json> _find_etl_record(const Json& subjects, const Json& etl_id);

// The column names of the dataset's store table, in table order; empty without a table name or
// a schema.
Json _get_etl_available_columns(const Json& etl_record);

// Shared by the handlers: the path parameter as text, the session's language, an error answer.
std::string view_arg(const web::Request& request, const char* name);
std::string request_language();
// The text under `key` in the reader's language.
std::string reader_text(const char* key);
web::Response error_answer(const std::string& message, int status);

}  // namespace vx::datastudio
