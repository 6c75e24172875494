// Reading posted fields and URL parts.
#include "data/sources/admin/request_values.h"

#include "app/common/request_helpers.h"
#include "platform/py/str.h"

namespace vx::sources::admin {

Json posted_fields(const web::Request& request) {
  Json out = Json::object();
  // The first value of a repeated field wins: a=1&a=2 gives "1".
  for (const auto& [key, value] : common::posted_form(request))
    if (!out.contains(key)) out[key] = value;
  return out;
}

std::string view_arg(const web::Request& request, const char* name) {
  // A name that the matched rule does not have gives empty text, the same as an empty value.
  auto it = request.view_args.find(name);
  if (it == request.view_args.end()) return {};
  return py::str(*it);
}

std::string t(std::string_view key) { return common::tr(key); }

}  // namespace vx::sources::admin
