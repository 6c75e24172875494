// Alarm and notification routes.
#include "delivery/alerts/routes.h"
#include "app/common/counts_text.h"
#include "app/common/date_text.h"
#include "app/common/request_helpers.h"

#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "data/subjects/dataset_access.h"
#include "delivery/alarm_email.h"
#include "delivery/alerts/service.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vx::alerts {
namespace {

using server::AlertRoutesDeps;

// Serves the alarms page, the create, edit and delete actions of its form, and the JSON endpoints
// behind the notification list. Handlers take the user's id from the session and compare it with a
// record's `user_id` before they show, change or remove that record. Changes are lambdas handed to
// update_alarms or the update_notifications functions, which load the document, let the lambda
// edit it in place and save it within one call. Page actions answer with a flash and a redirect,
// notification endpoints with JSON. The injected services are checked once at registration and
// then shared by the route lambdas.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// Points into `record`, so the result holds only while that record lives unchanged. nullptr stands
// for an absent key and for a record that is no object; a stored null comes back as a pointer to
// null.
const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

std::string translated(const AlertRoutesDeps& deps, const char* key) { return text_of(deps.get_translator(std::nullopt)(key)); }

web::Response error_json(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }

users::Access signed_in_json() { return users::signed_in_api(users::api_signed_out()); }

Json session_user_id() { return users::current_user().id.value_or(nullptr); }

// A record without `user_id` belongs to nobody. JSON values are compared, not their texts: the
// number 7 and the text "7" are different owners.
bool owned_by(const Json& record, const Json& user_id) {
  const Json* owner = member(record, "user_id");
  return owner && *owner == user_id;
}

// An alarm's threshold as its check reads it, in `marks`; a value the check cannot read as it stands.
std::string threshold_text(const Json& alarm, const text::NumberMarks& marks) {
  const Json* value = member(alarm, "value");
  if (!value || value->is_null()) return std::string();
  // create_alarm stores the form's text, so the threshold is normally a string that has to be
  // parsed. "1500" becomes a whole number and is shown without decimals; "abc" leaves this empty
  // and is shown as stored.
  std::optional<double> threshold;
  if (value->is_number()) threshold = value->get<double>();
  if (value->is_string()) {
    try {
      threshold = py::parse_float(value->get_ref<const std::string&>());
    } catch (const std::exception&) {
    }
  }
  if (threshold && std::isfinite(*threshold)) return delivery::alarm_value_text(*threshold, Json(), marks);
  return text_of(*value);
}

// The notifications list of a pruned document.
Json& notifications_of(Json& doc) { return doc["notifications"]; }


web::Response alarms_page(const AlertRoutesDeps& deps) {
  const Json user_id = session_user_id();
  const Json doc = load_alarms();
  // Copies of the user's records, so the display fields added below never reach the stored
  // document.
  Json user_alarms = Json::array();
  if (const Json* list = member(doc, "alarms"); list && list->is_array())
    for (const Json& a : *list)
      if (owned_by(a, user_id)) user_alarms.push_back(a);

  // Names are looked up among all loaded subjects, while the datasets offered for an alarm further
  // down come from the allowed subjects.
  const Json subjects = deps.load_subjects();
  std::map<std::string, Json> etl_names;  // by the stored id's exact JSON form
  if (subjects.is_array())
    for (const Json& subject : subjects)
      if (const Json* etls = member(subject, "etl"); etls && etls->is_array())
        for (const Json& etl : *etls)
          if (const Json* id = member(etl, "id")) {
            const Json* name = member(etl, "name");
            // The number 5 gives the key 5 and the text "5" a key with its quotes, so an alarm
            // finds its dataset only when both stores hold the id in the same type. A repeated id
            // keeps the last name.
            etl_names[id->dump()] = name ? *name : Json("Unknown ETL");
          }
  // The threshold and the last trigger in the reader's marks, as the bell writes them; the
  // stored texts stay for the edit form.
  const auto t = [&, translate = deps.get_translator(std::nullopt)](std::string_view key) { return text_of(translate(key)); };
  const text::NumberMarks marks = common::number_marks(t);
  for (Json& a : user_alarms) {
    const Json* etl_id = member(a, "etl_id");
    // An alarm without `etl_id` goes straight to end(), so it shares the "Unknown ETL" name with
    // one whose dataset is gone.
    auto found = etl_id ? etl_names.find(etl_id->dump()) : etl_names.end();
    a["etl_name"] = found == etl_names.end() ? Json("Unknown ETL") : found->second;
    a["value_text"] = threshold_text(a, marks);
    // An alarm that has not fired yet gets null here, not an empty text.
    const Json* last = member(a, "last_triggered");
    a["last_triggered_text"] = last && py::truthy(*last) ? Json(common::stamp_text(*last, t)) : Json(nullptr);
  }

  // Only datasets of subjects the user may see are offered.
  Json etls = Json::array();
  const Json allowed = deps.get_allowed_subjects();
  if (allowed.is_array())
    for (const Json& subject : allowed) {
      const Json* list = member(subject, "etl");
      if (!list || !list->is_array()) continue;
      for (const Json& etl : *list) {
        const Json* table = member(etl, "duckdb_table");
        // Without a table there is nothing to query; check_alarms skips such a dataset as well.
        if (!table || !py::truthy(*table)) continue;
        etls.push_back(Json{{"id", etl.value("id", Json(nullptr))},
                            {"name", text_of(subject.value("name", Json(nullptr))) + " - " +
                                         text_of(etl.value("name", Json(nullptr)))}});
      }
    }
  return web::html(web::render_template(
      "user_alarms.html", {{"alarms", user_alarms},
                           {"etls", etls},
                           {"has_mail_address", has_mail_address(user_id)},
                           {"subjects_menu", deps.get_subjects_menu()}}));
}

// Creates an alarm or edits one: a non-empty `alarm_id` selects the edit. All form checks come
// before the store is touched, and each exit leaves one flash message and redirects to the alarms
// page.
web::Response create_alarm(const AlertRoutesDeps& deps, web::Request& request) {
  auto back = [] { return web::redirect(web::url_for("alarms_page")); };
  auto say = [&](const std::string& text, const char* category) {
    web::flash(text, category);
    return back();
  };
  const Json user_id = session_user_id();
  const auto& form = common::posted_form(request);
  // An alarm's texts are names: a longer one is refused as the page refuses a missing one, and
  // nothing is stored.
  if (const std::optional<std::string> refusal =
          common::field_refusal(form, {common::name_field("etl_id"), common::name_field("column"), common::name_field("agg_type"),
                                       common::name_field("operator"), common::name_field("value"),
                                       common::name_field("sort_column")}))
    return say(*refusal, "error");
  try {
    // An absent field becomes null and an empty one stays an empty string; `filled` refuses both.
    auto field = [&](const char* key) -> Json {
      const std::string* v = form.find(key);
      return v ? Json(*v) : Json(nullptr);
    };
    auto filled = [&](const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); };
    const Json alarm_id = field("alarm_id"), etl_id = field("etl_id"), column = field("column"),
               agg_type = field("agg_type"), op = field("operator"), value = field("value"),
               sort_column = field("sort_column");
    // Browsers post a checkbox only when it is ticked, so the field's presence is the answer and
    // its value is ignored.
    const bool send_email = form.find("send_email") != nullptr;
    // Only absent and empty texts are refused, so a threshold of "0" passes.
    for (const Json* required : {&etl_id, &column, &agg_type, &op, &value})
      if (!filled(*required)) return say(translated(deps, "alarms.error_missing"), "error");
    // alarm_query skips a LATEST alarm that has no sort column, so one stored without it would
    // never fire.
    if (agg_type == "LATEST" && !filled(sort_column)) return say(translated(deps, "alarms.error_missing"), "error");
    // A dataset the user may not read now is refused exactly like an unknown one.
    if (subjects::refused_by_rights(nullptr, etl_id) != subjects::SaveRefusal::none)
      return say(translated(deps, "common.unauthorized_access"), "danger");

    // Carries the message key out of the lambda, since update_alarms itself reports only whether
    // the save worked.
    std::string outcome;
    const bool saved = update_alarms([&](Json& doc) {
      // Throwing leaves update_alarms before its save, so a damaged document is not overwritten;
      // the catch below turns the error into a flash message.
      if (!doc.is_object() || !doc.contains("alarms") || !doc["alarms"].is_array())
        throw std::runtime_error("'alarms'");
      Json& alarms = doc["alarms"];
      if (filled(alarm_id)) {
        for (Json& a : alarms) {
          if (!a.is_object() || !a.contains("id")) throw std::runtime_error("'id'");
          if (a["id"] == alarm_id && owned_by(a, user_id)) {
            // An edit keeps `id`, `user_id`, `created_at` and `last_triggered`. An alarm that
            // fired an hour ago therefore stays in its quiet period even with a new threshold.
            a["etl_id"] = etl_id;
            a["column"] = column;
            a["agg_type"] = agg_type;
            a["operator"] = op;
            a["value"] = value;
            a["sort_column"] = sort_column;
            a["send_email"] = send_email;
            outcome = "alarms.success_update";
            return;
          }
        }
        // Reached for an unknown id and for another user's alarm alike, so the answer does not
        // tell them apart. The document is still saved, with no alarm changed.
        outcome = "alarms.error_unauthorized";
        return;
      }
      // `last_triggered` starts as null, so the quiet period does not hold back the first check.
      alarms.push_back(Json{{"id", os::uuid4()},
                            {"user_id", user_id},
                            {"etl_id", etl_id},
                            {"column", column},
                            {"agg_type", agg_type},
                            {"operator", op},
                            {"value", value},
                            {"sort_column", sort_column},
                            {"send_email", send_email},
                            {"created_at", py::isoformat(py::now_local())},
                            {"last_triggered", nullptr}});
      outcome = "alarms.success_create";
    });
    // `outcome` may already name a success here, so the failed save has to be tested before it is
    // used.
    if (!saved) return say(translated(deps, "common.save_failed"), "danger");
    return say(translated(deps, outcome.c_str()), outcome == "alarms.error_unauthorized" ? "error" : "success");
  } catch (const std::exception& e) {
    return say(std::string("Hata: ") + e.what(), "error");
  }
}

