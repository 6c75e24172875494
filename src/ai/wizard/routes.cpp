// The wizard request, its dataset previews and the task status endpoints. An accepted request
// registers its task and starts the wizard's run on a thread of its own.
#include "ai/wizard/routes.h"
#include "ai/wizard/preview.h"
#include "ai/wizard/run.h"

#include "ai/gateway/provider_call.h"
#include "ai/gateway/provider_settings.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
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

// Calls the signed-out handler at once and returns its response, which gives admin_api a plain
// function to use as its refusal.
web::Response unauthorized() { return users::api_signed_out()(); }

web::Response error_answer(const std::string& text, int status) { return web::jsonify({{"error", text}}, status); }

std::string translated(const foundation::Translator& t, std::string_view key) { return py::str(t(key)); }

// The text forms of the ids, leaving out those that are blank; kept texts are not trimmed.
std::set<std::string> id_texts(const Json& ids) {
  std::set<std::string> out;
  auto add = [&](const Json& item) {
    std::string text = py::str(item);
    if (!py::strip(text).empty()) out.insert(std::move(text));
  };
  // A null, empty or zero value yields no ids, whereas a single bare id is treated as a list of
  // one: 7 gives {"7"}.
  if (!py::truthy(ids)) return out;
  if (ids.is_array())
    for (const Json& item : ids) add(item);
  else
    add(ids);
  return out;
}

// The fallback applies only to an absent key. A key present with null returns null, so callers
// still have to test the value's type or truth.
Json member_or(const Json& data, const char* key, Json fallback) {
  auto it = data.find(key);
  return it == data.end() ? std::move(fallback) : *it;
}

// Checks run from cheap to costly: body, datasets, provider, approval. Only then is a task
// created, so a refused request leaves nothing in the registry.
web::Response wizard_generate(web::Request& request) {
  // A body that is not JSON, or JSON that is no object, is the client's mistake: 400 with the
  // reason in the session's language.
  const Json* body = nullptr;
  try {
    // A parse error leaves body null, which the next check answers together with the wrong kinds
    // of JSON.
    body = &request.get_json();
  } catch (const std::exception&) {
  }
  // Empty JSON such as null or [] passes here and is read as {}, so it is refused later for having
  // no datasets. A non-empty list such as [1] is refused here.
  if (!body || (py::truthy(*body) && !body->is_object())) return error_answer(common::tr("limits.body_not_object"), 400);
  // Declared outside the try so that the catch block can tell whether a task was already
  // registered.
  std::optional<std::string> task_id;
  try {
    Json data = py::truthy(*body) ? *body : Json::object();
    const Json etl_ids = member_or(data, "etl_ids", Json::array());
    const Json method = member_or(data, "method", "existing");
    const std::string lang = users::session_language().value_or("tr");
    const foundation::Translator t = foundation::get_translator(lang);

    if (!py::truthy(etl_ids)) return error_answer(translated(t, "dashboard_manager.wizard_no_etls"), 400);

    const Json settings = load_ai_settings();
    const bool online = is_online_provider(default_provider(settings), settings);

    // The model writes the charts of "generate" from the datasets' rows: without a provider that
    // could be asked, nothing is read.
    if (method == Json("generate") && !provider_available())
      return error_answer(translated(t, "dashboard_manager.wizard_provider_missing"), 400);

    if (method == Json("generate")) {
      const bool approved = _truthy_request_flag(member_or(data, "ai_dataset_approved", false));
      const std::set<std::string> approved_ids = id_texts(member_or(data, "approved_etl_ids", Json::array()));
      const std::set<std::string> selected_ids = id_texts(etl_ids);
      // An online provider requires approval even if the client did not ask for it; with any other
      // provider the request's flag decides.
      const bool approval_required = _truthy_request_flag(member_or(data, "require_dataset_approval", false)) || online;
      if (approval_required && !approved)
        return error_answer(translated(t, "dashboard_manager.wizard_ai_approval_required"), 400);
      // Each selected dataset must be approved by id, not just the request as a whole. Both sides
      // are text sets, so 7 matches "7"; selecting {7, 9} with only 7 approved is refused.
      if (approval_required && !selected_ids.empty())
        for (const std::string& id : selected_ids)
          if (!approved_ids.count(id)) return error_answer(translated(t, "dashboard_manager.wizard_ai_approval_invalid"), 400);
    }
    // The run works from this copy alone, so whatever it needs from the session or the request has
    // to be put in here before the thread starts.
    wizard::WizardRequest run;
    run.etl_ids = etl_ids;
    run.dashboard_type = member_or(data, "dashboard_type", "optimal");
    run.method = method;
    run.custom_request = member_or(data, "custom_request", "");
    run.user_id = users::current_user().id.value_or(Json());
    run.lang = lang;
    // Masking is forced for an online provider, as in the preview; otherwise the request's flag
    // decides.
    run.mask_identifiers = online || _truthy_request_flag(member_or(data, "mask_identifiers", false));
    const Json mask_columns = member_or(data, "mask_columns_by_etl", Json::object());
    run.mask_columns_by_etl = mask_columns.is_object() ? mask_columns : Json::object();
    task_id = tasks::create_task("dashboard_wizard", "Dashboard Sihirbazı Çalışıyor", 100);
    // Must be set before run is moved into the lambda below, because the run reports its progress
    // and its end under this id.
    run.task_id = *task_id;
    // The lambda owns the request by value, so it outlives this function, which answers with the
    // task id while the run goes on.
    tasks::run_in_background(*task_id, [run = std::move(run)] { wizard::_wizard_generate_bg(run); });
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
  // Old tasks are cleared before the lookup, so a task removed by this very call is already
  // answered with 404.
  tasks::cleanup_old_tasks();
  const Json& task_id = request.view_args["task_id"];
  const std::optional<Json> record = tasks::get_task_status(py::str(task_id));
  // An empty record counts as no task, just like a missing one.
  if (!record || record->empty()) return error_answer(common::tr("dashboard_manager.wizard_task_not_found"), 404);
  return web::jsonify(*record);
}

web::Response list_active_tasks(web::Request&) { return web::jsonify({{"tasks", tasks::list_active_tasks()}}); }

}  // namespace

// Text needs its own rule because ordinary truth would take the non-empty string "false" as true.
// The number 2 is true here, but the text "2" is not.
bool _truthy_request_flag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const std::string text = py::lower(py::strip(value.get_ref<const std::string&>()));
    return text == "yes" || text == "true" || text == "1" || text == "on";
  }
  return py::truthy(value);
}

void register_wizard_routes(const users::ProvideHandler& provide) {
  // Takes separate answers for a visitor who is not signed in and for a user who is not an
  // administrator.
  const users::Access admin = users::admin_api(unauthorized, users::api_not_admin());
  provide("wizard_generate", admin, wizard_generate);
  // The preview reads dataset rows while the request is being answered, so it alone has
  // reading_data around its access. wizard_generate leaves its reading to the run.
  provide("wizard_ai_preview", users::reading_data(admin), wizard::wizard_ai_preview);
  provide("get_task_status_api", admin, get_task_status_api);
  provide("list_active_tasks", admin, list_active_tasks);
}

}  // namespace vx::ai
