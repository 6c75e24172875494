// The task administration page and its three form actions. Each action is one load-change-save
// of the task store under its lock, with the scheduler kept in step: an enabled task with a
// valid schedule has one job, a disabled or deleted task none.
#include "delivery/jobs/routes.h"

#include "app/common/date_text.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/users/current_user.h"
#include "dashboards/api/dashboard_list.h"
#include "dashboards/api/widget_values.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/subject_store.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "platform/mail/message.h"
#include "platform/py/str.h"
#include "platform/web/context.h"
#include "platform/text/digit_groups.h"
#include "platform/web/templates.h"

#include <chrono>
#include <set>

namespace vx::delivery::jobs {

using common::answer;

namespace {

void print(const std::string& line) { foundation::print_sink()(line); }

// A field posted blank keeps its blank text and only a missing key gives the fallback, so a form
// sent with an empty `type` yields "" and not "etl_refresh".
std::string text_or(const web::MultiDict& form, std::string_view key, std::string fallback) {
  const std::string* v = form.find(key);
  return v ? *v : fallback;
}

// Dataset choices "<subject> - <dataset>" and dashboard choices ("Dashboard" without a name).
Json dataset_choices() {
  Json out = Json::array();
  for (const Json& subject : subjects::load_subjects()) {
    // The key is tested before it is read, because a const object cannot have a missing member
    // added. A subject without a list of datasets simply adds no choices.
    if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
    const std::string subject_name = py::str(subject.value("name", Json(nullptr)));
    for (const Json& etl : subject["etl"]) {
      if (!etl.is_object()) continue;
      out.push_back({{"id", etl.value("id", Json(nullptr))},
                     {"name", subject_name + " - " + py::str(etl.value("name", Json(nullptr)))}});
    }
  }
  return out;
}

// The first dashboards of the store and those the tasks name, in stored order: the form offers
// these at once and finds the others in the full list (/api/dashboards, a page at a time).
Json dashboard_choices(const Json& tasks, std::size_t& total) {
  Json out = Json::array();
  // Counts each object in the store, offered or not. The page compares it with the menu's limit to
  // decide whether to mention the full list.
  total = 0;
  const std::shared_ptr<const Json> dashboards = dashboards::load_dashboards_document();
  if (!dashboards || !dashboards->is_array()) return out;
  // Ids are held as text, so a task that stores 7 and a dashboard that stores "7" still meet.
  std::set<std::string> named;
  for (const Json& task : tasks)
    if (task.is_object() && py::truthy(task.value("dashboard_id", Json(nullptr)))) named.insert(py::str(task["dashboard_id"]));
  for (const Json& d : *dashboards) {
    if (!d.is_object()) continue;
    // The old value of the counter is compared, then raised. With a limit of 3, the dashboards at
    // positions 0, 1 and 2 count as first, and the fourth is offered only when a task names it.
    const bool first = total++ < dashboards::kDashboardMenuLinks;
    // This skips and does not leave the loop: the remaining dashboards must still be counted for
    // `total`.
    if (!first && named.empty()) continue;
    if (!first) {
      const std::optional<std::string> id = dashboards::member_id_text(d, "id");
      if (!id || !named.contains(*id)) continue;
    }
    const Json name = d.value("name", Json(nullptr));
    out.push_back({{"id", d.value("id", Json(nullptr))}, {"name", name.is_null() ? Json("Dashboard") : name}});
  }
  return out;
}

// The list under "tasks", made a list when it is absent.
Json& task_list(Json& data) {
  // The reference handed back points into `data`, so what a caller changes through it is what the
  // store saves. It is valid only as long as the list under "tasks" is not replaced.
  if (!data.is_object()) data = Json::object();
  if (!data.contains("tasks") || !data["tasks"].is_array()) data["tasks"] = Json::array();
  return data["tasks"];
}

web::Response save_failed() { return answer(false, common::tr("common.save_failed"), 500); }

}  // namespace

// Works on a copy of the tasks read outside any change cycle. The `last_run_text` members added
// below serve the template alone and are never written back.
web::Response manage_tasks(web::Request&) {
  Json tasks = tasks_of(load_scheduled_tasks());
  // The last run in the reader's date form; the stored stamp stays as it is.
  for (Json& task : tasks)
    if (task.is_object() && py::truthy(task.value("last_run", Json(nullptr))))
      task["last_run_text"] = common::stamp_text(task["last_run"], common::tr);
  const users::CurrentUser user = users::current_user();
  const Json display_name = user.display_name && !user.display_name->is_null() ? *user.display_name : Json("");
  std::size_t dashboards_total = 0;
  // This call also fills `dashboards_total`, so it has to come before the comparison that follows.
  Json dashboards = dashboard_choices(tasks, dashboards_total);
  // At exactly the limit, all dashboards are already in the menu and the text for the full list
  // stays empty.
  const bool more = dashboards_total > dashboards::kDashboardMenuLinks;
  return web::html(web::render_template(
      "manage_tasks.html",
      {{"tasks", tasks},
       {"etls", dataset_choices()},
       {"dashboards", std::move(dashboards)},
       {"display_name", display_name},
       {"all_dashboards_text", more ? text::with_counts(common::tr("dashboard.all_dashboards"), common::tr("limits.digit_group_mark"),
                                                        {{"count", static_cast<std::int64_t>(dashboards_total)}})
                                    : std::string()}}));
}

// Without a `task_id` this creates a task; with one it replaces the stored task of that id, or
// appends the record under the posted id when no task has it. The form is checked first, then the
// store is changed under its lock, and the scheduler follows only after the save has succeeded.
web::Response save_task(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("name"), common::description_field("intro_text")});
  const auto task_id = common::filled(form, "task_id");
  // The id is kept in two forms: the posted text is compared with the stored ids, the whole number
  // is what gets stored.
  const std::optional<std::int64_t> posted_id = task_id ? common::whole_number_field(form, "task_id") : std::nullopt;
  const std::optional<std::int64_t> interval =
      common::filled(form, "interval_minutes") ? common::whole_number_field(form, "interval_minutes") : std::nullopt;
  const std::string type = text_or(form, "type", "etl_refresh");
  const auto name = common::filled(form, "name");
  const auto etl_id = common::filled(form, "etl_id");
  const auto dashboard_id = common::filled(form, "dashboard_id");
  std::string email = text_or(form, "email", "");
  // A recipient with a line break counts as none.
  if (mail::has_header_break(email)) email.clear();

  if (!name) return answer(false, common::tr("manage_tasks.msg_missing_info"), 400);
  if (type == "etl_refresh" && !etl_id) return answer(false, common::tr("manage_tasks.msg_dataset_required"), 400);
  if (type == "dashboard_report" && !dashboard_id) return answer(false, common::tr("manage_tasks.msg_dashboard_required"), 400);
  // An address cleared above for its line break is refused here for a report, while a dataset
  // refresh is stored with an empty one.
  if (type == "dashboard_report" && email.empty()) return answer(false, common::tr("manage_tasks.msg_email_required"), 400);

  // The record is built anew from the form, so a stored member that is not set here is lost on an
  // edit. Only `enabled` and `last_run` are carried over, further down.
  Json record = Json::object();
  record["id"] = nullptr;  // set under the store's lock
  record["name"] = *name;
  record["type"] = type;
  record["etl_id"] = etl_id.value_or("");
  record["dashboard_id"] = dashboard_id.value_or("");
  record["email"] = email;
  record["intro_text"] = text_or(form, "intro_text", "");
  // Only the posted text "1" switches this on; a missing box or other text means false.
  record["intro_merge_with_next"] = text_or(form, "intro_merge_with_next", "") == "1";
  record["schedule_type"] = common::field_or_null(form, "schedule_type");
  record["time"] = common::field_or_null(form, "time");
  record["interval_minutes"] = interval.value_or(60);
  record["enabled"] = true;
  record["last_run"] = nullptr;
  // The form's language matters only for a report; other task types are stored with "tr" whatever
  // was posted.
  record["lang"] = type == "dashboard_report" ? text_or(form, "lang", "tr") : "tr";

  // A schedule that cannot run is refused before it is stored: the stored task and its job (the
  // earlier schedule's, if any) stay as they were and agree.
  std::optional<std::string> refusal;
  const bool saved = update_scheduled_tasks([&](Json& data) {
    Json& tasks = task_list(data);
    // Points into the task list. It stays valid because nothing is appended while it is set: the
    // append below happens only when it is null.
    Json* stored = nullptr;
    if (!posted_id) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
      // The id is chosen inside the lock, so a second task created in the same second sees the
      // first one in the list and gets the next higher number.
      record["id"] = new_task_id(tasks, now.count());
    } else {
      record["id"] = *posted_id;
      for (Json& task : tasks) {
        if (!task.is_object() || py::str(task.value("id", Json(nullptr))) != *task_id) continue;
        // The switch and the last run are not taken from the form. Without these two lines an edit
        // would turn a disabled task on and forget when it last ran.
        record["enabled"] = task.contains("enabled") ? task["enabled"] : Json(true);
        record["last_run"] = task.contains("last_run") ? task["last_run"] : Json(nullptr);
        // The stored task is only remembered here; it is overwritten after the schedule check, so
        // a refusal leaves it untouched.
        stored = &task;
        break;
      }
    }
    // A disabled task may be stored with a schedule that cannot run, since it gets no job. The
    // same check is made when it is switched on.
    if (record["enabled"] == true && (refusal = schedule_failure(record))) return;
    if (stored)
      *stored = record;
    else
      tasks.push_back(record);
  });
  // Looked at before the save's result, so the reader gets the reason for the refusal and not a
  // message about saving.
  if (refusal) {
    print(*refusal);
    return answer(false, *refusal, 400);
  }
  if (!saved) return save_failed();
  if (record["enabled"] == true) {
    if (auto failure = add_job_to_scheduler(record)) return answer(false, *failure, 400);
  } else if (auto* s = job_scheduler()) {
    // An edited task that is switched off keeps no job.
    s->remove_job(py::str(record["id"]));
  }
  return answer(true, common::tr("manage_tasks.msg_saved"));
}

