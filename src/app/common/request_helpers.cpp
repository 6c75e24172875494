// Shared helpers of the handlers.
#include "app/common/request_helpers.h"

#include "app/foundation/languages.h"
#include "platform/web/context.h"

namespace vx::common {

std::string tr(std::string_view key) {
  Json value = foundation::get_translator()(key);
  return value.is_string() ? value.get<std::string>() : value.dump();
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

}  // namespace vx::common