// Removes the alarm and then the user's notifications made by it. These are two stores with a save
// each, and success is reported only when both worked. An id that matches nothing removes nothing
// and counts as success.
web::Response delete_alarm(const AlertRoutesDeps& deps, web::Request& request) {
  const Json user_id = session_user_id();
  // Ids come from uuid4 as text, so the path argument is wrapped as a JSON string to compare equal
  // to them.
  const Json alarm_id = Json(text_of(request.view_args["alarm_id"]));
  bool saved = update_alarms([&](Json& doc) {
    if (!doc.is_object() || !doc.contains("alarms") || !doc["alarms"].is_array()) return;
    Json kept = Json::array();
    for (Json& a : doc["alarms"])
      if (!(member(a, "id") && a["id"] == alarm_id && owned_by(a, user_id))) kept.push_back(std::move(a));
    doc["alarms"] = std::move(kept);
  });
  // The call stands to the left of `&& saved` so that it runs even when the alarm save failed; the
  // other way round, short-circuiting would skip it.
  saved = update_notifications([&](Json& doc) {
            Json kept = Json::array();
            for (Json& n : notifications_of(doc))
              if (!(owned_by(n, user_id) && member(n, "alarm_id") && n["alarm_id"] == alarm_id))
                kept.push_back(std::move(n));
            notifications_of(doc) = std::move(kept);
          }) && saved;
  if (saved)
    web::flash(translated(deps, "alarms.success_delete"), "success");
  else
    web::flash(translated(deps, "common.save_failed"), "danger");
  return web::redirect(web::url_for("alarms_page"));
}

