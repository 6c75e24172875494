/*
 * Checks how AI settings and an optional summary of the last full AI run become a readiness
 * profile with score, level, labels and reasons. Without a usable summary the score comes from the
 * configuration alone; with one, the pass rate is blended in and weighs far more. Tables of
 * settings fix the configuration scores, while separate tests pin the model tiers, the level
 * limits and the local or hosted label. The numbers depend on each other, so a changed weight or
 * tier shows up in several tests at once.
 */
#include "admin/healthcheck/pages/ai_score.h"

#include "app/foundation/languages.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

namespace vx::admin {
namespace {

using vx::json::Json;

auto* const kEnv = vx::testing::foundation_environment();

// Uses the English translator, so the label and reason texts compared below are the English ones;
// leaving out the summary means that no report exists.
Json profile(const Json& settings, const std::optional<Json>& summary = std::nullopt) {
  return build_ai_score_profile(settings, summary, foundation::get_translator("en"));
}

TEST(AiReadinessScore, ConfigurationScores) {
  struct Case {
    std::string name;
    Json settings;
    int score;
    std::string level;
  };
  // Rows that differ in one setting show what it is worth: port 0 counts as no port and takes
  // ollama from 53 down to 29. Azure is rated by its deployment, not its model, and a provider
  // found in both mappings is scored as hosted. Settings that are empty or not an object give 0
  // and unconfigured.
  const std::vector<Case> cases = {
      {"gpt-4o enabled with key", {{"default_provider", "openai"}, {"providers", {{"openai", {{"enabled", true}, {"api_key", "k"}, {"model", "gpt-4o"}}}}}}, 89, "high"},
      {"oxaaicloud without key or model", {{"default_provider", "oxaaicloud"}, {"providers", {{"oxaaicloud", {{"enabled", true}}}}}}, 77, "good"},
      {"ollama without model", {{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", true}, {"host", "h"}, {"port", 11434}}}}}}, 53, "low"},
      {"ollama 8b", {{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", true}, {"host", "h"}, {"port", 1}, {"model", "llama3.1:8b"}}}}}}, 71, "fair"},
      {"ollama port 0", {{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", true}, {"host", "h"}, {"port", 0}}}}}}, 29, "low"},
      {"provider in neither", {{"default_provider", "openai"}}, 10, "low"},
      {"unknown model", {{"default_provider", "openai"}, {"providers", {{"openai", {{"enabled", true}, {"api_key", "k"}, {"model", "some-model"}}}}}}, 88, "high"},
      {"azure reads deployment", {{"default_provider", "azure_openai"}, {"providers", {{"azure_openai", {{"enabled", true}, {"api_key", "k"}, {"endpoint", "e"}, {"deployment", "gpt-5"}, {"model", "x"}}}}}}, 96, "high"},
      {"both mappings: hosted", {{"default_provider", "x"}, {"providers", {{"x", {{"enabled", true}, {"api_key", "k"}}}}}, {"local_providers", {{"x", {{"enabled", true}}}}}}, 66, "fair"},
      {"nothing", Json::object(), 0, "unconfigured"},
      {"not an object", Json::array(), 0, "unconfigured"},
  };
  for (const auto& c : cases) {
    const Json p = profile(c.settings);
    EXPECT_EQ(p["score"], c.score) << c.name;
    EXPECT_EQ(p["readiness_score"], c.score) << c.name;
    EXPECT_EQ(p["level_key"], c.level) << c.name;
    // The key in the settings is the text k, so its quoted form must not turn up anywhere in the
    // profile, which goes out to the page.
    EXPECT_EQ(p.dump().find("\"k\""), std::string::npos) << c.name;
  }
}

TEST(AiReadinessScore, TheCardCallsALocalModelServerLocal) {
  struct Case {
    std::string name;
    Json settings;
    std::string label;
  };
  // The provider decides the label, not the mapping it is stored in: ollama is local even when it
  // stands among the hosted providers.
  const std::vector<Case> cases = {
      {"ollama as the settings page keeps it", {{"default_provider", "ollama"}, {"providers", {{"ollama", {{"enabled", true}, {"base_url", "http://127.0.0.1:11434"}}}}}}, "Local"},
      {"ollama among the local providers", {{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", true}}}}}}, "Local"},
      {"a hosted provider", {{"default_provider", "openai"}, {"providers", {{"openai", {{"enabled", true}}}}}}, "Hosted"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile(c.settings)["scope_label"], c.label) << c.name;
  const Json tr = build_ai_score_profile(cases[0].settings, std::nullopt, foundation::get_translator("tr"));
  EXPECT_EQ(tr["scope_label"], "Yerel");
}

TEST(AiReadinessScore, ModelTiersAndLevels) {
  struct Case {
    std::string model;
    int score;
    std::string tier;
  };
  // Names are trimmed and compared without case, and the more specific name wins: gpt-4o-mini has
  // a tier of its own, and the two gemini flash versions differ. An unknown and an empty model
  // score the same but keep separate tiers.
  const std::vector<Case> cases = {
      {"gpt-4o-mini", 63, "strong"}, {"o3-mini", 70, "frontier"}, {"claude-3-5-sonnet", 57, "balanced"},
      {"gemini-2.0-flash", 57, "balanced"}, {"gemini-2.5-flash", 63, "strong"}, {" GPT-5 ", 70, "frontier"},
      {"some-model", 62, "unknown"}, {"", 62, "provider_default"},
  };
  for (const auto& c : cases) EXPECT_EQ(_model_component("openai", c.model), std::make_pair(c.score, c.tier)) << c.model;
  // Without a model the provider sets the score, and an unknown provider gets 50.
  EXPECT_EQ(_model_component("huggingface", ""), std::make_pair(40, std::string("local_default")));
  EXPECT_EQ(_model_component("nobody", ""), std::make_pair(50, std::string("provider_default")));
  // Both sides of each limit: high from 88, good from 74, fair from 58, low from 1. Only 0 is
  // unconfigured.
  for (const auto& [score, level] : std::vector<std::pair<int, std::string>>{
           {88, "high"}, {87, "good"}, {74, "good"}, {73, "fair"}, {58, "fair"}, {57, "low"}, {1, "low"}, {0, "unconfigured"}})
    EXPECT_EQ(_level_key(score), level) << score;
}

TEST(AiReadinessScore, WithAndWithoutAFullAiReport) {
  const Json none = profile(Json::object());
  // The comparison is on the written text, so the order of the keys is fixed here as well as their
  // values.
  EXPECT_EQ(vx::json::dumps(none, {.ensure_ascii = false}),
            R"({"score": 0, "level_key": "unconfigured", "level_label": "Not configured", "provider": "", "provider_label": "-", )"
            R"("model": "Automatic", "scope": "unknown", "scope_label": "Unknown", "reasons": ["There is no AI health-check report yet.", )"
            R"("No default AI provider is set."], "is_configured": false, "source_key": "config", "source_label": "From the configuration", )"
            R"("readiness_score": 0, "evidence_score": null, "pass_rate": null, "last_run_at": "-"})");

  const Json all_passed = profile(Json::object(), Json{{"total_cases", 25}, {"failed_checks", 0}, {"generated_at", "2026-03-05T14:07:09"}});
  // With a configuration score of 0 and a pass rate of 100 the blend gives 82, so the report
  // carries 82 percent of the score. The level follows the blend, while is_configured still
  // follows the settings.
  EXPECT_EQ(all_passed["score"], 82);
  EXPECT_EQ(all_passed["level_key"], "good");
  EXPECT_EQ(all_passed["source_key"], "full_ai");
  EXPECT_EQ(all_passed["is_configured"], false);
  EXPECT_EQ(all_passed["last_run_at"], "2026-03-05T14:07:09");
  EXPECT_EQ(all_passed["reasons"], (Json{"The latest AI health check passed 25 of 25 cases.", "Pass rate: 100%.",
                                         "Last run: 2026-03-05T14:07:09.", "No default AI provider is set."}));

  const Json openai = {{"default_provider", "openai"}, {"providers", {{"openai", {{"enabled", true}, {"api_key", "k"}, {"model", "gpt-4o"}}}}}};
  // A count may come as text, and modified_at serves as the time of the run when generated_at is
  // absent. 23 of 25 passed is 92; 0.82 * 92 + 0.18 * 89 is 91.46, which gives 91.
  const Json blended = profile(openai, Json{{"total_cases", "25"}, {"failed_checks", 2}, {"modified_at", "2026-03-05 14:07:09"}});
  EXPECT_EQ(blended["evidence_score"], 92);
  EXPECT_EQ(blended["pass_rate"], 92);
  EXPECT_EQ(blended["score"], 91);
  EXPECT_EQ(blended["last_run_at"], "2026-03-05 14:07:09");

  // 1 of 8 is 12.5 percent, which rounds to the even 12.
  EXPECT_EQ(profile(Json::object(), Json{{"total_cases", 8}, {"failed_checks", 7}})["pass_rate"], 12);
  // More failures than cases would give a negative rate; it is held at 0.
  EXPECT_EQ(profile(Json::object(), Json{{"total_cases", 4}, {"failed_checks", 9}})["pass_rate"], 0);
  EXPECT_EQ(profile(Json::object(), Json{{"total_cases", 4}, {"failed_checks", 3}})["score"], 20);  // 20.5 to even
  // A total that is not a number makes the summary unusable, and the profile falls back to the
  // configuration.
  EXPECT_EQ(profile(Json::object(), Json{{"total_cases", "x"}})["source_key"], "config");

  // Six reasons: the first five are kept.
  const Json disabled = {{"default_provider", "openai"}, {"providers", {{"openai", {{"enabled", false}, {"model", "gpt-4o"}}}}}};
  const Json six = profile(disabled, Json{{"total_cases", 2}, {"failed_checks", 0}, {"generated_at", "t"}});
  ASSERT_EQ(six["reasons"].size(), 5u);
  EXPECT_EQ(six["reasons"][4], "The provider is disabled.");
}

}  // namespace
}  // namespace vx::admin
