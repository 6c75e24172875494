// The area's page templates rendered by the real template engine inside the real page shell,
// with the values their handlers hand over, in both languages.
#include "users_test_support.h"

#include "app/foundation/languages.h"
#include "platform/templates/environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::users::testing {
namespace {


// Renders one page the way a handler would, with a fresh environment over the source tree's
// templates on each call. The shell's values are set after the page's own, so a page that passes a
// key such as company_name has it replaced; session is the exception.
std::string render(const std::string& name, Json values, const std::string& lang) {
  templates::Environment env({fs::path(VX_SOURCE_DIR) / "resources" / "templates"});
  templates::Context ctx(std::move(values));
  ctx.set("lang", lang);
  ctx.set("is_locked", false);
  ctx.set("locked_user", "");
  ctx.set("company_name", "Acme");
  ctx.set("version_info", Json::object());
  ctx.set("charts_config_menu", Json::array());
  ctx.set("request", {{"endpoint", name}, {"path", "/"}});
  // A page that brings its own session keeps it, even an empty one: login.html passes an empty
  // object and so is rendered with nobody signed in. The others get an administrator whose
  // password has expired, and the dashboard case expects the password.expired_warning text.
  if (!ctx.contains("session"))
    ctx.set("session", {{"user_id", 1}, {"role", "admin"}, {"display_name", "Acme"}, {"password_expired", true}});
  const foundation::Translator translator = foundation::get_translator(lang);
  ctx.set_function("t", [translator](const templates::CallArgs& args) -> templates::CallResult {
    return translator(args.get(0, "key")->get<std::string>());
  });
  // Stands in for the router by joining names, so the expected links hold endpoint names:
  // setup_company_public gives "/setup_company_public", and a filename is added after one more
  // slash.
  ctx.set_function("url_for", [](const templates::CallArgs& args) -> templates::CallResult {
    std::string url = "/" + args.get(0, "endpoint")->get<std::string>();
    if (const Json* file = args.get(1, "filename")) url += "/" + file->get<std::string>();
    return url;
  });
  // One waiting message as a pair of category and text; the login case looks for its text in the
  // page.
  ctx.set_function("get_flashed_messages", [](const templates::CallArgs&) -> templates::CallResult {
    return Json::array({Json::array({"warning", "flash-text"})});
  });
  return env.render(name, ctx);
}

// Four pages in two languages make eight renders, and a ninth at the end looks closer at the user
// list.
TEST(PagesRender, EveryPageRendersInBothLanguagesWithItsTexts) {
  // The records are uneven on purpose of coverage: ali has a null email, markup in the name and an
  // empty entry among the subjects, while boss has neither email nor subjects.
  const Json users = {{"ali", {{"id", 2}, {"display_name", "Ali <b>"}, {"email", nullptr}, {"role", "user"},
                               {"allowed_subjects", {"5", "", "uuid-9"}}}},
                      {"boss", {{"id", 1}, {"display_name", "Boss"}, {"role", "admin"}}}};
  // Ids are numbers and strings mixed. For ali the page must show "Satış, Paket": "5" has to match
  // the number 5, the empty entry must add nothing, and 6 is not in the list.
  const Json subjects = {{{"id", 5}, {"name", "Satış"}}, {{"id", "uuid-9"}, {"name", "Paket"}}, {{"id", 6}, {"name", "Stok"}}};
  // Keys are translated before the search, while snippets are searched as they stand and so must
  // hold in both languages. The company profile passes only a minimum length of 8, so the 90 and
  // #2c3e50 expected there cannot come from its values.
  struct Page {
    std::string name;
    Json values;
    std::vector<std::string> keys;      // texts that must appear
    std::vector<std::string> snippets;  // markup that must appear
  } pages[] = {
      {"login.html",
       {{"setup_required", true}, {"can_login", false}, {"company_profile", {{"name", "Acme"}, {"email", ""}}},
        {"session", Json::object()}},
       {"login.title", "login.setup_title", "login.admin_password_hint", "login.cannot_login_hint"},
       {"name=\"user_code\"", "name=\"password\"", "action=\"/setup_company_public\"", "name=\"company_name\"",
        "name=\"company_email\"", "name=\"admin_password\"", "flash-text"}},
      {"user_management.html",
       {{"users", users}, {"subjects", subjects}},
       {"user_management.subjects_all_hint", "user_management.add", "user_management.edit_title"},
       {"name=\"customer_code\"", "name=\"customer_display_name\"", "name=\"allowed_subjects\" value=\"uuid-9\"",
        "Satış, Paket", "Ali &lt;b&gt;", "data-vx-delete=\"ali\"", "js/user_management.js"}},
      {"admin_dashboard.html",
       {{"total_users", 3}, {"total_reports", 4},
        {"setup_status", {{"company", true}, {"subject", false}, {"datasource", false}, {"query", false},
                          {"etl", false}, {"chart", false}, {"dashboard", false}}}},
       {"admin_dashboard.step_datasource", "password.expired_warning", "password.title"},
       {"data-vx-step=\"company\"", "name=\"old_password\"", "name=\"confirm_password\"", "js/change_password.js"}},
      {"company_profile.html",
       {{"profile", {{"name", "Acme"}, {"email", "a@b.c"}, {"password_policy", {{"min_length", 8}}}}}},
       {"company_profile.policy_section", "company_profile.logo_section"},
       {"name=\"password_min_length\"", "value=\"8\"", "value=\"90\"", "value=\"#2c3e50\"", "name=\"logo\"",
        "/upload_logo", "js/company_profile.js"}},
  };
  for (const auto& lang : {"tr", "en"}) {
    const foundation::Translator translator = foundation::get_translator(lang);
    for (const auto& page : pages) {
      std::string html;
      ASSERT_NO_THROW(html = render(page.name, page.values, lang)) << page.name;
      for (const auto& key : page.keys) {
        const std::string text = translator(key).get<std::string>();
        // A text equal to its own key counts as missing from that language.
        EXPECT_NE(text, key) << lang << " lacks " << key;
        // The page holds texts escaped, so the expected text is escaped too before the search.
        EXPECT_NE(html.find(web::escape_html(text)), std::string::npos) << page.name << " " << key;
      }
      for (const auto& snippet : page.snippets) EXPECT_NE(html.find(snippet), std::string::npos) << page.name << " " << snippet;
      // No JSON written into a page may have a key ending in password; password_policy does not
      // match, because more letters follow the word.
      EXPECT_EQ(html.find("password\":"), std::string::npos) << page.name;
    }
  }
  // The delete button is never offered for an administrator.
  const std::string html = render("user_management.html", {{"users", users}, {"subjects", subjects}}, "tr");
  // The same button is expected for ali among the snippets above, so its absence here depends on
  // the account.
  EXPECT_EQ(html.find("data-vx-delete=\"boss\""), std::string::npos);
  // The record handed to the edit dialog stays one attribute value.
  EXPECT_NE(html.find("data-vx-user='{\"code\": \"ali\", \"display_name\": \"Ali \\u003cb\\u003e\""), std::string::npos);
}

}  // namespace
}  // namespace vx::users::testing
