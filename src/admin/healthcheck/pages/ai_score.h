// The AI readiness score: how ready the assistant is to answer, from the default provider's
// settings (0.18) and, when there is one, the pass rate of the newest "full_ai" health-check
// report (0.82); a level, labels and up to five reasons, all in the given language. No key or
// secret enters the profile.
#pragma once

#include "app/foundation/translator.h"
#include "platform/json/json.h"

#include <optional>
#include <string>
#include <utility>

namespace vx::admin {

// (model score, tier) of a provider's model text.
std::pair<int, std::string> _model_component(const std::string& provider, const std::string& model_text);
std::string _level_key(int score);

// The profile from the AI settings and the newest "full_ai" report summary (nullopt: none).
vx::json::Json build_ai_score_profile(const vx::json::Json& settings, const std::optional<vx::json::Json>& full_ai_summary,
                                      const foundation::Translator& tr);

// The same from the stored settings, the reports folder and the session's language.
vx::json::Json _build_admin_ai_score_profile();

}  // namespace vx::admin
