// The single AI call and its slot.
#include "ai/gateway/provider_call.h"

#include "ai/gateway/provider_clients.h"
#include "ai/gateway/provider_resolution.h"
#include "app/foundation/languages.h"
#include "platform/http/client.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <memory>
#include <mutex>
#include <system_error>

namespace vx::ai {
namespace {

// Sends one prompt to the default AI provider, or to a replacement call held in a process-wide
// slot. Callers copy the slot under the mutex and run the call after the lock is gone; with an
// empty slot the built-in path resolves the settings, picks a client by provider id and joins its
// chunks into one reply. Failures of that exchange arrive as text chunks and become replies with
// confidence 0. The helpers at the end turn an exception caught elsewhere into a translated error
// body and an HTTP status.
std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const ProviderCall>& slot() {
  // Null stands for the built-in call. Read or change it with slot_mutex() held.
  static std::shared_ptr<const ProviderCall> s;
  return s;
}

// Null and absent both give "", while a number or other value gives its text form, so callers need
// not check the type.
std::string member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

bool is_azure(const std::string& id) { return id == "azure" || id == "azure_openai"; }

}  // namespace

Json ProviderReply::to_json() const {
  Json out{{"text", text}, {"confidence", confidence}};
  if (provider) out["provider"] = *provider;
  return out;
}

ProviderReply call_default_provider_with_prompt(const std::string& prompt, const std::optional<std::string>& system_message,
                                                double timeout) {
  std::shared_ptr<const ProviderCall> call;
  {
    std::lock_guard lock(slot_mutex());
    // The copied pointer keeps the call alive if another thread replaces the slot meanwhile, and a
    // slow provider does not hold the mutex.
    call = slot();
  }
  if (call && *call) return (*call)(prompt, system_message, timeout);
  return call_configured_provider(prompt, system_message, timeout);
}

bool provider_available() {
  {
    // The block ends the lock before the settings are read.
    std::lock_guard lock(slot_mutex());
    if (slot() && *slot()) return true;
  }
  const std::optional<ProviderConfig> config = _get_provider_config_and_url();
  return config && !config->entry.empty();
}

ProviderCall replace_provider_call(ProviderCall call) {
  std::lock_guard lock(slot_mutex());
  // Moving out leaves the slot null, so an empty `call` needs no further step to bring back the
  // built-in one.
  std::shared_ptr<const ProviderCall> previous = std::move(slot());
  if (call) slot() = std::make_shared<const ProviderCall>(std::move(call));
  return previous ? *previous : ProviderCall{};
}

ProviderReply call_configured_provider(const std::string& prompt, const std::optional<std::string>& system_message,
                                       double timeout) {
  std::optional<ProviderConfig> config = _get_provider_config_and_url();
  if (!config || config->entry.empty()) return {"AI Error", 0, std::nullopt};
  const std::string api_key = member(config->entry, "api_key");
  const std::string model = member(config->entry, "model");
  std::vector<ChatMessage> messages;
  if (system_message && !system_message->empty()) messages.push_back({"system", *system_message});
  messages.push_back({"user", prompt});

  std::optional<ChunkStream> stream;
  // The Gemini client gets no base_url and so uses its own default address.
  if (config->id == "google") {
    stream.emplace(call_google_gemini(api_key, model, messages, timeout));
  } else if (config->id == "oxaaicloud") {
    stream.emplace(call_ollama_native(api_key, config->base_url, model, messages, timeout));
  } else if (is_azure(config->id)) {
    AzureOptions azure;
    // A blank version keeps the default of AzureOptions.
    if (std::string version = py::strip(member(config->entry, "api_version")); !version.empty()) azure.api_version = version;
    // The page's "azure" resolves by the generic rule to the bare endpoint; its deployment
    // belongs in the address as for azure_openai.
    std::string base = config->base_url;
    const std::string deployment = py::strip(member(config->entry, "deployment"));
    // For azure_openai the resolved base may already hold the path, and the search keeps it from
    // being added twice: endpoint E with deployment "d1" ends as E/openai/deployments/d1 for both
    // ids.
    if (!deployment.empty() && base.find("/openai/deployments/") == std::string::npos && !base.empty())
      base += "/openai/deployments/" + deployment;
    stream.emplace(call_openai_compatible(api_key, base, model, messages, timeout, azure));
  } else {
    stream.emplace(call_openai_compatible(api_key, config->base_url, model, messages, timeout));
  }
  std::string text;
  while (std::optional<std::string> chunk = stream->next()) {
    if (chunk->starts_with("Error:")) return {std::move(*chunk), 0, std::nullopt};
    text += *chunk;
  }
  // 85 is a fixed value, not a measure: a stream that ends without text also gets it, with an
  // empty text.
  return {std::move(text), 85, config->id};
}

bool _is_timeout_exception(std::string_view text) {
  const std::string lowered = py::lower(py::strip(text));
  return lowered.find("timeout") != std::string::npos || lowered.find("timed out") != std::string::npos;
}

bool _is_timeout_exception(std::exception_ptr exc) {
  if (!exc) return false;
  // Rethrowing is the way to learn the type behind an exception_ptr. system_error must be caught
  // before its base std::exception, or its code would never be looked at; when the code is another
  // one, the message text decides.
  try {
    std::rethrow_exception(exc);
  } catch (const http::TimeoutError&) {
    return true;
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::timed_out) return true;
    return _is_timeout_exception(std::string_view(e.what()));
  } catch (const std::exception& e) {
    return _is_timeout_exception(std::string_view(e.what()));
  } catch (...) {
    return false;
  }
}

std::pair<Json, int> _ai_chat_provider_error(const Json& stage, std::exception_ptr exc) {
  const foundation::Translator t = foundation::get_translator();
  // Worked out once, so that the wording and the status agree.
  const bool timeout = _is_timeout_exception(exc);
  std::string text = py::str(t(timeout ? "chart_wizard.ai_provider_timeout" : "chart_wizard.ai_provider_error"));
  text = vx::text::replace_all(std::move(text), "{stage}", py::str(stage));
  return {Json{{"error", text}}, timeout ? 504 : 502};
}

}  // namespace vx::ai
