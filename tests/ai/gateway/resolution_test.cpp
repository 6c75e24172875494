// Provider resolution over ai_settings.json, the online test and the lenient yes/no, as tables.
#include "ai/gateway/provider_resolution.h"
#include "ai/gateway/provider_settings.h"
#include "app/foundation/stored_secrets.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::ai {
namespace {

vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

TEST(ProviderResolution, NoFileAnywhereResolvesNothing) {
  std::filesystem::remove(env->config_dir() / "ai_settings.json");
  // The defaults copy lists the page providers switched on, but names no default.
  EXPECT_EQ(_get_provider_config_and_url(), std::nullopt);
  // Settings that are empty, or not an object at all such as [1], resolve to nothing instead of
  // throwing.
  EXPECT_EQ(resolve_provider(Json::object(), std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_provider(J("[1]"), std::nullopt), std::nullopt);
}

TEST(ProviderResolution, Rules) {
  // The relay's address comes from this variable. It is removed again near the end of the test,
  // and the result changes within the same process, so the variable has to be read at each call
  // and not once at start-up.
  setenv("VEXORANT_AI_RELAY_URL", "https://relay.example.test/api/proxy.php", 1);
  const std::string token = foundation::encrypt_text("sk-secret");
  struct Case {
    const char* name;
    Json settings;
    std::optional<std::string> asked;
    // An empty text is a different result from nullopt: "google" resolves, but without an address
    // of its own.
    std::optional<std::string> base;  // nullopt: nothing resolves
    std::string id;
  };
  const Json on = {{"enabled", true}};
  // Takes the entry by value and switches it on, because an entry that is not enabled resolves to
  // nothing and would hide the rule under test.
  auto with = [&](Json entry) {
    entry["enabled"] = true;
    return entry;
  };
  const Case cases[] = {
      {"openai default, key decrypted",
       {{"default_provider", "openai"}, {"providers", {{"openai", with({{"api_key", token}, {"model", "m"}})}}}},
       std::nullopt, "https://api.openai.com/v1", "openai"},
      {"saved by the page only (active, no enabled)",
       {{"default_provider", "openai"}, {"providers", {{"openai", {{"active", true}}}}}}, std::nullopt, std::nullopt, ""},
      {"enabled text false still on", {{"providers", {{"x", {{"enabled", "false"}, {"base_url", "http://h/v1/"}}}}}}, "x",
       "http://h/v1", "x"},
      {"enabled 0 off", {{"providers", {{"x", {{"enabled", 0}, {"base_url", "http://h"}}}}}}, "x", std::nullopt, ""},
      {"empty entry", {{"providers", {{"x", Json::object()}}}}, "x", std::nullopt, ""},
      {"unknown name", {{"providers", {{"x", on}}}}, "y", std::nullopt, ""},
      {"relay: empty domain gives the setting", {{"providers", {{"oxaaicloud", on}}}}, "oxaaicloud",
       "https://relay.example.test/api/proxy.php", "oxaaicloud"},
      {"relay: /api gets proxy.php", {{"providers", {{"oxaaicloud", with({{"domain", "  https://r.test/api// "}})}}}},
       "oxaaicloud", "https://r.test/api/proxy.php", "oxaaicloud"},
      {"relay: bare address", {{"providers", {{"oxaaicloud", with({{"domain", "https://r.test/"}})}}}}, "oxaaicloud",
       "https://r.test/api/proxy.php", "oxaaicloud"},
      {"relay: ends in proxy.php", {{"providers", {{"oxaaicloud", with({{"domain", "https://r.test/myproxy.php"}})}}}},
       "oxaaicloud", "https://r.test/myproxy.php", "oxaaicloud"},
      {"azure_openai", {{"providers", {{"azure_openai", with({{"endpoint", "https://a.test//"}, {"deployment", " gpt "}})}}}},
       "azure_openai", "https://a.test/openai/deployments/gpt", "azure_openai"},
      {"azure_openai without deployment", {{"providers", {{"azure_openai", with({{"endpoint", "https://a.test/"}})}}}},
       "azure_openai", "https://a.test", "azure_openai"},
      {"local without host and port", {{"local_providers", {{"lm", on}}}}, "lm", "http://localhost:1234/v1", "lm"},
      {"local port as a number", {{"local_providers", {{"lm", with({{"host", " box "}, {"port", 8080}})}}}}, "lm",
       "http://box:8080/v1", "lm"},
      {"providers wins over local_providers",
       {{"providers", {{"lm", with({{"base_url", "http://p/v1"}, {"port", 9}})}}}, {"local_providers", {{"lm", on}}}}, "lm",
       "http://localhost:9/v1", "lm"},
      {"generic: domain after an empty base_url", {{"providers", {{"g", with({{"base_url", ""}, {"domain", "http://d.test/"}})}}}},
       "g", "http://d.test", "g"},
      {"google: generic, usually empty", {{"providers", {{"google", on}}}}, "google", "", "google"},
      {"fixed bases", {{"providers", {{"anthropic", on}}}}, "anthropic", "https://api.anthropic.com/v1", "anthropic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_provider(c.settings, c.asked);
    // No base in the table means that nothing may resolve; the id is not looked at for those
    // cases.
    if (!c.base) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->base_url, *c.base);
  }
  // Uses the first row of the table by index, so the openai case has to stay in first place. The
  // entry handed back holds the decrypted key, not the stored token.
  auto openai = resolve_provider(cases[0].settings, std::nullopt);
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->entry["api_key"], "sk-secret");
  EXPECT_EQ(openai->entry["model"], "m");
  // Text that is not an encrypted token passes through unchanged.
  auto clear = resolve_provider({{"providers", {{"x", with({{"api_key", "plain-key"}})}}}}, "x");
  EXPECT_EQ(clear->entry["api_key"], "plain-key") << "a key stored in the clear is used as stored";
  unsetenv("VEXORANT_AI_RELAY_URL");
  // With the variable gone the relay still resolves, but with an empty address.
  EXPECT_EQ(resolve_provider({{"providers", {{"oxaaicloud", on}}}}, "oxaaicloud")->base_url, "")
      << "no relay address is built in";
}

TEST(ProviderResolution, ReadsTheFileOnEveryCall) {
  test_support::write_json_file(env->config_dir() / "ai_settings.json",
                                J(R"({"default_provider": "a", "providers": {"a": {"enabled": true, "base_url": "http://one"}}})"));
  EXPECT_EQ(_get_provider_config_and_url()->base_url, "http://one");
  test_support::write_json_file(env->config_dir() / "ai_settings.json",
                                J(R"({"default_provider": "a", "providers": {"a": {"enabled": true, "base_url": "http://two"}}})"));
  EXPECT_EQ(_get_provider_config_and_url()->base_url, "http://two");
  // Removed so that later tests in this process do not find this default provider.
  std::filesystem::remove(env->config_dir() / "ai_settings.json");
}

TEST(ProviderResolution, OnlineAndTruthy) {
  // "google" counts as online without any settings. Other names have to be listed under
  // "providers", where even "ollama" qualifies; a listing under "local_providers" does not count,
  // and the empty name never does, even when listed.
  EXPECT_TRUE(is_online_provider("google", Json::object()));
  EXPECT_FALSE(is_online_provider("", J(R"({"providers": {"": {}}})")));
  EXPECT_FALSE(is_online_provider("lm", J(R"({"local_providers": {"lm": {}}})")));
  EXPECT_TRUE(is_online_provider("ollama", J(R"({"providers": {"ollama": {}}})")));

  // Text is trimmed and compared without regard to case, and only known yes-words count, so
  // "maybe" is false. This is stricter than the "enabled" flag above, where any text that is not
  // empty switches a provider on. Other values go by zero or empty: 2 and [1] are true, 0 and null
  // are false.
  const std::pair<Json, bool> truthy[] = {{" YeS ", true}, {"0", false}, {"false", false}, {"on", true}, {2, true},
                                          {nullptr, false}, {0, false},    {true, true},     {Json::array({1}), true},
                                          {"", false},      {"maybe", false}};
  for (const auto& [value, expected] : truthy) EXPECT_EQ(_truthy(value), expected) << value.dump();
}

}  // namespace
}  // namespace vx::ai
