// The data source administration page.
#include "data/sources/admin/handlers.h"

#include "data/sources/connection_registry.h"
#include "data/sources/providers/db_testers.h"
#include "data/subjects/subject_store.h"
#include "platform/web/context.h"

namespace vx::sources::admin {
namespace {

using Json = vx::json::Json;

// The registry without a single password, for the page.
Json without_passwords(Json config) {
  // A registry that is not an object becomes an empty one, so the template gets an object in each
  // case.
  if (!config.is_object()) return Json::object();
  for (auto& [key, entry] : config.items()) {
    (void)key;
    if (!entry.is_object()) continue;
    // The key is erased at two levels, on the provider's entry itself and on each record of its
    // "connections" list, because an entry can hold either.
    entry.erase("password");
    auto list = entry.find("connections");
    if (list == entry.end() || !list->is_array()) continue;
    for (Json& record : *list)
      if (record.is_object()) record.erase("password");
  }
  return config;
}

}  // namespace

web::Response db_config(web::Request&) {
  // Only the stripped copy gets a name here, so the registry with its passwords is not within
  // reach of the template call below.
  const Json config = without_passwords(load_db_config());
  const Json driver_status = providers::check_drivers();
  const Json data = subjects::load_subjects_data();
  // Missing subject data leaves an empty list, and the page still opens.
  Json subject_list = Json::array();
  if (data.is_object() && data.contains("subjects")) subject_list = data["subjects"];
  return web::html(web::render_template(
      "db_config.html", Json{{"config", config}, {"driver_status", driver_status}, {"subjects", subject_list}}));
}

}  // namespace vx::sources::admin
