// The administration page and the connection form endpoints: what the page carries (never a
// password), the provider forms for a new connection and for editing one, in both languages.
#include "admin_test_support.h"

#include <gmock/gmock.h>

namespace vx::sources::admin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests set up configuration files, ask as an administrator and look for fragments of the
// returned HTML, so other markup may change freely. The exception is the default box that closes
// the edit form, which is compared to the last space.
class PageAndForms : public AdminTest {};

TEST_F(PageAndForms, ThePageShowsProvidersAndCountsButNoPassword) {
  const std::string first = stored("postgresql", {{"name", "Ana"}, {"server", "db01"}, {"password", "Gizli-Parola-1"}});
  stored("postgresql", {{"name", "Yedek"}, {"server", "db02"}, {"password", "Gizli-Parola-2"}});
  // This writes a provider-level entry, without a connections list, so the page is also checked
  // against a password kept in that older shape.
  ASSERT_TRUE(save_db_config("mssql", {{"server", "sql01"}, {"password", "Eski-Parola-3"}}).success);
  // Taken after the last setup write, so that any difference found later comes from the page
  // request.
  const std::string before = registry_text();

  auto tr = client().get("/datasource/");
  ASSERT_EQ(tr.status(), 200);
  const std::string html = tr.body();
  // The first text is the common start of both postgresql passwords, so one search covers the two.
  for (const char* secret : {"Gizli-Parola", "Eski-Parola"}) EXPECT_THAT(html, Not(HasSubstr(secret)));
  EXPECT_THAT(html, HasSubstr(t("datasource.title")));
  EXPECT_THAT(html, HasSubstr("data-vx-provider=\"postgresql\""));
  // Two connections were stored for postgresql, hence the 2. The surrounding tag ends keep it from
  // matching a longer number such as 12 or 20.
  EXPECT_THAT(html, HasSubstr("data-vx-count title=\"" + t("datasource.connection_count") + "\">2</span>"));
  EXPECT_THAT(html, HasSubstr("js/db_config.js"));
  EXPECT_EQ(registry_text(), before) << "the page only reads";

  auto en = client("admin", "en").get("/datasource/");
  EXPECT_THAT(en.body(), HasSubstr(t("datasource.title", "en")));
  // Connections were stored for postgresql alone, so other providers show the empty text.
  EXPECT_THAT(en.body(), HasSubstr(t("datasource.no_connections", "en")));
  (void)first;
}

TEST_F(PageAndForms, NoRegistryAndNoSubjectsStillRender) {
  // The subjects file is replaced by an object holding only an unrelated key, and no connection is
  // stored first: the page must still list its providers.
  vx::test_support::write_json_file(env()->config_dir() / "subjects.json", Json{{"other", 1}});
  auto res = client().get("/datasource/");
  EXPECT_EQ(res.status(), 200);
  EXPECT_THAT(res.body(), HasSubstr("data-vx-provider=\"excel\""));
}

TEST_F(PageAndForms, NewConnectionFormsFollowTheSessionLanguage) {
  auto res = client().get("/datasource/get_provider_form/postgresql");
  ASSERT_EQ(res.status(), 200);
  const std::string html = res.json()["form_html"];
  // 5432 is PostgreSQL's standard port, offered although nothing has been stored.
  EXPECT_THAT(html, HasSubstr("name=\"port\" value=\"5432\""));
  EXPECT_THAT(html, HasSubstr(">Bağlantı Adı</label>"));
  EXPECT_THAT(client("admin", "en").get("/datasource/get_provider_form/mssql").json()["form_html"].get<std::string>(),
              HasSubstr(">Connection Name</label>"));
  // Keys match exactly; an unknown one is answered with the alert, status 200.
  for (const char* key : {"MSSQL", "csv", "x"}) {
    auto bad = client().get(std::string("/datasource/get_provider_form/") + key);
    EXPECT_EQ(bad.status(), 200);
    EXPECT_EQ(plain(bad.json()), plain((Json{{"form_html", "<div class=\"alert alert-danger\">Geçersiz provider</div>"}})));
  }
  // An older provider-level configuration prefills the new-connection form, never its password.
  ASSERT_TRUE(save_db_config("mysql", {{"server", "my01"}, {"password", "Eski-Parola"}}).success);
  const std::string mysql = client().get("/datasource/get_provider_form/mysql").json()["form_html"];
  EXPECT_THAT(mysql, HasSubstr("name=\"server\" value=\"my01\""));
  EXPECT_THAT(mysql, Not(HasSubstr("Eski-Parola")));
}

