// The administrator dashboard: user and legacy report counts and the setup checklist.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace vx::users {

// Files named *.xlsx / *.xls (any case) in DataSet/<customer>/<year>/<month>/ under `base_dir`.
// Kept while none of the folders it listed changes.
std::int64_t count_legacy_reports(const std::filesystem::path& base_dir);

// The seven checklist steps, computed from the stores: company, subject, datasource, query,
// etl, chart, dashboard. Kept while none of the files the loaders read changes (area_loaders.h).
vx::json::Json compute_setup_status();

// How long a folder or file must have stood still before an answer over it is kept (2 s, the
// time-stamp steps of file systems); forgets what is kept. For tests.
void set_admin_dashboard_cache_window(std::chrono::nanoseconds window);

web::Response admin_dashboard(web::Request& request);

}  // namespace vx::users
