// The health-check administration routes.
#include "admin/healthcheck/pages/routes.h"

#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/pages/ai_score.h"
#include "admin/healthcheck/service/catalogue.h"
#include "admin/healthcheck/service/job_runner.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "data/store/maintenance.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/files.h"
#include "platform/web/templates.h"

namespace vx::admin {

using vx::json::Json;

namespace {

// str(value or ""): absent, null, false, 0 and empty give the empty text.
std::string text_of(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return "";
  const Json& v = body[key];
  return vx::py::truthy(v) ? vx::py::str(v) : "";
}

std::string session_lang() {
  const std::optional<std::string> lang = users::session_language();
  return lang && !lang->empty() ? *lang : "tr";
}

bool in_user_view() { return users::current_user().view_as_user; }

struct Target {
  std::optional<Json> target;
  std::string error;
};

Target fixture_target() {
  try {
    return {resolve_health_check_fixture_target(local_fixture_store()), ""};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// The checks both actions share, after the session's: the typed user code and password against
// the signed-in administrator's stored record. nullopt when they pass.
std::optional<web::Response> reauthenticate(const Json& body) {
  const std::string user_code = vx::py::strip(text_of(body, "user_code"));
  const std::string password = text_of(body, "password");
  const Json session_code = users::current_user().code.value_or(Json(nullptr));
  const std::string signed_in_code = vx::py::strip(vx::py::truthy(session_code) ? vx::py::str(session_code) : "");
  if (user_code.empty() || password.empty())
    return common::answer(false, common::tr("admin_health_checks.missing_fields"), 400);
  if (user_code != signed_in_code) return common::answer(false, common::tr("admin_health_checks.reauth_user_mismatch"), 403);
  const Json users = users::load_users();
  const Json* record = users.is_object() && users.contains(signed_in_code) ? &users[signed_in_code] : nullptr;
  if (!record || !record->is_object() || record->value("role", Json(nullptr)) != Json("admin"))
    return common::answer(false, common::tr("common.unauthorized_access"), 403);
  const users::ThrottledCheck check = users::throttled_password_check(
      signed_in_code, users::session_origin(), [&] { return users::verify_user_password(*record, Json(password)); });
  if (check.held_back) return common::answer(false, users::throttled_text(check.verdict), 429);
  if (!check.passed) return common::answer(false, common::tr("admin_health_checks.reauth_failed"), 403);
  return std::nullopt;
}

// The body as a JSON object when it is sent as JSON; anything else (a form, text/plain, a body
// that does not parse or is no object) counts as an empty one.
Json body_of(web::Request& request) {
  const Json& body = request.get_json(false, true);
  return body.is_object() ? body : Json::object();
}

web::Response admin_health_checks(web::Request&) {
  if (in_user_view()) return common::redirect_to("dashboard");
  const Target t = fixture_target();
  const std::optional<std::string> code = users::current_user().code_text();
  return web::html(web::render_template(
      "admin_health_checks.html",
      Json{{"current_user_code", code.value_or("")},
           {"recent_reports", list_reports()},
           {"health_check_target", t.target ? *t.target : Json(nullptr)},
           {"health_check_target_error", t.error},
           {"ai_score_profile", _build_admin_ai_score_profile()}}));
}

web::Response admin_health_check_report(web::Request& request) {
  if (in_user_view()) return common::redirect_to("dashboard");
  web::SendFileOptions options;
  options.max_age = 0;
  return web::send_from_directory(_reports_dir(), vx::py::str(request.view_args["filename"]), options);
}

std::string task_description(const std::string& test_type) {
  const std::string suite = test_type == "browser_smoke" || test_type == "resilience" ? test_type : "full_ai";
  return vx::text::replace_all(common::tr("admin_health_checks.task_running"), "{label}",
                               common::tr("admin_health_checks.task_label_" + suite));
}

web::Response run_admin_health_checks(web::Request& request) {
  if (in_user_view()) return common::answer(false, common::tr("common.unauthorized_access"), 403);
  const Json body = body_of(request);
  HealthCheckJob job;
  job.strict = !body.contains("strict") || vx::py::truthy(body["strict"]);
  job.cases = vx::py::strip(text_of(body, "cases"));
  const std::string type = text_of(body, "test_type");
  job.test_type = vx::py::lower(vx::py::strip(type.empty() ? std::string("full_ai") : type));
  job.lang = session_lang();
  if (auto refusal = reauthenticate(body)) return std::move(*refusal);

  const Target t = fixture_target();
  if (!t.target) {
    std::string message = common::tr("admin_health_checks.fixture_unavailable");
    for (auto at = message.find("{error}"); at != std::string::npos; at = message.find("{error}", at + t.error.size()))
      message.replace(at, 7, t.error);
    return common::answer(false, message, 500);
  }
  auto id_text = [&](const char* key) {
    const Json& v = (*t.target).contains(key) ? (*t.target)[key] : Json(nullptr);
    return vx::py::strip(vx::py::truthy(v) ? vx::py::str(v) : "");
  };
  job.subject_id = id_text("subject_id");
  job.etl_id = id_text("etl_id");
  job.task_id = tasks::create_task("health_check", task_description(job.test_type), 100);
  tasks::update_task_progress(job.task_id, 5, common::tr("admin_health_checks.task_security_passed"));
  // A background task like the others, so that a kill or a stop while it runs is told after the
  // restart.
  tasks::run_in_background(job.task_id, [job] {
    try {
      run_health_check_job(job);
    } catch (...) {
      log::root_logger().error("[HealthCheck] task_id=" + job.task_id + " " +
                               foundation::failure_trace(std::current_exception()));
    }
  });
  Json answer = {{"success", true}, {"task_id", job.task_id}, {"message", common::tr("admin_health_checks.started")}};
  return web::jsonify(answer);
}

web::Response admin_health_checks_ai_score(web::Request&) {
  if (in_user_view()) return web::jsonify(Json{{"success", false}, {"message", "forbidden"}}, 403);
  return web::jsonify(Json{{"success", true}, {"profile", _build_admin_ai_score_profile()}});
}

std::int64_t bytes_of(std::int64_t v) { return v > 0 ? v : 0; }

web::Response run_admin_db_maintenance(web::Request& request) {
  if (in_user_view()) return common::answer(false, common::tr("common.unauthorized_access"), 403);
  const Json body = body_of(request);
  if (auto refusal = reauthenticate(body)) return std::move(*refusal);
  const std::string lang = session_lang();
  const auto tr = foundation::get_translator(lang);
  const std::string task_id =
      tasks::create_task("db_maintenance", vx::py::str(tr("admin_health_checks.db_maintenance_task_label")), 100);
  tasks::update_task_progress(task_id, 3, vx::py::str(tr("admin_health_checks.db_maintenance_starting")));
  tasks::run_in_background(task_id, [task_id, lang] { _run_db_maintenance_job(task_id, lang); });
  return web::jsonify(Json{{"success", true},
                           {"task_id", task_id},
                           {"message", vx::py::str(tr("admin_health_checks.db_maintenance_started"))}});
}

}  // namespace

void _run_db_maintenance_job(const std::string& task_id, const std::string& lang) {
  const auto tr = foundation::get_translator(lang);
  auto& logger = log::root_logger();
  try {
    logger.info("[DBMaintenance] task_id=" + task_id + " started");
    tasks::update_task_status(task_id, "running");
    tasks::update_task_progress(task_id, 5, vx::py::str(tr("admin_health_checks.db_maintenance_starting")));
    const store::MaintenanceReport report = store::run_database_maintenance([&](int progress, const std::string& message) {
      logger.info("[DBMaintenance] task_id=" + task_id + " progress=" + std::to_string(progress) + " message=" + message);
      tasks::update_task_progress(task_id, progress, message);
    });
    const std::int64_t db_before = bytes_of(report.before.db_size_bytes), wal_before = bytes_of(report.before.wal_size_bytes);
    const std::int64_t db_after = bytes_of(report.after.db_size_bytes), wal_after = bytes_of(report.after.wal_size_bytes);
    const std::int64_t reclaimed = std::max<std::int64_t>(0, (db_before + wal_before) - (db_after + wal_after));
    std::string message = vx::py::str(tr("admin_health_checks.db_maintenance_completed"));
    if (reclaimed > 0) {
      message = vx::py::str(tr("admin_health_checks.db_maintenance_completed_reclaimed"));
      const std::string amount = vx::text::group_thousands(reclaimed);
      for (auto at = message.find("{bytes}"); at != std::string::npos; at = message.find("{bytes}", at + amount.size()))
        message.replace(at, 7, amount);
    }
    auto sizes = [](const store::StoreFileStats& s) {
      return Json{{"db_path", s.db_path}, {"wal_path", s.wal_path}, {"db_size_bytes", s.db_size_bytes},
                  {"wal_size_bytes", s.wal_size_bytes}};
    };
    // The final message before the status: a reader that sees the task completed sees its message.
    tasks::update_task_progress(task_id, 100, message);
    tasks::update_task_status(task_id, "completed", std::nullopt,
                              Json{{"task_type", "db_maintenance"},
                                   {"before", sizes(report.before)},
                                   {"after", sizes(report.after)},
                                   {"reclaimed_bytes", reclaimed},
                                   {"output_tail", report.steps},
                                   {"message", message}});
    logger.info("[DBMaintenance] task_id=" + task_id + " completed reclaimed_bytes=" + std::to_string(reclaimed) +
                " before_db=" + std::to_string(db_before) + " before_wal=" + std::to_string(wal_before) +
                " after_db=" + std::to_string(db_after) + " after_wal=" + std::to_string(wal_after));
  } catch (...) {
    const auto failure = std::current_exception();
    const std::string text = foundation::failure_message(failure, "Unknown error");
    const std::string trace = foundation::failure_trace(failure);
    logger.error("[DBMaintenance] task_id=" + task_id + " failed: " + text + "\n" + trace);
    tasks::update_task_status(task_id, "failed", text + "\n" + trace);
  }
}

void register_health_check_routes(const users::ProvideHandler& provide) {
  const users::Access page = users::admin_page();
  const users::Access report = users::admin_page([] { return common::redirect_to("dashboard"); });
  const users::Access api = users::admin_api(users::json_refusal_key("common.api_sign_in_required", 401),
                                             users::json_refusal_key("common.unauthorized_access", 403));
  provide("admin_health_checks", page, admin_health_checks);
  provide("admin_health_check_report", report, admin_health_check_report);
  provide("run_admin_health_checks", api, run_admin_health_checks);
  provide("run_admin_db_maintenance", api, run_admin_db_maintenance);
  provide("admin_health_checks_ai_score",
          users::admin_api([] { return web::jsonify(Json{{"success", false}, {"message", "unauthorized"}}, 401); },
                           [] { return web::jsonify(Json{{"success", false}, {"message", "forbidden"}}, 403); }),
          admin_health_checks_ai_score);
}

}  // namespace vx::admin
