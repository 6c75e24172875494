// The connection form endpoints: an empty form for a new connection, a filled one for editing.
#include "data/sources/admin/handlers.h"

#include "app/common/request_helpers.h"
#include "data/sources/admin/request_values.h"
#include "data/sources/connection_registry.h"
#include "data/sources/providers/db_testers.h"
#include "platform/web/response.h"

namespace vx::sources::admin {
namespace {

// The alert is sent under the same "form_html" key as a real form, so the page can put it where
// the form would go.
std::string invalid_provider_alert() {
  return "<div class=\"alert alert-danger\">" + web::escape_html(common::tr("db_config.form_invalid_provider")) + "</div>";
}

// The default mark of the edit form.
std::string default_checkbox(bool checked) {
  // The markup is appended after the provider's own form by load_connection_route; the form for a
  // new connection goes out without it.
  std::string s = "\n        <div class=\"form-check mb-3\">\n";
  s += "            <input class=\"form-check-input\" type=\"checkbox\" name=\"is_default\" id=\"is_default\" ";
  if (checked) s += "checked";
  s += ">\n";
  s += "            <label class=\"form-check-label\" for=\"is_default\">" +
       web::escape_html(common::tr("db_config.form_default_connection")) + "</label>\n";
  s += "        </div>\n    ";
  return s;
}

}  // namespace

web::Response get_provider_form(web::Request& request) {
  const std::string provider = view_arg(request, "provider");
  const providers::Provider* module = providers::find_provider(provider);
  // An unknown provider ends the request before the registry is read.
  if (!module) return web::jsonify(Json{{"form_html", invalid_provider_alert()}});
  const Json registry = load_db_config();
  // A provider with nothing stored yet gets an empty object, so get_form_html receives an object
  // in that case too. Otherwise it receives the provider's whole entry, not one connection out of
  // it.
  Json provider_config = Json::object();
  if (registry.is_object() && registry.contains(provider)) provider_config = registry[provider];
  return web::jsonify(Json{{"form_html", module->get_form_html(provider_config, providers::session_language())}});
}

web::Response load_connection_route(web::Request& request) {
  const std::string provider = view_arg(request, "provider");
  const std::string connection_id = view_arg(request, "connection_id");
  const Json registry = load_db_config();
  // A registry that is not an object gives end() as well, so one comparison in the next line
  // covers both "no registry" and "no such provider" before entry is dereferenced.
  auto entry = registry.is_object() ? registry.find(provider) : registry.end();
  if (entry == registry.end() || !entry->is_object() || !entry->contains("connections"))
    return web::jsonify(Json{{"error", common::tr("db_config.form_provider_or_connection_not_found")}});
  // The entry exists by now, so a null pointer here means that only the connection is unknown,
  // which has its own message.
  const Json* record = find_connection(registry, provider, connection_id);
  if (!record) return web::jsonify(Json{{"error", common::tr("db_config.form_connection_not_found")}});
  // The stored data is checked before the provider module, so an unknown provider without an entry
  // is reported as not found, not as invalid.
  const providers::Provider* module = providers::find_provider(provider);
  if (!module) return web::jsonify(Json{{"error", common::tr("db_config.form_invalid_provider")}});
  // The mark is set only by a stored boolean true; a missing key or another type leaves the box
  // unticked.
  const bool is_default = record->contains("is_default") && (*record)["is_default"].is_boolean() &&
                          (*record)["is_default"].get<bool>();
  // The edit form in the session's language; its password field stays empty.
  std::string form = module->get_form_html(*record, providers::session_language()) + default_checkbox(is_default);
  // The id and name come back as null when the record lacks them, so the three keys of
  // "connection" are present in each successful reply.
  return web::jsonify(Json{{"form_html", std::move(form)},
                           {"connection", Json{{"id", record->value("id", Json(nullptr))},
                                               {"name", record->value("name", Json(nullptr))},
                                               {"is_default", is_default}}}});
}

}  // namespace vx::sources::admin
