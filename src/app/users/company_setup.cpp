// First-run company setup: stores name and e-mail once the "admin" password is confirmed.
#include "app/users/company_setup.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "app/users/profile_rules.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/web/context.h"

namespace vx::users {

using common::filled;
using common::tr;

// Checks the posted "admin" password through the sign-in throttle, then the two company fields,
// and only then updates the profile. Each outcome, success included, redirects to the login page;
// failures leave a flash message there, while success adds none.
web::Response setup_company_public(web::Request& request) {
  const auto& form = common::posted_form(request);
  auto company_name = filled(form, "company_name");
  auto company_email = filled(form, "company_email");
  const std::string* admin_password = form.find("admin_password");

  // The action checks the administrator's password: guessing it here is held back like a
  // sign-in as "admin".
  Json users = load_users();
  auto admin = users.find("admin");
  const ThrottledCheck check =
      throttled_password_check("admin", SignInThrottle::Origin::from_address(request.client_address()), [&] {
        // A missing password field fails without calling the verifier. With no "admin" record the
        // verifier gets null; otherwise the pointer refers into users, which must outlive this
        // call.
        return admin_password && verify_user_or_dummy(admin == users.end() ? nullptr : &*admin, Json(*admin_password));
      });
  // Tested before passed, so a held-back attempt shows the throttle's text instead of the
  // wrong-password one.
  if (check.held_back) {
    web::flash(throttled_text(check.verdict), "danger");
    return web::redirect("/login");
  }
  if (!check.passed) {
    web::flash(tr("login.admin_password_error"), "danger");
    return web::redirect("/login");
  }
  if (!company_name || !company_email) {
    web::flash(tr("common.missing_info"), "danger");
    return web::redirect("/login");
  }
  // Dereferencing both values relies on the check above having returned when either is absent.
  if (auto too_long = overlong_text({{"name", *company_name}, {"email", *company_email}})) {
    web::flash(*too_long, "danger");
    return web::redirect("/login");
  }
  // Only these two fields change; address, phone and password_policy keep what the store holds.
  bool saved = update_company_profile([&](Json& profile) {
    profile["name"] = *company_name;
    profile["email"] = *company_email;
  });
  if (!saved) web::flash(tr("common.save_failed"), "danger");
  return web::redirect("/login");
}

}  // namespace vx::users
