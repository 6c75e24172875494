// The handlers of the query builder. They run behind the administrator guard that routes.cpp
// puts around each of them, and read nothing of the request before it.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::query_builder::admin {

// The page.
web::Response index(web::Request& request);

// Saved queries, schemas and runs.
web::Response list_queries(web::Request& request);
web::Response load_query(web::Request& request);
web::Response delete_query(web::Request& request);
web::Response get_schema(web::Request& request);
web::Response execute(web::Request& request);
// The check of a changed query against the datasets built from it (validate_update.cpp).
web::Response validate_update(web::Request& request);

// Saving a query and building its raw dataset in the background.
web::Response save_query(web::Request& request);

}  // namespace vx::query_builder::admin
