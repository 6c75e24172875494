// The administrator dashboard: user and legacy report counts and the setup checklist.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <filesystem>
#include <string>

namespace vx::users {

// Files named *.xlsx / *.xls (any case) in DataSet/<customer>/<year>/<month>/ under `base_dir`.
std::int64_t count_legacy_reports(const std::filesystem::path& base_dir);

// The seven checklist steps, computed from the stores: company, subject, datasource, query,
// etl, chart, dashboard.
vx::json::Json compute_setup_status();

web::Response admin_dashboard(web::Request& request);

}  // namespace vx::users
