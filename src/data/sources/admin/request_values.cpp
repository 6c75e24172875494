// Reading posted fields and URL parts.
#include "data/sources/admin/request_values.h"

#include "app/common/request_helpers.h"
#include "platform/py/str.h"

namespace vx::sources::admin {

Json posted_fields(const web::Request& request) {
  Json out = Json::object();
  for (const auto& [key, value] : request.form())
    if (!out.contains(key)) out[key] = value;
  return out;
}

std::string view_arg(const web::Request& request, const char* name) {
  auto it = request.view_args.find(name);
  if (it == request.view_args.end()) return {};
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

std::string t(std::string_view key) { return common::tr(key); }

const Json* find_record(const Json& registry, const std::string& provider, const std::string& connection_id) {
  if (!registry.is_object()) return nullptr;
  auto entry = registry.find(provider);
  if (entry == registry.end() || !entry->is_object()) return nullptr;
  auto list = entry->find("connections");
  if (list == entry->end() || !list->is_array()) return nullptr;
  for (const Json& record : *list)
    if (record.is_object() && record.contains("id") && record["id"].is_string() &&
        record["id"].get_ref<const std::string&>() == connection_id)
      return &record;
  return nullptr;
}

}  // namespace vx::sources::admin
