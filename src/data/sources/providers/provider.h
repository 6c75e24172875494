// The provider contract: every provider key has a connection form and a connection test. A test
// answers a ProviderTestResult and never throws for a failed connection.
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::sources::providers {

using Json = vx::json::Json;

// A ProviderTestResult: {"success", "message"} and, on success, "details"; the dispatcher may
// add "requires_install".
using ProviderTestResult = Json;

// The connection form fragment for `config` (a stored record, or a provider entry) in `lang`.
using FormBuilder = std::function<std::string(const Json& config, std::string_view lang)>;
// The test of the posted form fields `params` (texts; a ticked box "on") in `lang`.
using Tester = std::function<ProviderTestResult(const Json& params, std::string_view lang)>;

struct Provider {
  std::string_view key;
  FormBuilder get_form_html;
  Tester test_connection;
};

// Raised by a client layer whose library cannot be loaded; a test that lets it escape is
// answered by the dispatcher as a driver to install.
class DriverNotInstalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline ProviderTestResult test_failure(std::string message) {
  return Json{{"success", false}, {"message", std::move(message)}};
}

inline ProviderTestResult test_success(std::string message, Json details) {
  return Json{{"success", true}, {"message", std::move(message)}, {"details", std::move(details)}};
}

// The text of a posted field; nullopt when absent or not a text.
inline std::optional<std::string> param(const Json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(std::string(key));
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The posted value as it stands (null when absent), for details that repeat a field.
inline Json param_value(const Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(std::string(key));
  return it == params.end() ? Json(nullptr) : *it;
}

// A posted checkbox counts only as exactly "on".
inline bool box_on(const Json& params, std::string_view key) { return param(params, key) == "on"; }

}  // namespace vx::sources::providers
