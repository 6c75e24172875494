// The administrator dashboard: its checklist reads the other areas' stores through the loaders
// they handed over.
#include "app/users/admin_dashboard.h"

#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/users/area_loaders.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <algorithm>
#include <cctype>

namespace vx::users {

using common::redirect_to;

namespace fs = std::filesystem;
namespace {

using vx::json::Json;

using json::member;

// The member is present and Python would count it as true.
bool member_set(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && py::truthy(*value);
}

bool ends_with_report_extension(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.ends_with(".xlsx") || name.ends_with(".xls");
}

}  // namespace

std::int64_t count_legacy_reports(const fs::path& base_dir) {
  const fs::path data_dir = base_dir / "DataSet";
  std::int64_t count = 0;
  if (!fs::exists(data_dir)) return 0;
  auto subdirs = [](const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_directory()) out.push_back(entry.path());
    return out;
  };
  for (const auto& customer : subdirs(data_dir))
    for (const auto& year : subdirs(customer))
      for (const auto& month : subdirs(year))
        for (const auto& entry : fs::directory_iterator(month))
          if (ends_with_report_extension(entry.path().filename().string())) ++count;
  return count;
}

Json compute_setup_status() {
  Json status = {{"company", false}, {"subject", false}, {"datasource", false}, {"query", false},
                 {"etl", false},     {"chart", false},   {"dashboard", false}};
  const AreaLoaders stores = area_loaders();
  Json profile = load_company_profile();
  if (member_set(profile, "name") && member_set(profile, "email")) status["company"] = true;

  Json subjects = stores.load_subjects();
  if (!subjects.empty()) status["subject"] = true;
  for (const auto& subject : subjects) {
    if (member_set(subject, "queries")) status["query"] = true;
    if (member_set(subject, "etl")) status["etl"] = true;
  }

  Json registry = stores.load_db_config();
  if (registry.is_object())
    for (const auto& [provider, entry] : registry.items()) {
      const Json* connections = member(entry, "connections");
      if (connections && connections->is_array() && !connections->empty()) {
        status["datasource"] = true;
        break;
      }
    }

  if (!stores.load_charts_config().empty()) status["chart"] = true;

  Json dashboards = stores.load_dashboards();
  if (dashboards.is_array() || dashboards.is_object())
    for (const auto& dashboard : dashboards) {
      const Json* is_template = member(dashboard, "is_template");
      if (!(is_template && is_template->is_boolean() && is_template->get<bool>())) {
        status["dashboard"] = true;
        break;
      }
    }
  return status;
}

web::Response admin_dashboard(web::Request&) {
  // Administrators only (the route's guard); one looking at the application as a user goes to
  // the user dashboard.
  if (current_user().view_as_user) return redirect_to("dashboard");
  const std::int64_t total_users = static_cast<std::int64_t>(load_users().size());
  const std::int64_t total_reports = count_legacy_reports(foundation::directories().BASE_DIR);
  return web::html(web::render_template(
      "admin_dashboard.html",
      {{"total_users", total_users}, {"total_reports", total_reports}, {"setup_status", compute_setup_status()}}));
}

}  // namespace vx::users
