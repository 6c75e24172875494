// User administration. Every action is one load-change-save of the store under its lock, so
// administrators acting at the same moment never undo each other's changes.
#include "app/users/user_admin.h"

#include "app/common/request_helpers.h"
#include "app/users/area_loaders.h"
#include "app/users/current_user.h"
#include "app/users/session_registry.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/local_dates.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <functional>
#include <optional>

namespace vx::users {

using common::answer;
using common::field_or_null;
using common::filled;
using common::tr;

namespace {

// With no values given the result is an empty list rather than null, so a record's
// allowed_subjects is a list even when nothing was chosen.
Json string_list(const std::vector<std::string>& values) {
  Json list = Json::array();
  for (const auto& v : values) list.push_back(v);
  return list;
}

// Gives 0 when the record is no object or has no numeric id. Zero therefore means "no id" here,
// and delete_user notes an id only when it is above 0.
std::int64_t id_of(const Json& record) {
  auto it = record.is_object() ? record.find("id") : record.end();
  return record.is_object() && it != record.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

// Records that are no objects or have no numeric id are passed over, and a store without ids gives
// 0. Ids 1, 2 and 7 give 7.
std::int64_t highest_id(const Json& users) {
  std::int64_t highest = 0;
  for (const auto& [code, record] : users.items()) {
    if (!record.is_object()) continue;
    auto it = record.find("id");
    if (it != record.end() && it->is_number()) highest = std::max(highest, it->get<std::int64_t>());
  }
  return highest;
}

// A refusal found inside the store's lock: nothing is saved and the key's text is answered.
struct Refusal {
  std::string_view key;
};

// Turns one store change into an answer. A Refusal thrown by the change leaves update_users before
// anything is saved and is caught here. Callers read values out of their lambda by reference, so a
// change has to set those values after its last throw, and the caller has to use them only with
// status 200.
web::Response change_store(const std::function<void(Json&)>& change, std::string_view success_key) {
  try {
    // False means that the save failed. The 500 keeps callers from noting an id or moving a
    // session on for a change that was not stored.
    if (!update_users(change)) return answer(false, tr("common.save_failed"), 500);
  } catch (const Refusal& refusal) {
    return answer(false, tr(refusal.key));
  }
  return answer(true, tr(success_key));
}

}  // namespace

web::Response user_management(web::Request&) {
  Json users = without_passwords(load_users());
  // The users whose password checks are held back now, from some address or session.
  Json held = Json::array();
  // Asks only for codes that are in the store, so refusals held against made-up codes do not reach
  // the page.
  for (const auto& [code, record] : users.items())
    if (sign_in_throttle().held(code)) held.push_back(code);
  return web::html(web::render_template(
      "user_management.html",
      {{"users", users}, {"subjects", area_loaders().load_subjects()}, {"sign_in_held", std::move(held)}}));
}

web::Response add_user(web::Request& request) {
  const auto& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("customer_display_name")});
  auto code = filled(form, "customer_code");
  auto display_name = filled(form, "customer_display_name");
  auto password = filled(form, "password");
  if (!code || !display_name || !password) return answer(false, tr("user_management.error_missing_fields"));
  // An early answer without the lock that spares the slow hashing. It decides nothing for good:
  // another request may add the same code meanwhile, so the change checks again.
  if (load_users().contains(*code)) return answer(false, tr("user_management.error_user_exists"));

  // Hashing is slow: done before the store's lock is taken.
  Json record = {{"id", 0},
                 {"customer_name", *code},
                 {"display_name", *display_name},
                 {"email", field_or_null(form, "email")},
                 {"password", hash_user_password(*password)},
                 {"role", form.contains("role") ? Json(form.get("role")) : Json("user")},
                 {"allowed_subjects", string_list(form.get_all("allowed_subjects"))},
                 {"created_at", local_now_iso()},
                 {"last_password_change", local_today()}};
  // Stays 0 until the change has passed its duplicate check, which is how the line after the save
  // tells a new id from a refusal.
  std::int64_t id = 0;
  web::Response r = change_store(
      [&](Json& users) {
        if (users.contains(*code)) throw Refusal{"user_management.error_user_exists"};
        // Never the id of a deleted user: an old cookie must not come back with new rights.
        id = std::max(highest_id(users), last_user_id()) + 1;
        // Replaces the 0 the record was built with. With 5 as the highest id in the store and 7 as
        // the highest ever given, the new user gets 8.
        record["id"] = id;
        users[*code] = record;
      },
      "user_management.success_add");
  // Noted only after a successful save, so a failed one uses up no id.
  if (id > 0 && r.status == 200) note_user_id(id);
  return r;
}

