// Provider resolution over ai_settings.json, read anew on every call.
#include "ai/gateway/provider_resolution.h"

#include "ai/gateway/provider_settings.h"
#include "app/foundation/stored_secrets.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::ai {
namespace {


// The member's text form; "" when it is absent, null or empty.
std::string member_text(const Json& entry, const char* key) {
  auto it = entry.find(key);
  // False, 0 and empty containers count as absent as well; a port stored as the number 8080 gives
  // "8080".
  if (it == entry.end() || !py::truthy(*it)) return "";
  return py::str(*it);
}

// The pointer leads into `settings` and is valid as long as that object lives unchanged. A section
// that is missing or not an object gives nullptr.
const Json* section_entry(const Json& settings, const char* section, const std::string& name) {
  auto s = settings.find(section);
  if (s == settings.end() || !s->is_object()) return nullptr;
  auto e = s->find(name);
  return e == s->end() ? nullptr : &*e;
}

// Accepts a domain in three forms: "d", "d/api/" and "d/api/proxy.php" all give "d/api/proxy.php".
// Without a domain the relay from the environment is used.
std::string relay_base(const Json& entry) {
  std::string domain = py::rstrip(py::strip(member_text(entry, "domain")), "/");
  if (domain.empty()) return default_relay_url();
  if (domain.ends_with("proxy.php")) return domain;
  if (domain.ends_with("/api")) return domain + "/proxy.php";
  return domain + "/api/proxy.php";
}

std::string azure_base(const Json& entry) {
  std::string endpoint = py::rstrip(member_text(entry, "endpoint"), "/");
  std::string deployment = py::strip(member_text(entry, "deployment"));
  // Both parts are needed for the deployment path; otherwise the endpoint is returned alone,
  // possibly empty.
  if (!endpoint.empty() && !deployment.empty()) return endpoint + "/openai/deployments/" + deployment;
  return endpoint;
}

std::string local_base(const Json& entry) {
  std::string host = py::strip(member_text(entry, "host"));
  std::string port = py::strip(member_text(entry, "port"));
  // Host and port fall back separately, so an entry with just a host still gets port 1234.
  if (host.empty()) host = "localhost";
  if (port.empty()) port = "1234";
  return "http://" + host + ":" + port + "/v1";
}

std::string generic_base(const Json& entry) {
  // The order is the precedence: the first member that is not blank wins.
  for (const char* key : {"base_url", "domain", "endpoint"}) {
    std::string value = py::strip(member_text(entry, key));
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace

std::string default_relay_url() { return os::getenv("VEXORANT_AI_RELAY_URL").value_or(""); }

// Gives nullopt, not an error, for unusable settings, an unknown name or an entry that is not
// enabled. An empty name means the default provider, just as none does.
std::optional<ProviderConfig> resolve_provider(const Json& settings, const std::optional<std::string>& provider_name) {
  if (!settings.is_object()) return std::nullopt;
  std::string name = provider_name.value_or("");
  if (name.empty()) {
    auto d = settings.find("default_provider");
    if (d == settings.end() || !py::truthy(*d)) return std::nullopt;
    name = py::str(*d);
  }
  const Json* entry = section_entry(settings, "providers", name);
  // A name present in both sections takes its entry from "providers".
  if (!entry) entry = section_entry(settings, "local_providers", name);
  if (!entry || !py::truthy(*entry) || !entry->is_object()) return std::nullopt;
  auto enabled = entry->find("enabled");
  if (enabled == entry->end() || !py::truthy(*enabled)) return std::nullopt;

  std::string base;
  // Known names are tested before the local section, so a local entry called "openai" still gets
  // kOpenAiBase. Names such as "azure" reach the generic rule at the end.
  if (name == "oxaaicloud") base = relay_base(*entry);
  else if (name == "openai") base = kOpenAiBase;
  else if (name == "glm") base = kGlmBase;
  else if (name == "anthropic") base = kAnthropicBase;
  else if (name == "azure_openai") base = azure_base(*entry);
  else if (name == "openrouter") base = kOpenRouterBase;
  else if (section_entry(settings, "local_providers", name)) base = local_base(*entry);
  else base = generic_base(*entry);

  // The entry is copied, so the decrypted key below goes into the result and not into the caller's
  // settings.
  ProviderConfig out{*entry, py::rstrip(base, "/"), name};
  if (auto key = out.entry.find("api_key"); key != out.entry.end()) {
    if (key->is_string()) *key = foundation::decrypt_text(key->get<std::string>());
    else if (key->is_null()) *key = "";
  }
  return out;
}

std::optional<ProviderConfig> _get_provider_config_and_url(const std::optional<std::string>& provider_name) {
  return resolve_provider(load_ai_settings(), provider_name);
}

// Strings are judged by their word and not by being non-empty: " Yes " is true, while "false", "0"
// and "2" are false. Numbers and other types follow the ordinary truth rule.
bool _truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const std::string v = py::lower(py::strip(value.get<std::string>()));
    return v == "1" || v == "true" || v == "yes" || v == "on";
  }
  return py::truthy(value);
}

}  // namespace vx::ai