// Flips the state found in the store and takes no wanted state from the form, so two calls in a
// row end where they began. The new state is sent back for the page to show.
web::Response toggle_task(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  const std::string task_id = text_or(form, "task_id", "");
  bool enabled = false;
  // A copy of the task as changed under the lock. The job is added from it after the cycle has
  // ended, without reading the store again.
  std::optional<Json> to_schedule;
  std::optional<std::string> refusal;
  const bool saved = update_scheduled_tasks([&](Json& data) {
    for (Json& task : task_list(data)) {
      if (!task.is_object() || py::str(task.value("id", Json(nullptr))) != task_id) continue;
      // A task without an `enabled` member counts as on, so its first toggle switches it off.
      const bool was = task.contains("enabled") ? py::truthy(task["enabled"]) : true;
      // A task whose schedule cannot run is not switched on: it would be stored on with no job.
      if (!was && (refusal = schedule_failure(task))) return;
      enabled = !was;
      task["enabled"] = enabled;
      if (enabled) to_schedule = task;
      return;
    }
  });
  if (refusal) {
    print(*refusal);
    return answer(false, *refusal, 400);
  }
  if (!saved) return save_failed();
  if (to_schedule) {
    if (auto failure = add_job_to_scheduler(*to_schedule)) return answer(false, *failure, 400);
  } else if (auto* s = job_scheduler()) {
    // Jobs go by the text form of the task id, which is the text the form posted and the list was
    // compared with.
    s->remove_job(task_id);
  }
  return web::jsonify(Json{{"success", true}, {"enabled", enabled}});
}

