// The AI readiness score.
#include "admin/healthcheck/pages/ai_score.h"

#include "admin/healthcheck/service/catalogue.h"
#include "ai/gateway/provider_settings.h"
#include "app/foundation/languages.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vx::admin {

using vx::json::Json;

namespace {

const std::map<std::string, std::string>& provider_labels() {
  static const std::map<std::string, std::string> labels = {
      {"openai", "OpenAI"},       {"google", "Google Gemini"},      {"anthropic", "Anthropic"}, {"openrouter", "OpenRouter"},
      {"glm", "GLM"},             {"azure_openai", "Azure OpenAI"}, {"oxaaicloud", "OxaAI Cloud"}, {"ollama", "Ollama"},
      {"lm_studio", "LM Studio"}, {"huggingface", "Hugging Face"},
  };
  return labels;
}

int base_score(const std::string& provider) {
  static const std::map<std::string, int> defaults = {
      {"openai", 62}, {"google", 60}, {"anthropic", 62}, {"openrouter", 57}, {"glm", 58},
      {"azure_openai", 61}, {"oxaaicloud", 55}, {"ollama", 42}, {"lm_studio", 42}, {"huggingface", 40},
  };
  auto it = defaults.find(provider);
  return it == defaults.end() ? 50 : it->second;
}

bool is_set(const Json* v) { return v && vx::py::truthy(*v); }

bool non_blank(const Json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key)) return false;
  const Json& v = entry[key];
  return is_set(&v) && !vx::py::strip(vx::py::str(v)).empty();
}

std::string text_field(const Json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key) || !is_set(&entry[key])) return "";
  return vx::py::strip(vx::py::str(entry[key]));
}

std::int64_t whole(const Json& summary, const char* key) {
  if (!summary.contains(key)) return 0;
  const Json& v = summary[key];
  std::int64_t n = 0;
  if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    n = static_cast<std::int64_t>(v.get<double>());
  } else if (v.is_string()) {
    try {
      n = std::stoll(vx::py::strip(v.get<std::string>()));
    } catch (...) {
      n = 0;
    }
  }
  return std::max<std::int64_t>(0, n);
}

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

std::pair<int, std::string> _model_component(const std::string& provider, const std::string& model_text) {
  static const std::vector<std::tuple<std::vector<std::string>, int, std::string>> tiers = {
      {{"gpt-5", "claude-4", "claude-sonnet-4", "claude-3.7", "claude-3-opus", "gemini-2.5-pro", "o3", "o4", "glm-4.7"}, 70, "frontier"},
      {{"gpt-4.1", "gpt-4o", "claude-3.5-sonnet", "claude-3-sonnet", "gemini-2.5-flash", "gemini-1.5-pro", "qwen-2.5-coder-32b",
        "qwen2.5-32b", "llama-3.3-70b", "llama-3.1-70b"}, 63, "strong"},
      {{"gpt-4", "gemini-2.0", "flash", "sonnet", "qwen-14b", "mixtral", "mistral-large", "deepseek"}, 57, "balanced"},
      {{"mini", "haiku", "8b", "7b", "small", "phi", "mistral", "llama"}, 48, "basic"},
  };
  const std::string text = vx::py::strip(vx::py::lower(model_text));
  for (const auto& [patterns, score, tier] : tiers)
    for (const auto& p : patterns)
      if (text.find(p) != std::string::npos) return {score, tier};
  if (!text.empty()) return {base_score(provider), "unknown"};
  if (provider == "ollama" || provider == "lm_studio" || provider == "huggingface") return {40, "local_default"};
  return {base_score(provider), "provider_default"};
}

std::string _level_key(int score) {
  if (score >= 88) return "high";
  if (score >= 74) return "good";
  if (score >= 58) return "fair";
  if (score >= 1) return "low";
  return "unconfigured";
}

