// Sign-in: checks the user code and password, writes the session's sign-in keys, marks an
// expired password, and sends the user on by role. Sign-out clears the session but for its
// language.
#include "app/users/sign_in.h"

#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/local_dates.h"
#include "app/users/session_registry.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/log/escape.h"
#include "platform/py/str.h"
#include "platform/py/whole_number.h"
#include "platform/web/app.h"
#include "platform/web/context.h"

#include <stdexcept>

namespace vx::users {

using common::redirect_to;
using common::tr;

namespace {

// One diagnostic line through the foundation's sink (the log once start-up captured it).
// Each line is one record: a user code holding a line break must not start a line of its own.
void print_line(const std::string& line) { foundation::print_sink()(vx::log::escape_controls(line)); }

std::string text_or_none(const Json* value) {
  if (!value || value->is_null()) return "None";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// The language kept on the account becomes the session's; an account that keeps none takes the
// one chosen before signing in, if any (not the one a sign-out before it left on the page).
void take_account_language(const std::string& user_code, const Json& record) {
  const Json lang = record.value("lang", Json());
  const auto languages = foundation::language_store().languages();
  if (lang.is_string() && languages && languages->is_object() && languages->contains(lang.get<std::string>())) {
    set_session_language(lang.get<std::string>());
  } else if (const std::optional<std::string> picked = chosen_session_language(); picked && !language_from_sign_out()) {
    set_user_language(user_code, *picked);
  }
}

// Marks the session when the password is older than the policy's change period; records today
// as the change date of a record that has none.
void apply_password_expiry(const Json& profile, const std::string& user_code, const Json& record) {
  Json policy = profile.value("password_policy", Json{{"change_period_days", 90}});
  std::int64_t period = 90;
  if (policy.is_object() && policy.contains("change_period_days")) period = py::int_of(policy["change_period_days"]);

  const Json* last = record.contains("last_password_change") ? &record["last_password_change"] : nullptr;
  print_line("[DEBUG] Password Check - User: " + user_code + ", Last Change: " + text_or_none(last) +
             ", Policy: " + std::to_string(period) + " days");

  if (last && py::truthy(*last)) {
    try {
      std::int64_t days = days_since_local_date(last->is_string() ? last->get<std::string>() : last->dump());
      print_line("[DEBUG] Days passed since password change: " + std::to_string(days));
      if (days > period) {
        mark_password_expired();
        print_line("[WARN] Password expired for user " + user_code);
      }
    } catch (const std::invalid_argument& e) {
      print_line("[ERROR] Date parsing error for user " + user_code + ": " + e.what());
    }
    return;
  }
  print_line("[INFO] Missing last_password_change for " + user_code + ". Initializing to today.");
  const std::string today = local_today();
  // The date is set on the record as it is now, so changes saved meanwhile by others survive.
  bool saved = update_users([&](Json& users) {
    auto it = users.find(user_code);
    if (it == users.end() || !it->is_object()) return;
    auto stored = it->find("last_password_change");
    if (stored == it->end() || !py::truthy(*stored))
      (*it)["last_password_change"] = today;
  });
  if (!saved) print_line("[WARN] last_password_change of " + user_code + " could not be saved");
}

}  // namespace

web::Response login(web::Request& request) {
  const bool setup_required = !is_setup_completed();
  Json profile = load_company_profile();
  Json users = load_users();

  const bool has_email = profile.is_object() && profile.contains("email") && py::truthy(profile["email"]);
  const bool can_login = profile.is_object() && !profile.empty() && has_email && !users.empty();
  if (!has_email) web::flash(tr("login.setup_warning"), "warning");

  int status = 200;
  if (request.method == "POST") {
    const auto& form = common::posted_form(request);
    const std::string* user_code = form.find("user_code");
    const std::string* password = form.find("password");
    const std::string code_key = user_code ? *user_code : std::string();
    auto it = user_code ? users.find(*user_code) : users.end();
    // Counted per account and address before the password is looked at, so that attempts sent
    // at once are held back like attempts sent one after another.
    const ThrottledCheck check =
        throttled_password_check(code_key, SignInThrottle::Origin::from_address(request.client_address()), [&] {
          return password && verify_user_or_dummy(it == users.end() ? nullptr : &*it, Json(*password));
        });
    if (check.held_back) {
      // Too many failures: the password is not even looked at until the wait is over.
      web::flash(throttled_text(check.verdict), "danger");
      status = 429;
    } else if (!check.passed) {
      web::flash(tr("login.credentials_error"), "danger");
    } else {
      const Json& record = *it;
      if (!record.is_object() || !record.contains("id")) throw std::runtime_error("user record without id");
      Json role = record.value("role", Json("user"));
      start_user_session({.id = record["id"],
                          .code = *user_code,
                          .customer_name = record.value("customer_name", Json(*user_code)),
                          .role = role,
                          .display_name = profile.value("name", Json("Firma")),
                          .user_name = user_name_of(record, *user_code),
                          .session_epoch = session_epoch_of(record)});
      take_account_language(*user_code, record);
      apply_password_expiry(profile, *user_code, record);
      const bool admin = role.is_string() && role.get_ref<const std::string&>() == "admin";
      return redirect_to(admin ? "admin_dashboard" : "dashboard");
    }
  }
  return web::html(web::render_template("login.html", {{"setup_required", setup_required},
                                                       {"can_login", can_login},
                                                       {"company_profile", profile}}),
                   status);
}

web::Response logout(web::Request&) {
  // The session ends on the server too: its cookie, copied or kept, no longer signs anyone in.
  const CurrentUser user = current_user();
  if (user.signed_in()) {
    if (user.session_id) {
      end_session(*user.session_id, web::current_app().config().permanent_session_lifetime);
    } else if (const std::optional<std::string> code = user.code_text()) {
      // A session from before session ids: only the user's next epoch can end it.
      update_users([&](Json& users) {
        auto it = users.find(*code);
        if (it != users.end() && it->is_object() && it->contains("id") && py::str((*it)["id"]) == py::str(*user.id))
          advance_session_epoch(*it);
      });
    }
  }
  // The sign-in page that follows, and its answers, stay in the signed-out account's language.
  end_user_session();
  return redirect_to("login");
}

}  // namespace vx::users
