// company_profile.json and customers.json through the configuration store.
#include "app/users/company_profile.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"

namespace vx::users {
namespace {

// Serves the company profile and the customer list from the configuration store and answers two
// questions from them: a customer's shown name and whether setup is done. The copying load and the
// update both pass the profile through complete, so a policy is filled in before callers see it.
// The shared document is const and skips that step. Nothing is cached here; each call asks the
// store.
Json default_policy() { return {{"min_length", 6}, {"change_period_days", 90}}; }

Json default_profile() {
  return {{"name", ""}, {"address", ""}, {"email", ""}, {"phone", ""}, {"password_policy", default_policy()}};
}

void complete(Json& profile) {
  if (!profile.is_object()) return;
  // Only a missing key is filled. A stored policy holding just min_length stays that way and does
  // not gain change_period_days.
  if (!profile.contains("password_policy")) profile["password_policy"] = default_policy();
}

}  // namespace

Json load_company_profile() {
  Json profile = foundation::load_config_json(kCompanyProfileFile, default_profile());
  complete(profile);
  return profile;
}

std::shared_ptr<const Json> load_company_profile_document() {
  return foundation::load_config_document(kCompanyProfileFile, default_profile());
}

bool save_company_profile(const Json& profile) { return foundation::save_config_json(kCompanyProfileFile, profile); }

bool update_company_profile(const std::function<void(Json& profile)>& change) {
  return foundation::update_config_json(
      kCompanyProfileFile,
      [&](Json& profile) {
        // Runs before the caller's change, so the callback can edit password_policy even when the
        // file lacks one; the filled-in policy is then part of what is saved.
        complete(profile);
        change(profile);
      },
      default_profile());
}

Json load_customers() { return foundation::load_config_json("customers.json", Json::object()); }

std::string get_customer_display_name(std::string_view customer_name) {
  Json customers = load_customers();
  if (customers.is_object()) {
    auto it = customers.find(std::string(customer_name));
    if (it != customers.end() && it->is_object()) {
      auto name = it->find("display_name");
      if (name != it->end() && name->is_string()) return name->get<std::string>();
    }
  }
  // Falls back to the key itself: an entry {"c1": {"display_name": 5}} gives "c1", as does an
  // unknown customer. An empty display_name is still a string and is returned as it is.
  return std::string(customer_name);
}

bool is_setup_completed() {
  const std::shared_ptr<const Json> profile = load_company_profile_document();
  const std::shared_ptr<const Json> users = load_users_document();
  const Json* email = nullptr;
  if (profile->is_object())
    if (auto it = profile->find("email"); it != profile->end()) email = &*it;
  // email points into the document that profile keeps alive. The default profile's empty e-mail is
  // not truthy, so a fresh installation counts as not set up.
  return email && py::truthy(*email) && users->is_object() && !users->empty();
}

std::filesystem::path company_logo_path() {
  return std::filesystem::path(foundation::directories().BASE_DIR) / "static" / "images" / "company_logo.png";
}

}  // namespace vx::users
