// Creation of the configuration directory and the move of configuration files that older layouts
// kept directly in the base directory.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/print_sink.h"

#include <array>
#include <string_view>

namespace vx::foundation {

// The files of older layouts, moved in this order; no other file is ever moved.
inline constexpr std::array<std::string_view, 13> LEGACY_CONFIG_FILES = {
    "ai_settings.json", "alarms.json",        "charts_config.json", "company_profile.json", "customers.json",
    "dashboards.json",  "db_config.json",     "notifications.json", "scheduled_tasks.json", "smtp_config.json",
    "subjects.json",    "user_charts.json",   "users.json"};

// Creates CONFIG_DIR with its missing parents when no entry of that path exists. Never throws;
// a failure is only reported outside production.
void ensure_config_dir(const Directories& dirs, const PrintSink& print);
void ensure_config_dir();

// Moves every legacy file that exists in BASE_DIR and not yet in CONFIG_DIR. Never throws; a
// failed move leaves the file where it was for the next start.
void migrate_configs(const Directories& dirs, const PrintSink& print);
void migrate_configs();

}  // namespace vx::foundation
