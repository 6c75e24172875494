// The one AI call of the system: a prompt (with an optional system message) to the default
// provider of ai_settings.json, the streamed answer joined into a ProviderReply. A failed
// exchange is a reply, never an exception; with no usable provider the reply is "AI Error" and
// no request is made.
//
// The call goes through a replaceable slot, so that the health-check suites can put a scripted
// provider in its place for a while (ScopedProviderCall) without touching the settings.
#pragma once

#include "platform/json/json.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vx::ai {

using vx::json::Json;

struct ProviderReply {
  std::string text;
  int confidence = 0;
  std::optional<std::string> provider;  // only in the answer form

  // {"text", "confidence"[, "provider"]}
  Json to_json() const;
};

inline constexpr double kDefaultAiTimeout = 120;

using ProviderCall =
    std::function<ProviderReply(const std::string& prompt, const std::optional<std::string>& system_message, double timeout)>;

// Through the slot (the built-in call below unless replaced).
ProviderReply call_default_provider_with_prompt(const std::string& prompt,
                                                const std::optional<std::string>& system_message = std::nullopt,
                                                double timeout = kDefaultAiTimeout);

// The built-in call: resolve, send through the provider's client, join the chunks; the first
// chunk beginning "Error:" is the reply (confidence 0), the text before it dropped.
ProviderReply call_configured_provider(const std::string& prompt, const std::optional<std::string>& system_message,
                                       double timeout);

// Whether a call could reach a provider: a call in the slot, or a usable default provider in the
// settings (named, with an entry that is enabled). Nothing is sent.
bool provider_available();

// Puts `call` into the slot (an empty one restores the built-in call) and returns what it held.
ProviderCall replace_provider_call(ProviderCall call);

class ScopedProviderCall {
 public:
  explicit ScopedProviderCall(ProviderCall call) : previous_(replace_provider_call(std::move(call))) {}
  ~ScopedProviderCall() { replace_provider_call(std::move(previous_)); }
  ScopedProviderCall(const ScopedProviderCall&) = delete;
  ScopedProviderCall& operator=(const ScopedProviderCall&) = delete;

 private:
  ProviderCall previous_;
};

// A time-out failure (of the HTTP client or the system), or a text holding "timeout" or
// "timed out" in any case.
bool _is_timeout_exception(std::exception_ptr exc);
bool _is_timeout_exception(std::string_view text);

// {"error": chart_wizard.ai_provider_timeout} with 504 for a time-out, else
// {"error": chart_wizard.ai_provider_error} with 502, "{stage}" replaced by the stage's text;
// in the current request's language.
std::pair<Json, int> _ai_chat_provider_error(const Json& stage, std::exception_ptr exc);

}  // namespace vx::ai
