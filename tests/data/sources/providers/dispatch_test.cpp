// The connection-test dispatch by provider key, its answers for failures that escape a
// provider, and the driver report.
#include "data/sources/providers/db_testers.h"

#include "app/foundation/languages.h"
#include "support/foundation_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::sources::providers {
namespace {

// Checks how a connection test finds its provider by key and turns what happens into a JSON
// answer. Calls go through test_db_connection, either with the built-in table or with a small
// table of lambdas that throw or echo their arguments, so those need no database. Expected texts
// with placeholders are built from the translations. The language hook is a global that one test
// swaps and puts back, and the last test pins the order of the driver report against that of the
// provider table.
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

std::string tr_text(const char* key, const char* lang = "tr") {
  return foundation::get_translator(std::string(lang))(key).get<std::string>();
}

TEST(ConnectionTestDispatch, UnknownKeysAreAnsweredNotThrown) {
  // Keys match exactly: "PostgreSQL" differs from the known "postgresql" by case alone and is
  // still refused.
  for (const std::optional<std::string>& key : {std::optional<std::string>("PostgreSQL"), std::optional<std::string>("pg"),
                                                std::optional<std::string>("")}) {
    const Json r = test_db_connection(key, {{"server", "x"}});
    std::string expected = tr_text("db_config.invalid_provider");
    // "{provider}" is 10 characters long. If a translation lost the placeholder, find would give
    // npos and replace would throw, so the test fails instead of comparing a wrong text.
    expected.replace(expected.find("{provider}"), 10, *key);
    EXPECT_EQ(r, (Json{{"success", false}, {"message", expected}})) << *key;
  }
  // An absent key has no text to put in the message, so only the failure and the two members are
  // pinned.
  const Json absent = test_db_connection(std::nullopt, Json::object());
  EXPECT_FALSE(absent["success"]);
  EXPECT_EQ(absent.size(), 2u);
}

TEST(ConnectionTestDispatch, EscapingFailuresBecomeAnswers) {
  const std::vector<Provider> testers = {
      {"ekvdb", nullptr, [](const Json&, std::string_view) -> Json { throw DriverNotInstalled("libpq.so.5: not found"); }},
      {"mysql", nullptr, [](const Json&, std::string_view) -> Json { throw std::runtime_error("boom"); }},
      {"mariadb", nullptr, [](const Json& p, std::string_view lang) -> Json {
         return {{"success", true}, {"message", std::string(lang)}, {"details", p}};
       }}};
  std::string missing = tr_text("db_config.driver_not_installed");
  // The key shows capitalised, "ekvdb" as "Ekvdb", and this kind of failure alone adds
  // requires_install; the runtime_error below answers with two members.
  missing.replace(missing.find("{provider}"), 10, "Ekvdb");
  missing.replace(missing.find("{error}"), 7, "libpq.so.5: not found");
  EXPECT_EQ(test_db_connection("ekvdb", {}, testers),
            (Json{{"success", false}, {"message", missing}, {"requires_install", true}}));

  std::string label = tr_text("db_config.connection_error");
  label.replace(label.find("{error}"), 7, "");
  EXPECT_EQ(test_db_connection("mysql", {}, testers), (Json{{"success", false}, {"message", label + " boom"}}));
  EXPECT_THAT(label, ::testing::EndsWith(": ")) << "the label keeps its blank, so two stand before the reason";

  // A provider's own answer passes unchanged, in the session's language ("tr" outside a request).
  const Json own = test_db_connection("mariadb", {{"server", "h"}}, testers);
  EXPECT_EQ(own, (Json{{"success", true}, {"message", "tr"}, {"details", {{"server", "h"}}}}));
}

TEST(ConnectionTestDispatch, TheSessionLanguageReachesTheProvider) {
  const auto saved = foundation::session_lang_provider;
  foundation::session_lang_provider = [] { return std::optional<std::string>("en"); };
  const Json r = test_db_connection("postgresql", {{"port", "abc"}});
  // Put back at once, since a hook left on "en" would change the tests that expect Turkish by
  // default.
  foundation::session_lang_provider = saved;
  EXPECT_THAT(r["message"].get<std::string>(), ::testing::StartsWith("PostgreSQL connection error: "));
}

TEST(DriverReport, EveryKeyInItsOrder) {
  const Json status = check_drivers();
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) {
    keys.push_back(it.key());
    EXPECT_TRUE(it.value().is_boolean());
    // Every client library is linked into this build.
    EXPECT_TRUE(it.value().get<bool>()) << it.key();
  }
  // The report puts the two file providers first while the table below puts them last, so neither
  // list can be derived from the other's order.
  EXPECT_EQ(keys, (std::vector<std::string>{"sqlite", "excel", "mssql", "postgresql", "mysql", "mariadb", "mongodb", "ekvdb"}));
  std::vector<std::string> table;
  for (const Provider& p : PROVIDER_TESTERS()) table.emplace_back(p.key);
  EXPECT_EQ(table, (std::vector<std::string>{"mssql", "postgresql", "mysql", "mariadb", "mongodb", "ekvdb", "sqlite", "excel"}));
}

}  // namespace
}  // namespace vx::sources::providers
