// The administrator dashboard: its checklist reads the other areas' stores through the loaders
// they handed over.
#include "app/users/admin_dashboard.h"

#include "app/common/request_helpers.h"
#include "app/foundation/config_read_cache.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/path_text.h"
#include "app/users/area_loaders.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Kept answers: the report count by the folders it listed, the checklist by the files it read.
// A folder's identity moves whenever an entry in it is added, removed or renamed, a file's on
// every write; an answer is kept only while every one of them has stood still for the window.
struct KeptCount {
  std::vector<std::string> folders;
  foundation::FilesKey key;
  std::int64_t count = 0;
};
struct KeptStatus {
  foundation::FilesKey key;  // a config file and its defaults never share an identity
  Json status;
};
// Every signed-in administrator's page asks for both: the lock only hands over the kept
// answers, which are never changed once kept, so that no request copies them while others wait.
struct Kept {
  std::mutex lock;
  std::atomic<std::int64_t> window_ns{std::chrono::nanoseconds(std::chrono::seconds(2)).count()};
  std::shared_ptr<const KeptCount> count;
  std::shared_ptr<const KeptStatus> status;
};
Kept& kept() {
  static auto* k = new Kept;
  return *k;
}
std::chrono::nanoseconds kept_window() {
  return std::chrono::nanoseconds(kept().window_ns.load(std::memory_order_relaxed));
}

Json compute_setup_status_now(const AreaLoaders& stores) {
  Json status = {{"company", false}, {"subject", false}, {"datasource", false}, {"query", false},
                 {"etl", false},     {"chart", false},   {"dashboard", false}};
  const std::shared_ptr<const Json> profile = load_company_profile_document();
  if (member_set(*profile, "name") && member_set(*profile, "email")) status["company"] = true;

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

}  // namespace

void set_admin_dashboard_cache_window(std::chrono::nanoseconds window) {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  k.window_ns.store(window.count(), std::memory_order_relaxed);
  k.count.reset();
  k.status.reset();
}

std::int64_t count_legacy_reports(const fs::path& base_dir) {
  const fs::path data_dir = base_dir / "DataSet";
  const std::chrono::nanoseconds window = kept_window();
  Kept& k = kept();
  std::shared_ptr<const KeptCount> last;
  {
    std::lock_guard guard(k.lock);
    last = k.count;
  }
  if (last && last->folders.front() != data_dir.string()) last.reset();
  if (last) {
    const std::optional<foundation::FilesKey> now = foundation::settled_files_key(last->folders, window);
    if (now && *now == last->key) return last->count;
  }
  std::int64_t count = 0;
  std::vector<std::string> folders{data_dir.string()};
  if (fs::exists(data_dir)) {
    auto subdirs = [&folders](const fs::path& dir) {
      std::vector<fs::path> out;
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_directory()) out.push_back(entry.path());
      return out;
    };
    for (const auto& customer : subdirs(data_dir)) {
      folders.push_back(customer.string());
      for (const auto& year : subdirs(customer)) {
        folders.push_back(year.string());
        for (const auto& month : subdirs(year)) {
          folders.push_back(month.string());
          for (const auto& entry : fs::directory_iterator(month))
            if (ends_with_report_extension(entry.path().filename().string())) ++count;
        }
      }
    }
  }
  // The folders' identities are taken after the listing: a change during it shows next time.
  std::optional<foundation::FilesKey> key = foundation::settled_files_key(folders, window);
  std::shared_ptr<const KeptCount> keep =
      key ? std::make_shared<const KeptCount>(KeptCount{std::move(folders), std::move(*key), count}) : nullptr;
  std::lock_guard guard(k.lock);
  k.count = std::move(keep);
  return count;
}

Json compute_setup_status() {
  const AreaLoaders stores = area_loaders();
  if (stores.files.empty()) return compute_setup_status_now(stores);
  std::vector<std::string_view> names{kCompanyProfileFile};
  for (const std::string& name : stores.files) names.push_back(name);
  const std::chrono::nanoseconds window = kept_window();
  // Each file where the loaders read it: the configuration file, or its defaults while it is
  // missing. One stat per file and request (the loaders take the same identities); no key
  // while one of them was written within the window.
  auto key_now = [&]() -> std::optional<foundation::FilesKey> {
    foundation::FilesKey key;
    const std::int64_t settled_before =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        window.count();
    for (std::string_view name : names) {
      std::optional<foundation::FileIdentity> id = foundation::request_file_identity(foundation::get_config_path(name));
      if (!id)
        id = foundation::request_file_identity(foundation::join_path(foundation::directories().DEFAULTS_DIR, name));
      if (id && std::max(id->mtime_ns, id->ctime_ns) >= settled_before) return std::nullopt;
      key.push_back(id);
    }
    return key;
  };
  const std::optional<foundation::FilesKey> before = key_now();
  Kept& k = kept();
  if (before) {
    std::shared_ptr<const KeptStatus> last;
    {
      std::lock_guard guard(k.lock);
      last = k.status;
    }
    if (last && last->key == *before) return last->status;
  }
  Json status = compute_setup_status_now(stores);
  // Kept only when no file moved while it was computed. Within a request that is every write
  // of this process; a file another process changed meanwhile leaves the answer under the
  // identity it had before, which no later look-up matches.
  const std::optional<foundation::FilesKey> after = key_now();
  std::shared_ptr<const KeptStatus> keep =
      before && after && *before == *after ? std::make_shared<const KeptStatus>(KeptStatus{*after, status}) : nullptr;
  std::lock_guard guard(k.lock);
  k.status = std::move(keep);
  return status;
}

web::Response admin_dashboard(web::Request&) {
  // Administrators only (the route's guard); one looking at the application as a user goes to
  // the user dashboard.
  if (current_user().view_as_user) return redirect_to("dashboard");
  const std::int64_t total_users = static_cast<std::int64_t>(load_users_document()->size());
  const std::int64_t total_reports = count_legacy_reports(foundation::directories().BASE_DIR);
  return web::html(web::render_template(
      "admin_dashboard.html",
      {{"total_users", total_users}, {"total_reports", total_reports}, {"setup_status", compute_setup_status()}}));
}

}  // namespace vx::users