TEST_F(PageAndForms, EditFormsFollowTheSessionLanguageWithTheDefaultBox) {
  // The quotes in the name test escaping: the JSON answer gives them back as typed, while the
  // value attribute must hold them escaped or it would end at the first quote. Being stored first
  // also makes this connection the default.
  const std::string id = stored("postgresql", {{"name", "Ana \"DB\""}, {"server", "db01"}, {"password", "Gizli-Parola"}});
  // Stored second without asking to be the default, it provides the unticked case at the end.
  const std::string second = stored("postgresql", {{"name", "Yedek"}, {"server", "db02"}});
  struct Case {
    const char* lang;
    const char* name_label;
    const char* schema_label;
    const char* default_label;
  } cases[] = {{"en", ">Connection Name</label>", ">Schema</label>", "★ Default connection"},
               {"tr", ">Bağlantı Adı</label>", ">Şema</label>", "★ Varsayılan Bağlantı"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    auto res = client("admin", c.lang).get("/datasource/load_connection/postgresql/" + id);
    ASSERT_EQ(res.status(), 200);
    const Json body = res.json();
    EXPECT_EQ(plain(body["connection"]), plain((Json{{"id", id}, {"is_default", true}, {"name", "Ana \"DB\""}})));
    const std::string html = body["form_html"];
    EXPECT_THAT(html, HasSubstr(c.name_label));
    EXPECT_THAT(html, HasSubstr(c.schema_label));
    EXPECT_THAT(html, HasSubstr("name=\"name\" value=\"Ana &#34;DB&#34;\""));
    EXPECT_THAT(html, HasSubstr("name=\"server\" value=\"db01\""));
    EXPECT_THAT(html, Not(HasSubstr("Gizli")));
    // The default box is the last piece of the form, and its whitespace is part of the check. In
    // the unticked case the space before the closing bracket stays and the word checked is gone.
    EXPECT_THAT(html, ::testing::EndsWith(
                          "\n        <div class=\"form-check mb-3\">\n"
                          "            <input class=\"form-check-input\" type=\"checkbox\" name=\"is_default\" id=\"is_default\" checked>\n"
                          "            <label class=\"form-check-label\" for=\"is_default\">" + std::string(c.default_label) + "</label>\n"
                          "        </div>\n    "));
  }
  const Json other = client().get("/datasource/load_connection/postgresql/" + second).json();
  EXPECT_EQ(other["connection"]["is_default"], false);
  EXPECT_THAT(other["form_html"].get<std::string>(), HasSubstr("id=\"is_default\" >"));
}

TEST_F(PageAndForms, EditFormLookupsAnswerTheirErrorsWithStatus200) {
  stored("postgresql", {{"server", "db01"}});
  // Writing the file directly gives states the lookups must cope with: two records with one id, a
  // record without is_default, a provider without a form, and an entry with no connections list.
  vx::test_support::write_json_file(registry_path(),
                                    Json{{"postgresql", {{"connections", Json::array({Json{{"id", "dup"}, {"name", "first"}},
                                                                                      Json{{"id", "dup"}, {"name", "second"}},
                                                                                      Json{{"id", "nodefault"}, {"name", "n"}}})}}},
                                         {"csv", {{"connections", Json::array({Json{{"id", "c1"}, {"name", "c"}}})}}},
                                         {"mysql", {{"server", "flat"}}}});
  // mssql is absent and mysql has no connections list, so both give the first error. postgresql
  // exists but has no record nope. csv does hold the record c1, so there it is the provider itself
  // that is refused.
  struct Case {
    std::string path;
    Json answer;
  } cases[] = {
      {"/datasource/load_connection/mssql/x", {{"error", "Provider veya bağlantı bulunamadı"}}},
      {"/datasource/load_connection/mysql/x", {{"error", "Provider veya bağlantı bulunamadı"}}},
      {"/datasource/load_connection/postgresql/nope", {{"error", "Bağlantı bulunamadı"}}},
      {"/datasource/load_connection/csv/c1", {{"error", "Geçersiz provider"}}},
  };
  for (const Case& c : cases) {
    auto res = client().get(c.path);
    EXPECT_EQ(res.status(), 200) << c.path;
    EXPECT_EQ(plain(res.json()), plain(c.answer)) << c.path;
  }
  // With a repeated id the first record in file order wins.
  EXPECT_EQ(client().get("/datasource/load_connection/postgresql/dup").json()["connection"]["name"], "first");
  // A record without the is_default field counts as not the default.
  EXPECT_EQ(client().get("/datasource/load_connection/postgresql/nodefault").json()["connection"]["is_default"], false);
}

}  // namespace
}  // namespace vx::sources::admin::testing
