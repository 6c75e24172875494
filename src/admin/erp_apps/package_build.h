// A subject of this installation as a subject package: its queries with connection binding
// keys, its datasets with their steps and semantic models, and on request its system charts and
// dashboards with their references exchanged for package keys. Only reads the stores.
#pragma once

#include "platform/json/json.h"

namespace vx::erp_apps {

using vx::json::Json;

// The first subject whose id has the text form of `subject_id`; nullptr when none.
const Json* _subject_by_id(const Json& subjects_data, const Json& subject_id);

// A copy of a saved query without `id`, its diagram data's `connectionId` set to the binding key.
Json _sanitize_query_for_package(const Json& query, const std::string& connection_binding);

// The package; PackageRefused "subject_not_found" when no subject has the id.
Json build_subject_package(const Json& subject_id, const Json& app_info = nullptr, bool include_charts = true,
                           bool include_dashboards = true);

// The file text of a package: indent 2, UTF-8 unescaped, members in their order.
std::string subject_package_text(const Json& package);
// "<app_id>-<version>.vexorant" of the manifest ("erp_app" and "1.0.0" for empty values); the
// download header makes it safe (web::content_disposition).
std::string subject_package_file_name(const Json& package);

}  // namespace vx::erp_apps