Json build_ai_score_profile(const Json& settings, const std::optional<Json>& full_ai_summary, const foundation::Translator& tr) {
  auto t = [&](const std::string& key) { return vx::py::str(tr("admin_health_checks." + key)); };
  const Json empty = Json::object();
  const Json& providers = settings.is_object() && settings.contains("providers") && settings["providers"].is_object() ? settings["providers"] : empty;
  const Json& locals = settings.is_object() && settings.contains("local_providers") && settings["local_providers"].is_object()
                           ? settings["local_providers"] : empty;
  // An unset default provider (absent, null, false, 0, empty) is no provider at all.
  const bool provider_set = settings.is_object() && settings.contains("default_provider") &&
                            vx::py::truthy(settings["default_provider"]);
  const std::string provider = provider_set ? ai::default_provider(settings) : "";

  const std::string scope = providers.contains(provider) ? "online" : locals.contains(provider) ? "local" : "unknown";
  Json entry = Json::object();
  if (scope == "online" && is_set(&providers[provider])) entry = providers[provider];
  if (scope == "local" && is_set(&locals[provider])) entry = locals[provider];
  const bool enabled = entry.is_object() && entry.contains("enabled") && is_set(&entry["enabled"]);
  const char* model_key = provider == "azure_openai" ? "deployment" : "model";
  const std::string model_text = text_field(entry, model_key);
  bool credentials = false;
  if (!provider.empty() && entry.is_object()) {
    if (scope == "local") credentials = non_blank(entry, "host") && non_blank(entry, "port");
    else if (provider == "oxaaicloud") credentials = true;
    else if (provider == "azure_openai") credentials = non_blank(entry, "api_key") && non_blank(entry, "endpoint") && non_blank(entry, "deployment");
    else credentials = non_blank(entry, "api_key");
  }
  const bool explicit_model = entry.is_object() && non_blank(entry, model_key);
  const auto [model_score, tier] = _model_component(provider, model_text);

  int readiness = 0;
  if (!provider.empty()) {
    int sum = model_score + (scope == "online" ? 8 : scope == "local" ? 5 : 0) + (enabled ? 8 : -28) + (credentials ? 6 : -18) +
              (explicit_model ? 4 : provider != "oxaaicloud" ? -6 : 0);
    readiness = std::clamp(sum, 0, 100);
  }

  Json evidence = nullptr;
  std::string source_key = "config";
  std::string last_run_at;
  std::int64_t total = 0, passed = 0;
  if (full_ai_summary && full_ai_summary->is_object()) {
    total = whole(*full_ai_summary, "total_cases");
    const std::int64_t failed = whole(*full_ai_summary, "failed_checks");
    if (total > 0) {
      passed = std::max<std::int64_t>(0, total - failed);
      evidence = vx::py::round(static_cast<double>(passed) / static_cast<double>(total) * 100.0);
      source_key = "full_ai";
      last_run_at = text_field(*full_ai_summary, "generated_at");
      if (last_run_at.empty()) last_run_at = text_field(*full_ai_summary, "modified_at");
    }
  }
  int score = readiness;
  if (!evidence.is_null())
    score = static_cast<int>(std::clamp<std::int64_t>(
        vx::py::round(evidence.get<std::int64_t>() * 0.82 + readiness * 0.18), 0, 100));
  const std::string level = _level_key(score);

  std::vector<std::string> reasons;
  if (!evidence.is_null()) {
    reasons.push_back(replaced(replaced(t("ai_score_reason_recent_full_ai"), "{passed}", std::to_string(passed)), "{total}",
                               std::to_string(total)));
    reasons.push_back(replaced(t("ai_score_reason_pass_rate"), "{rate}", std::to_string(evidence.get<std::int64_t>())));
    if (!last_run_at.empty()) reasons.push_back(replaced(t("ai_score_reason_last_run"), "{time}", last_run_at));
  } else {
    reasons.push_back(t("ai_score_reason_no_full_ai_report"));
  }
  if (provider.empty()) {
    reasons.push_back(t("ai_score_reason_no_provider"));
  } else {
    reasons.push_back(t("ai_score_reason_model_" + tier));
    reasons.push_back(t(enabled ? "ai_score_reason_provider_enabled" : "ai_score_reason_provider_disabled"));
    if (!credentials) reasons.push_back(t("ai_score_reason_credentials_missing"));
  }
  if (reasons.size() > 5) reasons.resize(5);

  const auto label = provider_labels().find(provider);
  // What the card says: a model server on the administrator's own machine is local wherever its
  // entry is kept (the settings page keeps Ollama among the hosted providers).
  const std::string shown_scope = scope == "online" && provider == "ollama" ? "local" : scope;
  return Json{{"score", score},
              {"level_key", level},
              {"level_label", t("ai_score_level_" + level)},
              {"provider", provider},
              {"provider_label", provider.empty() ? "-" : label != provider_labels().end() ? label->second : provider},
              {"model", model_text.empty() ? t("ai_score_model_auto") : model_text},
              {"scope", scope},
              {"scope_label", t("ai_score_scope_" + shown_scope)},
              {"reasons", reasons},
              {"is_configured", !provider.empty()},
              {"source_key", source_key},
              {"source_label", t(source_key == "full_ai" ? "ai_score_source_full_ai" : "ai_score_source_config")},
              {"readiness_score", readiness},
              {"evidence_score", evidence},
              {"pass_rate", evidence},
              {"last_run_at", last_run_at.empty() ? "-" : last_run_at}};
}

Json _build_admin_ai_score_profile() {
  return build_ai_score_profile(ai::load_ai_settings(), get_latest_report_summary("full_ai"), foundation::get_translator());
}

}  // namespace vx::admin
