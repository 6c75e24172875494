// ai_settings.json through the configuration store.
#include "ai/gateway/provider_settings.h"

#include "app/foundation/config_store.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

namespace vx::ai {

// Reads the stored provider settings and answers from a copy the caller already loaded, so one
// load can serve several questions and settings of the wrong shape give a plain answer.
Json load_ai_settings() { return foundation::load_config_json(kAiSettingsFile, Json::object()); }

bool is_online_provider(const std::string& name, const Json& settings) {
  if (name.empty()) return false;
  if (name == "google") return true;
  if (!settings.is_object()) return false;
  auto providers = settings.find("providers");
  return providers != settings.end() && providers->is_object() && providers->contains(name);
}

std::string default_provider(const Json& settings) {
  if (!settings.is_object()) return "";
  auto value = settings.find("default_provider");
  // Null is caught here because py::str would otherwise turn it into a non-empty text that callers
  // take for a name.
  if (value == settings.end() || value->is_null()) return "";
  return py::strip(py::str(*value));
}

}  // namespace vx::ai
