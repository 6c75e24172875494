// Password change: answers in the reader's language, the policy's minimum length, the current password
// checked under the password throttle (never from a locked session), the new one hashed and stored
// on the record found by id.
#include "app/users/password_change.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/local_dates.h"
#include "app/users/password_hash.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/whole_number.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

namespace vx::users {

using common::answer;
using common::filled;
using common::tr;

namespace {

struct UserGone {};

}  // namespace

web::Response change_password(web::Request& request) {
  const CurrentUser user = current_user();
  const Json user_id = user.id.value_or(nullptr);

  const auto& form = common::posted_form(request);
  auto old_password = filled(form, "old_password");
  auto new_password = filled(form, "new_password");
  auto confirm_password = filled(form, "confirm_password");
  if (!old_password || !new_password || !confirm_password) return answer(false, tr("password.fill_all_fields"));
  if (*new_password != *confirm_password) return answer(false, tr("password.mismatch"));

  Json profile = load_company_profile();
  Json policy = profile.value("password_policy", Json{{"min_length", 6}});
  std::int64_t min_length = 6;
  if (policy.is_object() && policy.contains("min_length")) min_length = py::int_of(policy["min_length"]);
  if (static_cast<std::int64_t>(py::len_code_points(*new_password)) < min_length)
    return answer(false, text::replace_all(tr("password.too_short"), "{count}", std::to_string(min_length)));

  Json users = load_users();
  const Json* record = find_user_by_id(users, user_id);
  if (!record) return answer(false, tr("password.user_not_found"));
  // The old password is a password check like a sign-in's: counted before it is looked at.
  const std::string account = user.code_text().value_or("id:" + py::str(user_id));
  const ThrottledCheck check =
      throttled_password_check(account, session_origin(), [&] { return verify_user_password(*record, Json(*old_password)); });
  if (check.held_back) return answer(false, throttled_text(check.verdict), 429);
  if (!check.passed) return answer(false, tr("password.old_password_wrong"));

  const std::string hash = [&] {
    const PasswordWorkOwner owner{account};
    return hash_user_password(*new_password);
  }();
  const std::string today = local_today();
  std::int64_t epoch = 0;
  try {
    bool saved = update_users([&](Json& current) {
      Json* target = find_user_by_id(current, user_id);
      if (!target) throw UserGone{};
      (*target)["password"] = hash;
      (*target)["last_password_change"] = today;
      // Every other session of the user ends; this one goes on under the new epoch.
      epoch = advance_session_epoch(*target);
    });
    if (!saved) return answer(false, tr("common.save_failed"), 500);
  } catch (const UserGone&) {
    return answer(false, tr("password.user_not_found"));
  }
  set_session_epoch(epoch);
  clear_password_expired();
  return answer(true, tr("password.changed"));
}

}  // namespace vx::users