// Rebuilds the list without the tasks of this id, so duplicates of the id go together and entries
// that are not objects are kept. An id that is not in the store is answered as deleted too.
web::Response delete_task(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  const std::string task_id = text_or(form, "task_id", "");
  const bool saved = update_scheduled_tasks([&](Json& data) {
    Json kept = Json::array();
    for (const Json& task : task_list(data))
      if (!task.is_object() || py::str(task.value("id", Json(nullptr))) != task_id) kept.push_back(task);
    data["tasks"] = std::move(kept);
  });
  if (!saved) return save_failed();
  // The job goes only after the save, so a failed save leaves both the task and its job in place.
  if (auto* s = job_scheduler()) s->remove_job(task_id);
  return answer(true, common::tr("manage_tasks.msg_deleted"));
}

// The page and the actions refuse in different ways: a signed-out visitor of the page is
// redirected with a message, while the actions, called by script, answer both of their refusals
// with the same 403.
void register_job_routes(const users::ProvideHandler& provide) {
  users::Access page = users::admin_page();
  page.signed_out = [] {
    web::flash(common::tr("common.unauthorized_access"), "danger");
    return common::redirect_to("dashboard");
  };
  provide("manage_tasks", page, manage_tasks);
  const users::Access action =
      users::admin_api(users::json_refusal_key("manage_tasks.msg_unauthorized", 403),
                       users::json_refusal_key("manage_tasks.msg_unauthorized", 403));
  provide("save_task", action, save_task);
  provide("toggle_task", action, toggle_task);
  provide("delete_task", action, delete_task);
}

}  // namespace vx::delivery::jobs
