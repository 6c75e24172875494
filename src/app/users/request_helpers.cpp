// Shared helpers of the users handlers.
#include "app/users/request_helpers.h"

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "platform/web/context.h"

namespace vx::users {

std::string tr(std::string_view key) {
  Json value = foundation::get_translator()(key);
  return value.is_string() ? value.get<std::string>() : value.dump();
}

bool signed_in() { return web::current_session().contains("user_id"); }

bool session_is_admin() {
  const Json* role = web::current_session().find("role");
  return role && role->is_string() && role->get_ref<const std::string&>() == "admin";
}

std::optional<std::string> filled(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  if (!value || value->empty()) return std::nullopt;
  return *value;
}

Json field_or_null(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  return value ? Json(*value) : Json(nullptr);
}

web::Response redirect_to(std::string_view endpoint) { return web::redirect(web::url_for(endpoint)); }

web::Response answer(bool success, std::string message, int status) {
  return web::jsonify({{"success", success}, {"message", std::move(message)}}, status);
}

void print_line(const std::string& line) { foundation::print_sink()(line); }

}  // namespace vx::users
