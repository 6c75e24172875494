// The services the main application hands to the dashboard API and the alarm area, one bundle
// per receiver. Each member is the service itself; the receiver calls it when it needs it. The
// areas include this header only, so they do not link against the server module.
#pragma once

#include "app/foundation/translator.h"
#include "platform/json/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::sql::duckdb {
class Connection;
}

namespace vx::server {

using vx::json::Json;

using TranslatorFactory = std::function<foundation::Translator(std::optional<std::string> lang_code)>;

// The subject ids the signed-in user may see, and whether the user is held to a subject list.
struct AllowedSubjectIds {
  Json ids = Json::array();
  bool restricted = false;
};

// Savers report whether the file was written, so that a failed save is never answered as success.
struct DashboardApiDeps {
  std::function<Json()> load_dashboards;
  std::function<bool(const Json& dashboards)> save_dashboards;
  // Load-change-save under the file's lock, so that concurrent writers never lose a change.
  std::function<bool(const std::function<void(Json& dashboards)>& change)> update_dashboards;
  std::function<Json()> load_users;  // user code -> record, passwords decrypted
  std::function<Json()> load_charts_config;
  std::function<bool(const Json& charts)> save_charts_config;
  std::function<bool(const std::function<void(Json& charts)>& change)> update_charts_config;
  std::function<Json(std::optional<Json> user_id)> load_user_charts;  // all users when absent
  std::function<bool(const Json& user_charts)> save_user_charts;
  std::function<bool(const std::function<void(Json& user_charts)>& change)> update_user_charts;
  // dashboards.json and a chart list changed as one: both written or neither.
  std::function<bool(const std::function<void(Json& dashboards, Json& charts)>& change)> update_dashboards_and_charts_config;
  std::function<bool(const std::function<void(Json& dashboards, Json& user_charts)>& change)> update_dashboards_and_user_charts;
  std::function<AllowedSubjectIds()> get_allowed_subject_ids;
  TranslatorFactory get_translator;
};

// The analytical store as the alarm check uses it: the calling thread's store connection.
struct StoreService {
  std::function<sql::duckdb::Connection&()> get_connection;
};

struct AlertServiceDeps {
  std::function<Json(std::string_view file_name, std::optional<Json> default_data)> load_config_json;
  std::function<bool(std::string_view file_name, const Json& data)> save_config_json;
  // The turn on a configuration file that every process on the folder takes (its lock file), held
  // while the handle lives, and the load and save of a caller that holds it. Without them a
  // change holds the service's own mutex only.
  std::function<std::shared_ptr<void>(std::string_view file_name)> hold_config_file;
  std::function<Json(std::string_view file_name, std::optional<Json> default_data)> load_config_json_held;
  std::function<bool(std::string_view file_name, const Json& data)> save_config_json_held;
  std::function<Json()> load_users;
  std::function<Json()> load_subjects;
  std::function<Json()> load_smtp_config;
  std::function<std::string(const Json& alarm, const std::string& etl_name, const Json& current_value,
                            const Json& threshold_value, const std::string& lang)>
      create_alarm_email_html;
  StoreService duckdb_manager;
  TranslatorFactory get_translator;
  // The same file's kept parse, shared and never changed (no copy): the bell reads it on every page.
  std::function<std::shared_ptr<const Json>(std::string_view file_name, std::optional<Json> default_data)>
      load_config_document;
  // The subjects (whole records) the user with this id may see under the subject access rule;
  // none when no user record has the id.
  std::function<Json(const Json& user_id)> subjects_visible_to_user;
};

struct AlertRoutesDeps {
  std::function<Json()> load_subjects;
  std::function<Json()> get_subjects_menu;
  TranslatorFactory get_translator;
  std::function<Json()> get_allowed_subjects;  // the signed-in user's subjects, whole
};

}  // namespace vx::server
