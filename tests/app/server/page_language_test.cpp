// One language per page: every signed-in page, drawn in Turkish and in English, shows no text
// that only the other language's file holds. The visible text is what a reader sees: text nodes
// (scripts and styles left out) and the placeholder, title, aria-label and alt attributes.
#include "server_test_support.h"

#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vx::server::testing {
namespace {

void values_of(const Json& node, std::set<std::string>& out) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) values_of(value, out);
  } else if (node.is_string()) {
    out.insert(node.get<std::string>());
  }
}

std::set<std::string> file_values(const std::string& lang) {
  std::set<std::string> out;
  values_of(vx::json::loads(vx::os::read_file(resource_dir() / "languages" / (lang + ".json"))), out);
  return out;
}

bool has_letter(const std::string& s) {
  for (unsigned char c : s)
    if (std::isalpha(c) || c >= 0x80) return true;
  return false;
}

std::string collapsed(const std::string& s) {
  std::string out;
  bool space = false;
  for (unsigned char c : s) {
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  return out;
}

// The literal pieces of a text with "{name}" placeholders, markup left out.
std::vector<std::string> literal_pieces(const std::string& value) {
  static const std::regex cut(R"(\{[A-Za-z_0-9]*\}|<[^>]*>|\\n|\n)");
  std::vector<std::string> out;
  for (std::sregex_token_iterator it(value.begin(), value.end(), cut, -1), end; it != end; ++it) {
    std::string piece = collapsed(*it);
    while (!piece.empty() && std::string(" :.,;·-()").find(piece.back()) != std::string::npos) piece.pop_back();
    while (!piece.empty() && std::string(" :.,;·-()").find(piece.front()) != std::string::npos) piece.erase(0, 1);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// Texts of `other`'s file that `lang`'s file never holds, long enough to mean one language:
// whole values of a single word are compared with whole visible texts, longer ones are looked
// for inside them.
struct ForeignTexts {
  std::set<std::string> words;    // matched as a whole visible text
  std::set<std::string> phrases;  // matched inside a visible text
};

ForeignTexts foreign_texts(const std::string& lang, const std::string& other) {
  const std::set<std::string> own = file_values(lang);
  std::set<std::string> own_pieces;
  for (const std::string& v : own)
    for (const std::string& p : literal_pieces(v)) own_pieces.insert(p);
  ForeignTexts out;
  for (const std::string& v : file_values(other)) {
    if (own.count(v)) continue;
    for (const std::string& piece : literal_pieces(v)) {
      if (own_pieces.count(piece) || !has_letter(piece) || piece.size() < 4) continue;
      if (piece.find(' ') != std::string::npos && piece.size() >= 12) {
        out.phrases.insert(piece);
      } else {
        out.words.insert(piece);
      }
    }
  }
  // A phrase that is part of one of this language's own texts is not foreign.
  for (auto it = out.phrases.begin(); it != out.phrases.end();) {
    bool inside_own = false;
    for (const std::string& p : own_pieces)
      if (p.find(*it) != std::string::npos) {
        inside_own = true;
        break;
      }
    it = inside_own ? out.phrases.erase(it) : std::next(it);
  }
  return out;
}

std::string decoded(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#34;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&lt;", "<"},
      {"&gt;", ">"},    {"&nbsp;", " "}, {"&middot;", "·"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
  return s;
}

// What a reader sees of a page: its text nodes and its reader-facing attributes.
std::vector<std::string> visible_texts(std::string html) {
  static const std::regex hidden(R"(<script\b[^]*?</script\s*>|<style\b[^]*?</style\s*>|<!--[^]*?-->)",
                                 std::regex::icase);
  html = std::regex_replace(html, hidden, " ");
  std::vector<std::string> out;
  static const std::regex tag(R"(<[^>]*>)");
  static const std::regex attribute(R"re(\b(placeholder|title|aria-label|alt)\s*=\s*("([^"]*)"|'([^']*)'))re",
                                    std::regex::icase);
  std::size_t last = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    const std::string text = collapsed(decoded(html.substr(last, it->position() - last)));
    if (!text.empty()) out.push_back(text);
    last = it->position() + it->length();
    const std::string t = it->str();
    for (std::sregex_iterator a(t.begin(), t.end(), attribute); a != end; ++a) {
      const std::string value = collapsed(decoded((*a)[3].matched ? (*a)[3].str() : (*a)[4].str()));
      if (!value.empty()) out.push_back(value);
    }
  }
  return out;
}

// "page: text" for every visible text of `html` that is foreign to its language.
std::vector<std::string> foreign_on(const std::string& page, const std::string& html, const ForeignTexts& foreign) {
  std::vector<std::string> found;
  for (const std::string& text : visible_texts(html)) {
    if (foreign.words.count(text)) found.push_back(page + ": \"" + text + "\"");
    for (const std::string& phrase : foreign.phrases)
      if (text.find(phrase) != std::string::npos) found.push_back(page + ": \"" + phrase + "\" in \"" + text + "\"");
  }
  return found;
}

TEST(PageLanguage, SignedInPagesShowNoTextOfTheOtherLanguage) {
  // The areas' own templates (data studio, query builder, plug-ins) as the server has them.
  if (!fs::exists(resource_dir() / "app"))
    fs::create_directory_symlink(fs::path(VX_SOURCE_DIR) / "resources" / "app", resource_dir() / "app");
  // Names people typed are no texts of a language: the pages are drawn over an installation
  // without stored records (those other tests of this binary left are put back afterwards).
  const fs::path config = base_dir() / "config";
  std::vector<std::pair<fs::path, std::optional<std::string>>> kept;
  for (const char* name : {"dashboards.json", "charts_config.json", "subjects.json", "user_charts.json", "users.json",
                           "db_config.json", "alarms.json", "notifications.json", "scheduled_tasks.json"}) {
    const fs::path file = config / name;
    kept.emplace_back(file, fs::exists(file) ? std::optional<std::string>(vx::os::read_file(file)) : std::nullopt);
    put_file(file, std::nullopt);
  }
  TestApp t = make_app();
  t.app->set_exception_logger([](const web::Request& r, std::exception_ptr e) {
    try { std::rethrow_exception(e); } catch (const std::exception& x) { std::cerr << r.path() << ": " << x.what() << "\n"; }
  });
  const char* pages[] = {
      "/dashboard",       "/dashboard_manager", "/charts",          "/my_charts",        "/favorites",
      "/manage_subjects", "/manage_charts",     "/chart_wizard",    "/chart_wizard_single", "/user_management",
      "/admin_dashboard", "/admin_health_checks", "/company_profile", "/smtp_config",    "/manage_tasks",
      "/alarms",          "/ai_settings",       "/playground/",     "/datastudio/",      "/query_builder/",
      "/datasource/",     "/admin/plugins",     "/help",            "/raw_data",
  };
  for (const auto& [lang, other] : {std::pair{"tr", "en"}, std::pair{"en", "tr"}}) {
    SCOPED_TRACE(lang);
    const ForeignTexts foreign = foreign_texts(lang, other);
    ASSERT_GT(foreign.words.size() + foreign.phrases.size(), 500u);
    std::vector<std::string> found;
    for (const char* page : pages) {
      web::TestClient client(*t.app);
      test_support::sign_in_as(client, 1, "admin", "admin", "Ada");
      client.session_transaction([&](web::Session& s) { s.set("lang", lang); });
      web::TestRequestOptions o;
      o.headers.add("Accept", "text/html,application/xhtml+xml,*/*;q=0.8");
      web::TestResponse r = client.get(page, std::move(o));
      if (r.status() != 200) {
        ADD_FAILURE() << page << " answered " << r.status() << " " << r.location() << r.body().substr(0, 600);
        continue;
      }
      for (std::string& f : foreign_on(page, r.body(), foreign)) found.push_back(std::move(f));
    }
    EXPECT_TRUE(found.empty()) << [&] {
      std::string all;
      for (const std::string& f : found) all += "\n  " + f;
      return all;
    }();
  }
  for (const auto& [file, content] : kept) put_file(file, content);
}

// plotly.js draws date axes with the month names the page shell hands it in its language.
TEST(PageLanguage, TheShellHandsPlotlyTheMonthNamesOfItsLanguage) {
  TestApp t = make_app();
  for (const auto& [lang, months] : {std::pair{"tr", "Oca,Şub,Mar,Nis,May,Haz,Tem,Ağu,Eyl,Eki,Kas,Ara"},
                                     std::pair{"en", "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec"}}) {
    web::TestClient client(*t.app);
    test_support::sign_in_as(client, 1, "admin", "admin", "Ada");
    client.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    for (const char* page : {"/charts", "/playground/"}) {
      const std::string html = client.get(page).body();
      const std::size_t at = html.find("<script type=\"application/json\" id=\"vx-plotly-locale\">");
      ASSERT_NE(at, std::string::npos) << lang << page;
      const std::size_t from = html.find('>', at) + 1;
      const Json names = vx::json::loads(html.substr(from, html.find("</script>", from) - from));
      EXPECT_EQ(names["shortMonths"], months) << lang << page;
    }
  }
}

}  // namespace
}  // namespace vx::server::testing