bool unread(const Json& n) {
  const Json* read = member(n, "read");
  return !read || !py::truthy(*read);
}

// Its route has no guard, so a signed-out visitor is handled here and gets an empty list, not an
// error.
web::Response get_notifications() {
  if (!users::signed_in()) return web::jsonify(Json{{"notifications", Json::array()}, {"unread_count", 0}});
  const Json user_id = session_user_id();
  // Receives a copy of the pruned document, so the filtering below runs after the update has
  // finished.
  Json doc;
  // Saved pruned on every call; the list is answered whatever that save's outcome.
  update_notifications([&](Json& d) { doc = d; });
  Json mine = Json::array();
  int unread_count = 0;
  for (const Json& n : notifications_of(doc)) {
    if (!owned_by(n, user_id)) continue;
    // Counted before the limit of ten, which is why the next line continues and does not break:
    // with 14 notifications of which 12 are unread, the answer lists 10 and counts 12.
    if (unread(n)) ++unread_count;
    if (mine.size() >= 10) continue;
    mine.push_back(n);
    // Its time in the reader's date form beside the stored stamp.
    if (const Json* made = member(n, "created_at"); made && py::truthy(*made))
      mine.back()["created_at_text"] = common::stamp_text(*made, common::tr);
  }
  return web::jsonify(Json{{"notifications", mine}, {"unread_count", unread_count}});
}