web::Response update_user(web::Request& request) {
  const auto& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("customer_display_name")});
  auto key = filled(form, "user_key");
  auto display_name = filled(form, "customer_display_name");
  if (!key || !display_name) return answer(false, tr("user_management.error_missing_fields"));
  if (!load_users().contains(*key)) return answer(false, tr("user_management.error_user_not_found"));

  auto password = filled(form, "password");
  // Empty means that no new password was posted; the stored password and the session epoch then
  // stay as they are.
  std::optional<std::string> hash;
  if (password) hash = hash_user_password(*password);
  auto role = filled(form, "role");
  // A browser sends nothing for a group of unticked boxes. With role "user" a missing
  // allowed_subjects therefore means "none" and empties the list; with another role, or none, a
  // missing field keeps the stored list.
  const bool set_subjects = form.contains("allowed_subjects") || form.get_opt("role") == std::optional<std::string>("user");
  const CurrentUser me = current_user();
  std::optional<std::int64_t> my_new_epoch;
  web::Response r = change_store(
      [&](Json& users) {
        // Looked up again under the lock, because the user may have been deleted since the check
        // above.
        auto it = users.find(*key);
        if (it == users.end()) throw Refusal{"user_management.error_user_not_found"};
        Json& record = *it;
        const bool was_admin = record.value("role", Json()) == Json("admin");
        // The count includes this record, so 1 means it is the last administrator. With two, the
        // first demotion passes at 2 and the next is refused at 1, also when both arrive together,
        // since each counts under the lock.
        if (role && *role != "admin" && was_admin && count_admins(users) <= 1)
          throw Refusal{"user_management.error_last_admin"};
        record["display_name"] = *display_name;
        // Written on every update, unlike password and role, so a form has to send the email again
        // for it to stay.
        record["email"] = field_or_null(form, "email");
        if (hash) {
          record["password"] = *hash;
          record["last_password_change"] = local_today();
          // A password set by an administrator ends the user's sessions (a stolen one too); the
          // administrator's own session, when it is theirs, goes on.
          const std::int64_t epoch = advance_session_epoch(record);
          // Code and id must both match: a session from a deleted account whose code was given out
          // again has another id and is not carried on. Ids are compared as texts, so their stored
          // types need not agree.
          if (me.code_text() == *key && me.id && py::str(*me.id) == py::str(record.value("id", Json()))) my_new_epoch = epoch;
        }
        if (role) record["role"] = *role;
        if (set_subjects) record["allowed_subjects"] = string_list(form.get_all("allowed_subjects"));
      },
      "user_management.success_update");
  // Waits for the save: had it failed, the stored epoch would still be the old one, and a session
  // moved on would no longer match it.
  if (my_new_epoch && r.status == 200) set_session_epoch(*my_new_epoch);
  return r;
}

web::Response delete_user(web::Request& request) {
  auto key = filled(common::posted_form(request), "user_key");
  if (!key) return answer(false, tr("user_management.error_missing_fields"));
  std::int64_t deleted_id = 0;
  web::Response r = change_store(
      [&](Json& users) {
        auto it = users.find(*key);
        if (it == users.end()) throw Refusal{"user_management.error_user_not_found"};
        // Refuses every administrator, not just the last. One has to be given another role through
        // update_user first, and that keeps the last administrator in place.
        if (it->is_object() && it->value("role", Json()) == Json("admin"))
          throw Refusal{"user_management.error_admin_delete"};
        // Read before the erase, which makes the iterator invalid.
        deleted_id = id_of(*it);
        users.erase(it);
      },
      "user_management.success_delete");
  // The id stays taken, also when it was the highest one.
  if (deleted_id > 0 && r.status == 200) note_user_id(deleted_id);
  return r;
}

// Touches the throttle alone; the user's record, password and running sessions do not change.
web::Response lift_sign_in_lock(web::Request& request) {
  auto key = filled(common::posted_form(request), "user_key");
  if (!key) return answer(false, tr("user_management.error_missing_fields"));
  if (!load_users().contains(*key)) return answer(false, tr("user_management.error_user_not_found"));
  sign_in_throttle().lift(*key);
  return answer(true, tr("user_management.success_lift_lock"));
}

}  // namespace vx::users
