// Connection listing and binding preflight.
#include "admin/erp_apps/connections.h"

#include "admin/erp_apps/keys.h"
#include "data/sources/connection_registry.h"
#include "platform/json/members.h"
#include "platform/py/str_methods.h"

#include <set>

namespace vx::erp_apps {
namespace {

// Whitespace-only text counts as blank too, so a binding of "  " is handled as unbound and not as
// an unknown connection id.
bool blank(const Json& value) { return is_empty(value) || (value.is_string() && py::strip(value.get<std::string>()).empty()); }

// The callback returns true to end the whole walk, across both loops, and false to go on.
// Providers without a "connections" list and records that are not objects are passed over
// silently.
template <class F>
void each_connection(const Json& registry, F f) {
  if (!registry.is_object()) return;
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    const Json* list = json::member(it.value(), "connections");
    if (!list || !list->is_array()) continue;
    for (const Json& record : *list)
      if (record.is_object() && f(it.key(), record)) return;
  }
}

}  // namespace

Json list_available_connections() {
  Json out = Json::array();
  each_connection(sources::load_db_config(), [&](const std::string& provider, const Json& record) {
    const Json id = json::member_or_null(record, "id");
    Json name = id;
    // The label falls back from "name" to "server" to the id, so it is null only when the record
    // has none of the three.
    if (const Json* n = json::member(record, "name"); n && !is_empty(*n)) name = *n;
    else if (const Json* server = json::member(record, "server"); server && !is_empty(*server)) name = *server;
    out.push_back(Json{{"id", id}, {"provider", provider}, {"name", name}});
    return false;
  });
  return out;
}

Json _find_connection_by_id(const Json& connection_id) {
  Json found = nullptr;
  if (connection_id.is_null()) return found;
  // Comparing text forms lets a stored id 7 match a binding given as "7".
  const std::string wanted = text_form(connection_id);
  each_connection(sources::load_db_config(), [&](const std::string& provider, const Json& record) {
    const Json* id = json::member(record, "id");
    // A record without an id can never match. If two records share an id, the first in registry
    // order wins, because returning true stops the walk.
    if (!id || id->is_null() || text_form(*id) != wanted) return false;
    // Only what a binding key is made of: never the password or the server details.
    Json connection = Json::object();
    connection["id"] = *id;
    connection["name"] = json::member_or_null(record, "name");
    found = Json{{"provider", provider}, {"connection", std::move(connection)}};
    return true;
  });
  return found;
}

Json preflight_package(const Json& package_payload, const Json& connection_bindings) {
  // This is static because the references below may bind to it; it stands in for each argument of
  // the wrong shape.
  static const Json none = Json::object();
  const Json& package = package_payload.is_object() ? package_payload : none;
  const Json* manifest_member = json::member(package, "manifest");
  const Json& manifest = manifest_member && manifest_member->is_object() ? *manifest_member : none;
  const Json* entries = json::member(package, "connections");
  const Json& bindings = connection_bindings.is_object() ? connection_bindings : none;

  std::set<std::string> available;
  for (const Json& c : list_available_connections())
    if (!c["id"].is_null()) available.insert(text_form(c["id"]));

  Json missing = Json::array();
  if (entries && entries->is_array())
    for (const Json& entry : *entries) {
      const Json* key = json::member(entry, "binding_key");
      if (!key || blank(*key)) continue;
      const std::string required = text_form(*key);
      const Json* bound = json::member(bindings, required);
      // Absent and blank bindings are reported alike. A key listed twice in the package is also
      // reported twice.
      if (!bound || blank(*bound)) missing.push_back(required);
    }
  Json invalid = Json::array();
  // Every non-blank value is checked, including those bound to keys the package does not ask for.
  // With connections "1" and "2", the bindings {"main_db": 2, "extra": "9"} report "9".
  for (auto it = bindings.begin(); it != bindings.end(); ++it)
    if (!blank(it.value()) && !available.count(text_form(it.value()))) invalid.push_back(it.value());

  const Json* app_id = json::member(manifest, "app_id");
  Json report = Json::object();
  // This must run before the two lists are moved into the report below. A missing or empty app_id
  // makes "ok" false even when both lists are empty.
  report["ok"] = missing.empty() && invalid.empty() && app_id && !is_empty(*app_id);
  report["app_id"] = app_id ? *app_id : Json(nullptr);
  report["missing_binding_keys"] = std::move(missing);
  report["invalid_connection_ids"] = std::move(invalid);
  report["available_connections"] = list_available_connections();
  return report;
}

}  // namespace vx::erp_apps
