// The stored connections: their cards, the connection test (recorded on a stored connection),
// deleting one and marking the provider's default.
#include "data/sources/admin/handlers.h"

#include "app/common/request_helpers.h"
#include "data/sources/admin/connection_cards.h"
#include "data/sources/admin/request_values.h"
#include "data/sources/connection_registry.h"
#include "data/sources/providers/db_testers.h"
#include "platform/py/str.h"

namespace vx::sources::admin {
namespace {

// A field's text as the page shows it; absent and null read as empty.
std::string field_text(const Json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return {};
  return py::str(*it);
}

// The posted form describes the stored connection itself: same server, port, database and
// user. Only then may its stored password stand in for an empty one, and only then does a
// successful test say anything about the stored record.
bool describes(const Json& params, const Json& record) {
  for (const char* key : {"server", "port", "database", "username"})
    if (field_text(params, key) != field_text(record, key)) return false;
  return true;
}

bool empty_password(const Json& params) { return field_text(params, "password").empty(); }

web::Response registry_answer(Json result, const char* success_key,
                              std::initializer_list<std::pair<const char*, const char*>> translations) {
  const std::string message = result.value("message", std::string());
  if (result.value("success", false)) {
    result["message"] = t(success_key);
    return web::jsonify(result);
  }
  if (message == kSaveFailed) return common::answer(false, t("common.save_failed"), 500);
  for (const auto& [stored, key] : translations)
    if (message == stored) result["message"] = t(key);
  return web::jsonify(result);
}

}  // namespace

web::Response get_connection_list(web::Request& request) {
  const std::string provider = view_arg(request, "provider");
  const Json registry = load_db_config();
  std::string html;
  if (registry.is_object() && registry.contains(provider))
    html = connection_cards(provider, registry[provider], py::now_local());
  return web::jsonify(Json{{"connections_html", html}});
}

web::Response test_connection_route(web::Request& request) {
  Json params = posted_fields(request);
  const std::optional<std::string> provider = common::posted_form(request).get_opt("provider");
  const std::string connection_id = common::posted_form(request).get("connection_id");

  bool stored_record_tested = false;
  if (!connection_id.empty() && provider) {
    const Json registry = load_db_config();
    if (const Json* record = find_connection(registry, *provider, connection_id); record && describes(params, *record)) {
      stored_record_tested = true;
      if (empty_password(params) && record->contains("password")) params["password"] = (*record)["password"];
    }
  }

  Json result = providers::test_db_connection(provider, params);
  if (result.value("success", false) && stored_record_tested) {
    const SaveResult recorded = record_successful_test(*provider, connection_id);
    if (!recorded.success && recorded.message == kSaveFailed) return common::answer(false, t("common.save_failed"), 500);
  }
  return web::jsonify(result);
}

web::Response delete_connection_route(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  return registry_answer(delete_connection(form.get("provider"), form.get("connection_id")), "db_config.delete_success",
                         {{kProviderOrConnectionNotFound, "db_config.provider_or_connection_not_found"},
                          {kConnectionNotFound, "db_config.connection_not_found"}});
}

web::Response set_default_connection_route(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  return registry_answer(set_default_connection(form.get("provider"), form.get("connection_id")),
                         "db_config.set_default_success",
                         {{kProviderNotFound, "db_config.provider_not_found"},
                          {kConnectionNotFound, "db_config.connection_not_found"}});
}

}  // namespace vx::sources::admin
