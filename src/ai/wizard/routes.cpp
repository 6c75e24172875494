// The wizard request and the task status endpoints. The wizard's own run is not part of this
// build yet: an accepted request registers its task and the run ends it "failed" with a fixed
// text, so the page's poll sees a clear outcome instead of a task that never moves.
#include "ai/wizard/routes.h"

#include "ai/gateway/provider_settings.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "platform/py/errors.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/response.h"

#include <set>
#include <string>

namespace vx::ai {
namespace {

using vx::json::Json;

web::Response unauthorized() { return web::jsonify({{"error", "Unauthorized"}}, 401); }

web::Response error_answer(const std::string& text, int status) { return web::jsonify({{"error", text}}, status); }

std::string translated(const foundation::Translator& t, std::string_view key) { return py::str(t(key)); }

// The text forms of the ids, leaving out those that are blank; kept texts are not trimmed.
std::set<std::string> id_texts(const Json& ids) {
  std::set<std::string> out;
  auto add = [&](const Json& item) {
    std::string text = py::str(item);
    if (!py::strip(text).empty()) out.insert(std::move(text));
  };
  if (!py::truthy(ids)) return out;
  if (ids.is_array())
    for (const Json& item : ids) add(item);
  else
    add(ids);
  return out;
}

Json member_or(const Json& data, const char* key, Json fallback) {
  auto it = data.find(key);
  return it == data.end() ? std::move(fallback) : *it;
}

// Stands in for the wizard's background run until it is built.
void wizard_unavailable_run(const std::string& task_id, const std::string& text) {
  tasks::update_task_status(task_id, "failed", text);
}

web::Response wizard_generate(web::Request& request) {
  std::optional<std::string> task_id;
  try {
    const Json& body = request.get_json();
    Json data = py::truthy(body) ? body : Json::object();
    if (!data.is_object()) throw py::TypeError("the request body is not a JSON object");
    const Json etl_ids = member_or(data, "etl_ids", Json::array());
    const Json method = member_or(data, "method", "existing");
    const std::string lang = users::session_language().value_or("tr");
    const foundation::Translator t = foundation::get_translator(lang);

    if (!py::truthy(etl_ids)) return error_answer("No ETLs selected", 400);

    const Json settings = load_ai_settings();
    const bool online = is_online_provider(default_provider(settings), settings);

    if (method == Json("generate")) {
      const bool approved = _truthy_request_flag(member_or(data, "ai_dataset_approved", false));
      const std::set<std::string> approved_ids = id_texts(member_or(data, "approved_etl_ids", Json::array()));
      const std::set<std::string> selected_ids = id_texts(etl_ids);
      const bool approval_required = _truthy_request_flag(member_or(data, "require_dataset_approval", false)) || online;
      if (approval_required && !approved)
        return error_answer(translated(t, "dashboard_manager.wizard_ai_approval_required"), 400);
      if (approval_required && !selected_ids.empty())
        for (const std::string& id : selected_ids)
          if (!approved_ids.count(id)) return error_answer(translated(t, "dashboard_manager.wizard_ai_approval_invalid"), 400);
    }
    // The run comes with the wizard itself; it will take the datasets, type, method, wish, the
    // session's user and language, the masking flag (always on for a hosted provider) and the
    // per-dataset mask columns.
    task_id = tasks::create_task("dashboard_wizard", "Dashboard Sihirbazı Çalışıyor", 100);
    const std::string unavailable = translated(t, "dashboard_manager.wizard_unavailable");
    tasks::run_in_background(*task_id, [id = *task_id, unavailable] { wizard_unavailable_run(id, unavailable); });
    return web::jsonify({{"success", true}, {"task_id", *task_id}, {"message", "Sihirbaz başlatıldı..."}});
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const std::string text = foundation::failure_message(failure, "Unknown error");
    log::root_logger().error("[Wizard Route Error] " + text + "\n" + foundation::failure_trace(failure));
    // A task registered before the failure would otherwise stay "pending" for ever.
    if (task_id) tasks::update_task_status(*task_id, "failed", text);
    return error_answer(text, 500);
  }
}

web::Response get_task_status_api(web::Request& request) {
  tasks::cleanup_old_tasks();
  const Json& task_id = request.view_args["task_id"];
  const std::optional<Json> record = tasks::get_task_status(py::str(task_id));
  if (!record || record->empty()) return error_answer("Task not found", 404);
  return web::jsonify(*record);
}

web::Response list_active_tasks(web::Request&) { return web::jsonify({{"tasks", tasks::list_active_tasks()}}); }

}  // namespace

bool _truthy_request_flag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const std::string text = py::lower(py::strip(value.get_ref<const std::string&>()));
    return text == "yes" || text == "true" || text == "1" || text == "on";
  }
  return py::truthy(value);
}

void register_wizard_routes(const users::ProvideHandler& provide) {
  const users::Access admin = users::admin_api(unauthorized, unauthorized);
  provide("wizard_generate", admin, wizard_generate);
  provide("get_task_status_api", admin, get_task_status_api);
  provide("list_active_tasks", admin, list_active_tasks);
}

}  // namespace vx::ai
