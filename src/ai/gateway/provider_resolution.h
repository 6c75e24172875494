// Which provider an AI call goes to: the default provider (or a named one) of ai_settings.json
// turned into its settings entry, its base address and its id, and the lenient yes/no reading
// of request flags.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::ai {

using vx::json::Json;

// The OpenAI-compatible bases of the providers with a fixed address.
inline constexpr const char* kOpenAiBase = "https://api.openai.com/v1";
inline constexpr const char* kGlmBase = "https://open.bigmodel.cn/api/paas/v4";
inline constexpr const char* kAnthropicBase = "https://api.anthropic.com/v1";
inline constexpr const char* kOpenRouterBase = "https://openrouter.ai/api/v1";

// The relay's address when its `domain` is empty: the setting VEXORANT_AI_RELAY_URL, used
// unchanged ("" when unset: no relay address is built in).
std::string default_relay_url();

struct ProviderConfig {
  Json entry;            // the stored entry, `api_key` decrypted
  std::string base_url;  // may be empty
  std::string id;
};

// The entry of `provider_name` (without one, of `default_provider`): from `providers`, else
// from `local_providers`; nullopt when there is no name, no entry, an empty entry, or `enabled`
// is not on by ordinary truthiness (the text "false" counts as on). The base address follows
// the rules of the relay, OpenAI, GLM, Anthropic, Azure OpenAI, OpenRouter, the local providers
// (http://host:port/v1) and the generic base_url / domain / endpoint, trailing "/" removed.
std::optional<ProviderConfig> _get_provider_config_and_url(const std::optional<std::string>& provider_name = std::nullopt);

// The same on settings already read (no file access).
std::optional<ProviderConfig> resolve_provider(const Json& settings, const std::optional<std::string>& provider_name);

// A boolean as it is; a text true for "1", "true", "yes", "on" (trimmed, any case); anything
// else by ordinary truthiness.
bool _truthy(const Json& value);

}  // namespace vx::ai
