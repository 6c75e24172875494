// The query builder page: the registered connections and the subjects.
#include "data/query_builder/admin/handlers.h"

#include "app/users/current_user.h"
#include "data/sources/connection_registry.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"

namespace vx::query_builder::admin {
namespace {

using Json = vx::json::Json;

std::string text_form(const Json& value) {
  if (value.is_null()) return {};
  return py::str(value);
}

// {id, name, provider} per stored connection, grouped by provider in the registry's order. A
// connection without a name is shown by its provider and server; no password is passed on.
Json connection_list(const Json& registry) {
  Json out = Json::array();
  if (!registry.is_object()) return out;
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    const Json& entry = it.value();
    if (!entry.is_object()) continue;
    auto list = entry.find("connections");
    if (list == entry.end() || !list->is_array()) continue;
    for (const Json& record : *list) {
      if (!record.is_object()) continue;
      Json item = Json::object();
      item["id"] = record.contains("id") ? record["id"] : Json(nullptr);
      const Json name = record.contains("name") ? record["name"] : Json(nullptr);
      item["name"] = py::truthy(name) ? name
                                      : Json(py::upper(it.key()) + " - " + text_form(record.value("server", Json(nullptr))));
      item["provider"] = it.key();
      out.push_back(std::move(item));
    }
  }
  return out;
}

}  // namespace

web::Response index(web::Request&) {
  const Json connections = connection_list(sources::load_db_config());
  const Json subjects = subjects::load_subjects();
  return web::html(web::render_template("query_builder.html", Json{{"connections", connections},
                                                                   {"subjects", subjects},
                                                                   {"lang", users::session_language().value_or("tr")}}));
}

}  // namespace vx::query_builder::admin
