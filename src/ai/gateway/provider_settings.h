// The language-model provider settings, ai_settings.json of the configuration store, as the
// areas that only need to know where data would go read them: the file as stored, and whether
// a provider sends data to a hosted service. The settings page and the provider calls build on
// this file's owner, the AI gateway.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::ai {

using vx::json::Json;

inline constexpr const char* kAiSettingsFile = "ai_settings.json";

// The file as stored (the defaults copy, else an empty object); nothing is decrypted.
Json load_ai_settings();

// A hosted provider: "google" always; any other non-empty name exactly when it is a key of the
// settings' `providers` section. A name found only among the local providers, or nowhere, is
// not online.
bool is_online_provider(const std::string& name, const Json& settings);

// The settings' `default_provider` in text form, trimmed ("" when unset).
std::string default_provider(const Json& settings);

}  // namespace vx::ai
