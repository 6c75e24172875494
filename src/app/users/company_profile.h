// The company profile (company_profile.json) with its password policy, the customers lookup
// (customers.json), the logo's place and the setup check.
#pragma once

#include "platform/json/json.h"

#include <filesystem>
#include <functional>
#include <string>
#include <memory>
#include <string_view>

namespace vx::users {

using vx::json::Json;

inline constexpr std::string_view kCompanyProfileFile = "company_profile.json";

// The stored profile (or the empty default one), always with a `password_policy`.
Json load_company_profile();
// The same as stored (shared, not copied), without the `password_policy` filled in.
std::shared_ptr<const Json> load_company_profile_document();
// Writes the whole profile; the configuration store's result.
bool save_company_profile(const Json& profile);
// Load, change and save under the file's lock (the loaded value as load_company_profile gives it).
bool update_company_profile(const std::function<void(Json& profile)>& change);

Json load_customers();
std::string get_customer_display_name(std::string_view customer_name);

// A company e-mail is stored and the user store holds at least one user.
bool is_setup_completed();

// BASE_DIR/static/images/company_logo.png
std::filesystem::path company_logo_path();

}  // namespace vx::users
