// The handlers of the data source administration area. They run behind the administrator guard
// that routes.cpp puts around each of them, and read nothing of the request before it.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::sources::admin {

// The page.
web::Response db_config(web::Request& request);

// Connection forms.
web::Response get_provider_form(web::Request& request);
web::Response load_connection_route(web::Request& request);

// Saving.
web::Response save_connection_route(web::Request& request);
web::Response save_config(web::Request& request);

// The stored connections.
web::Response get_connection_list(web::Request& request);
web::Response test_connection_route(web::Request& request);
web::Response delete_connection_route(web::Request& request);
web::Response set_default_connection_route(web::Request& request);

// Uploads and the schema preview.
web::Response upload_db_file(web::Request& request);
web::Response get_file_schema(web::Request& request);

// Automatic dataset generation (auto_generate.cpp).
web::Response auto_generate_etl(web::Request& request);

// A subject's datasets, the column check before an update and the update (dataset_update.cpp).
web::Response get_subject_etls(web::Request& request);
web::Response validate_etl_update(web::Request& request);
web::Response update_etl(web::Request& request);

}  // namespace vx::sources::admin