web::Response save_failed(const AlertRoutesDeps& deps) { return error_json(translated(deps, "common.save_failed"), 500); }

web::Response mark_notification_read(const AlertRoutesDeps& deps, web::Request& request) {
  const Json user_id = session_user_id();
  const Json notif_id = Json(text_of(request.view_args["notif_id"]));
  const std::optional<bool> saved = update_notifications_if([&](Json& doc) {
    for (Json& n : notifications_of(doc))
      if (member(n, "id") && n["id"] == notif_id && owned_by(n, user_id)) {
        n["read"] = true;
        return true;
      }
    return false;
  });
  // Tests the optional, not the bool in it: empty means no own notification had this id and
  // nothing was saved (404), false means the save failed (500).
  if (!saved) return error_json(common::tr("alarms.notification_not_found"), 404);
  if (!*saved) return save_failed(deps);
  return web::jsonify(Json{{"success", true}});
}

web::Response mark_all_notifications_read(const AlertRoutesDeps& deps) {
  const Json user_id = session_user_id();
  const bool saved = update_notifications([&](Json& doc) {
    for (Json& n : notifications_of(doc))
      if (owned_by(n, user_id)) n["read"] = true;
  });
  if (!saved) return save_failed(deps);
  return web::jsonify(Json{{"success", true}});
}

web::Response clear_notifications(const AlertRoutesDeps& deps) {
  const Json user_id = session_user_id();
  const bool saved = update_notifications([&](Json& doc) {
    Json kept = Json::array();
    // Other users share this document, so their records are carried over. The alarms keep their
    // `last_triggered`, so clearing the list does not make them fire again sooner.
    for (Json& n : notifications_of(doc))
      if (!owned_by(n, user_id)) kept.push_back(std::move(n));
    notifications_of(doc) = std::move(kept);
  });
  if (!saved) return save_failed(deps);
  return web::jsonify(Json{{"success", true}, {"message", translated(deps, "alarms.clear_history_success")}});
}

}  // namespace

// Registered as a context processor, it uses the read-only count and not update_notifications,
// which would save the file. A signed-out visitor gets 0 without a read of the store.
Json inject_notifications() {
  if (!users::signed_in()) return Json{{"unread_notifications", 0}};
  int count = 0;
  // A damaged store never breaks the page around the badge.
  try {
    count = unread_notifications_of(session_user_id());
  } catch (const std::exception&) {
    count = 0;
  }
  return Json{{"unread_notifications", count}};
}

void register_alert_routes(web::App& app, const AlertRoutesDeps& deps_in) {
  // Checked here so that an empty service fails at startup and not in the middle of a request.
  if (!deps_in.load_subjects || !deps_in.get_subjects_menu || !deps_in.get_translator || !deps_in.get_allowed_subjects)
    throw std::invalid_argument("register_alert_routes: a service is missing");
  // The route lambdas outlive this call and the caller's reference, so each holds a share of one
  // common copy.
  const auto deps = std::make_shared<const AlertRoutesDeps>(deps_in);
  app.route("/alarms", {"GET"}, "alarms_page",
            users::guarded(users::signed_in_page(), [deps](web::Request&) { return alarms_page(*deps); }));
  app.route("/alarms/create", {"POST"}, "create_alarm",
            users::guarded(signed_in_json(), [deps](web::Request& r) { return create_alarm(*deps, r); }));
  app.route("/alarms/delete/<alarm_id>", {"GET"}, "delete_alarm",
            users::guarded(users::signed_in_page(), [deps](web::Request& r) { return delete_alarm(*deps, r); }));
  app.route("/notifications", {"GET"}, "get_notifications", [](web::Request&) { return get_notifications(); });
  app.route("/notifications/read/<notif_id>", {"POST"}, "mark_notification_read",
            users::guarded(signed_in_json(), [deps](web::Request& r) { return mark_notification_read(*deps, r); }));
  app.route("/notifications/read_all", {"POST"}, "mark_all_notifications_read",
            users::guarded(signed_in_json(), [deps](web::Request&) { return mark_all_notifications_read(*deps); }));
  app.route("/notifications/clear", {"POST"}, "clear_notifications",
            users::guarded(signed_in_json(), [deps](web::Request&) { return clear_notifications(*deps); }));
  app.context_processor(inject_notifications);
}

}  // namespace vx::alerts
