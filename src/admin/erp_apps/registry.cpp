// The ERP apps registry and export profiles.
#include "admin/erp_apps/registry.h"

#include "admin/erp_apps/keys.h"
#include "app/foundation/config_store.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/os/files.h"
#include "platform/py/datetime.h"

namespace vx::erp_apps {

namespace {
// Reads and writes the registry document through the foundation config functions and hands the
// subjects document on to the subject store. Loading and saving the whole registry are separate
// calls, whereas save_export_profile finds, creates and fills a profile inside one
// update_config_json callback, so those steps work on the same registry value. The store address
// does not come from the registry: it is looked up in the company profile, then the environment,
// then this constant.
constexpr const char* kDefaultPackageStoreUrl = "https://apps.vexorant.com/";
}

Json load_subjects_data() { return subjects::load_subjects_data(); }
bool save_subjects_data(const Json& data) { return subjects::save_subjects_data(data); }

Json registry_default() { return Json{{"installed_apps", Json::array()}}; }

Json load_erp_apps_registry() { return foundation::load_config_json(ERP_APPS_FILE, registry_default()); }
bool save_erp_apps_registry(const Json& data) { return foundation::save_config_json(ERP_APPS_FILE, data); }

Json get_export_profiles() {
  const Json registry = load_erp_apps_registry();
  const Json* profiles = json::member(registry, "export_profiles");
  return profiles ? *profiles : Json::array();
}

std::string now_text() { return py::isoformat(py::now_local()); }

bool save_export_profile(const Json& subject_id, const Json& app_info) {
  return foundation::update_config_json(
      ERP_APPS_FILE,
      [&](Json& registry) {
        if (!registry.is_object()) throw std::runtime_error("erp_apps.json does not hold an object");
        if (!registry.contains("export_profiles")) registry["export_profiles"] = Json::array();
        Json& profiles = registry["export_profiles"];
        // A missing list was just created as an array, so this throw can only meet a stored value
        // of another type, and nothing in the registry has been changed by then.
        if (!profiles.is_array()) throw std::runtime_error("export_profiles is not a list");
        Json* profile = nullptr;
        for (Json& p : profiles)
          if (p.is_object() && p.contains("subject_id") && p["subject_id"] == subject_id) {
            profile = &p;
            break;
          }
        if (!profile) {
          profiles.push_back(Json{{"subject_id", subject_id}});
          // Taken after push_back, since growing the array may move its elements and leave an
          // earlier pointer dangling.
          profile = &profiles.back();
        }
        auto field = [&](const char* key, Json fallback) {
          const Json* v = json::member(app_info, key);
          return v ? *v : fallback;
        };
        (*profile)["app_id"] = field("app_id", "");
        (*profile)["name"] = field("name", "");
        (*profile)["vendor"] = field("vendor", "Vexorant");
        (*profile)["erp_family"] = field("erp_family", "");
        (*profile)["version"] = field("version", "1.0.0");
        (*profile)["last_exported_at"] = now_text();
      },
      registry_default());
}

Json get_package_store_url() {
  const Json profile = foundation::load_config_json("company_profile.json", Json::object());
  if (const Json* url = json::member(profile, "package_store_url")) return *url;
  // A variable that is set but empty counts as unset and falls through to the built-in address.
  if (std::optional<std::string> setting = os::getenv("VEXORANT_PACKAGE_STORE_URL"); setting && !setting->empty())
    return *setting;
  return kDefaultPackageStoreUrl;
}

}  // namespace vx::erp_apps
