// The registry erp_apps.json (installations and export profiles), the subjects document the
// package operations read and write, and the package store address.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::erp_apps {

using vx::json::Json;

Json load_subjects_data();
bool save_subjects_data(const Json& data);

// {"installed_apps": []} when the file is absent (a fresh value every time).
Json registry_default();
Json load_erp_apps_registry();
bool save_erp_apps_registry(const Json& data);

// The stored `export_profiles`, or an empty list.
Json get_export_profiles();
// Creates or updates the subject's profile (exact equality of `subject_id`) under the file's
// lock. False when the registry was not written (a damaged file is never replaced).
bool save_export_profile(const Json& subject_id, const Json& app_info);

// The company profile's `package_store_url` when present (an empty text included); otherwise
// VEXORANT_PACKAGE_STORE_URL, else the built-in address.
Json get_package_store_url();

// The local time stamp of the area: ISO 8601 without zone, microseconds unless zero.
std::string now_text();

}  // namespace vx::erp_apps
