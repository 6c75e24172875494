// The connection forms of the eight providers: fields, defaults, the prefill rule with its
// escaping, the password that is never written, the checkbox rules and the two languages.
#include "data/sources/providers/db_testers.h"
#include "data/sources/providers/file_providers.h"
#include "data/sources/providers/mongodb.h"
#include "data/sources/providers/mssql.h"
#include "data/sources/providers/postgresql.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace vx::sources::providers {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Renders each provider's connection form and inspects the HTML as text. This helper looks the
// provider up by key and renders its form; the helpers after it cut a single element out with a
// regular expression and read its value, its flags or the list of names. The tests then cover
// default values, stored values, checkboxes, the two languages and the file forms. An unknown key
// fails the expectation and gives an empty string, so the calling test goes on without a null
// pointer.
std::string form(std::string_view key, const Json& config = Json::object(), std::string_view lang = "tr") {
  const Provider* p = find_provider(key);
  EXPECT_NE(p, nullptr) << key;
  return p ? p->get_form_html(config, lang) : std::string();
}

// The <input> (or <select>) element named `name`, as written.
std::string control(const std::string& html, const std::string& name) {
  // [^>]* keeps the match inside one tag, which works as long as attribute values hold no raw ">";
  // the forms write it as &gt;. The first match wins, and a name that is not found gives an empty
  // string.
  std::smatch m;
  const std::regex re("<(input|select)[^>]*name=\"" + name + "\"[^>]*>");
  return std::regex_search(html, m, re) ? m.str() : std::string();
}

std::string value_of(const std::string& html, const std::string& name) {
  std::smatch m;
  const std::string element = control(html, name);
  return std::regex_search(element, m, std::regex("value=\"([^\"]*)\"")) ? m[1].str() : std::string("<none>");
}

bool is_required(const std::string& html, const std::string& name) {
  // The leading blank ties the match to an attribute standing on its own. A control that is
  // missing counts as not required.
  return control(html, name).find(" required") != std::string::npos;
}

bool is_checked(const std::string& html, const std::string& name) {
  return control(html, name).find(" checked") != std::string::npos;
}

// Gives the names in the order they stand in the form, so comparing the lists checks order as well
// as presence. Controls without a name are left out, which is why the file forms list just "name"
// and "database" although they also hold a file input.
std::vector<std::string> field_names(const std::string& html) {
  std::vector<std::string> out;
  // The first group does not capture, so group 1 is the name.
  const std::regex re("<(?:input|select)[^>]*name=\"([a-z_]+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

TEST(ProviderForms, EveryProviderShowsItsFieldsWithTheirDefaults) {
  // A null port marks the file providers, which have no such field. MongoDB does not require a
  // user name, unlike the other server providers.
  struct Case {
    const char* key;
    std::vector<std::string> fields;
    const char* port;
    std::vector<std::string> required;
  } cases[] = {
      {"mssql", {"name", "server", "port", "database", "username", "password", "windows_auth", "trust_certificate", "ssl"},
       "1433", {"server", "port", "database", "username"}},
      {"postgresql", {"name", "server", "port", "database", "username", "password", "schema", "ssl"}, "5432",
       {"server", "port", "database", "username"}},
      {"ekvdb", {"name", "server", "port", "database", "username", "password", "schema", "ssl"}, "5432",
       {"server", "port", "database", "username"}},
      {"mysql", {"name", "server", "port", "database", "username", "password", "unix_socket", "ssl"}, "3306",
       {"server", "port", "database", "username"}},
      {"mariadb", {"name", "server", "port", "database", "username", "password", "unix_socket", "ssl"}, "3306",
       {"server", "port", "database", "username"}},
      {"mongodb", {"name", "server", "port", "database", "username", "password", "auth_source", "auth_mechanism", "ssl"},
       "27017", {"server", "port", "database"}},
      {"sqlite", {"name", "database"}, nullptr, {"database"}},
      {"excel", {"name", "database"}, nullptr, {"database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string html = form(c.key);
    EXPECT_EQ(field_names(html), c.fields);
    if (c.port) {
      EXPECT_EQ(value_of(html, "port"), c.port);
    }
    // Goes over all the fields and not just the required ones, so a field that is wrongly marked
    // required fails as well.
    for (const std::string& name : c.fields) {
      const bool wanted = std::find(c.required.begin(), c.required.end(), name) != c.required.end();
      EXPECT_EQ(is_required(html, name), wanted) << name;
    }
    EXPECT_EQ(value_of(html, "name"), "");
    EXPECT_THAT(html, HasSubstr("<label class=\"form-label fw-bold\">Bağlantı Adı</label>"));
    // A provider returns a fragment without a form element or buttons of its own; a form nested in
    // another is not valid HTML.
    EXPECT_THAT(html, Not(HasSubstr("<form")));
    EXPECT_THAT(html, Not(HasSubstr("<button")));
  }
  EXPECT_EQ(value_of(form("postgresql"), "schema"), "public");
  EXPECT_EQ(value_of(form("mongodb"), "auth_source"), "admin");
  // The two providers must give the same HTML to the last character, with a stored value and in
  // English too.
  EXPECT_EQ(form("ekvdb", {{"name", "x"}}, "en"), form("postgresql", {{"name", "x"}}, "en"));
}

TEST(ProviderForms, StoredValuesPrefillEscapedButNeverThePassword) {
  // One record carries fields of several providers, and each form has to pick out its own. The
  // password holds a quote, so the check below looks for "Gizli", the part before it, and finds a
  // leak whether or not the quote was escaped.
  const Json record = {{"name", "Ana \"DB\" <b>&'"}, {"server", "db01"}, {"port", 6543}, {"database", "satış"},
                       {"username", "rapor"}, {"password", "Gizli\"Parola"}, {"schema", "crm"}, {"ssl", true},
                       {"unix_socket", "/run/mysqld.sock"}, {"auth_source", "users"}, {"auth_mechanism", "SCRAM-SHA-256"}};
  for (const Provider& p : PROVIDER_TESTERS()) {
    SCOPED_TRACE(std::string(p.key));
    for (const char* lang : {"tr", "en"}) {
      const std::string html = p.get_form_html(record, lang);
      // The quote becomes &#34;, the angle brackets &lt; and &gt;, the ampersand &amp; and the
      // apostrophe &#39;. An unescaped quote would end the value attribute early, and value_of
      // would return just "Ana " followed by nothing.
      EXPECT_EQ(value_of(html, "name"), "Ana &#34;DB&#34; &lt;b&gt;&amp;&#39;") << "exact name, escaped";
      EXPECT_THAT(html, Not(HasSubstr("Gizli"))) << "a stored password never reaches the form";
      if (html.find("name=\"password\"") != std::string::npos) {
        EXPECT_EQ(value_of(html, "password"), "");
      }
    }
  }
  const std::string pg = form("postgresql", record);
  // Stored as the number 6543 and written as text.
  EXPECT_EQ(value_of(pg, "port"), "6543");
  EXPECT_EQ(value_of(pg, "schema"), "crm");
  EXPECT_EQ(value_of(pg, "database"), "satış");
  EXPECT_TRUE(is_checked(pg, "ssl"));
  EXPECT_EQ(value_of(form("mysql", record), "unix_socket"), "/run/mysqld.sock");
  const std::string mongo = form("mongodb", record);
  EXPECT_EQ(value_of(mongo, "auth_source"), "users");
  EXPECT_THAT(mongo, HasSubstr("<option value=\"SCRAM-SHA-256\" selected>"));
  EXPECT_THAT(mongo, HasSubstr("<option value=\"default\">Varsayılan</option>"));
  // A stored null is shown as the field's default, not as a word.
  EXPECT_EQ(value_of(form("postgresql", {{"port", nullptr}, {"server", nullptr}}), "port"), "5432");
  // The server field has no default, so a stored null leaves it empty.
  EXPECT_EQ(value_of(form("postgresql", {{"server", nullptr}}), "server"), "");
}

TEST(ProviderForms, CheckboxesFollowTheStoredFlags) {
  // A missing trust_certificate is ticked, but one stored as null is not: only the absence of the
  // key brings the default. The other flags follow the truth of the value, so 1 ticks while 0 and
  // an empty text do not.
  struct Case {
    Json config;
    bool windows_auth, trust, ssl;
  } cases[] = {
      {Json::object(), false, true, false},  // trust is ticked for a new connection
      {{{"trust_certificate", false}}, false, false, false},
      {{{"windows_auth", true}, {"ssl", 1}}, true, true, true},
      {{{"windows_auth", ""}, {"ssl", 0}, {"trust_certificate", nullptr}}, false, false, false},
      {{{"ssl", "false"}}, false, true, true},  // any non-empty text ticks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    const std::string html = form("mssql", c.config);
    EXPECT_EQ(is_checked(html, "windows_auth"), c.windows_auth);
    EXPECT_EQ(is_checked(html, "trust_certificate"), c.trust);
    EXPECT_EQ(is_checked(html, "ssl"), c.ssl);
  }
  const std::string mssql = form("mssql");
  EXPECT_THAT(mssql, HasSubstr("<input class=\"form-check-input\" type=\"checkbox\" name=\"windows_auth\" id=\"windows_auth\">\n"
                               "  <label class=\"form-check-label\" for=\"windows_auth\">Windows kimlik doğrulaması</label>\n"
                               "  <div class=\"form-text\">Windows kimlik doğrulaması kullan</div>"));
  // The mechanism choice: "default" for a missing, empty or "default" value.
  for (const Json& config : {Json::object(), Json{{"auth_mechanism", ""}}, Json{{"auth_mechanism", "default"}}}) {
    const std::string html = form("mongodb", config);
    EXPECT_THAT(html, HasSubstr("<option value=\"default\" selected>Varsayılan</option>"));
    // The search starts one character after the first hit, so npos here means that no second
    // option is selected. A second one would leave the choice to the browser.
    EXPECT_EQ(html.find(" selected", html.find(" selected") + 1), std::string::npos);
  }
}

TEST(ProviderForms, LanguagesAndTheTurkishFallback) {
  for (const Provider& p : PROVIDER_TESTERS()) {
    SCOPED_TRACE(std::string(p.key));
    // An unknown language must give the whole Turkish form. The next check keeps this one honest,
    // since forms that ignored the language would also be equal here.
    EXPECT_EQ(p.get_form_html({}, "de"), p.get_form_html({}, "tr"));
    EXPECT_NE(p.get_form_html({}, "en"), p.get_form_html({}, "tr"));
    EXPECT_THAT(p.get_form_html({}, "en"), HasSubstr(">Connection Name</label>"));
  }
  EXPECT_THAT(form("postgresql", {}, "en"), HasSubstr("Default: 5432"));
  EXPECT_THAT(form("mssql", {}, "tr"), HasSubstr("Windows kimlik doğrulaması kullanıyorsanız boş bırakın"));
  // The labels of a Turkish form are Turkish, the English form's English.
  for (const char* label : {">Sunucu</label>", ">Veritabanı</label>", ">Kullanıcı adı</label>", ">Şifre</label>", ">Şema</label>"})
    EXPECT_THAT(form("postgresql", {}, "tr"), HasSubstr(label));
  for (const char* label : {">Server</label>", ">Database</label>", ">Username</label>", ">Password</label>", ">Schema</label>"})
    EXPECT_THAT(form("postgresql", {}, "en"), HasSubstr(label));
  EXPECT_THAT(form("mongodb", {}, "en"), HasSubstr(">Default</option>"));
  EXPECT_THAT(form("sqlite", {}, "en"), HasSubstr("placeholder=\"File path on the server...\""));
  EXPECT_THAT(form("mongodb", {}, "en"), HasSubstr("Use SSL/TLS"));
  EXPECT_THAT(form("mysql", {}, "tr"), HasSubstr("Linux sistemler için Unix socket yolu (opsiyonel)"));
}

TEST(ProviderForms, FileFormsHandTheChosenFileToTheUploadScript) {
  const std::string sqlite = form("sqlite", {{"database", "/srv/DataSet/uploads/abc_x.db"}});
  // The script gets two ids, the file input's own and that of the text box that holds the server
  // path. The second must equal the id in the element checked below, or the path would have no box
  // to go to.
  EXPECT_THAT(sqlite, HasSubstr("<input type=\"file\" class=\"form-control\" id=\"sqlite_file_upload\" accept=\".db,.sqlite,.sqlite3\" "
                                "onchange=\"uploadDbFile('sqlite_file_upload', 'database_path')\">"));
  EXPECT_THAT(sqlite, HasSubstr("<i class=\"fas fa-hdd\"></i>"));
  // The box is readonly and not disabled, because browsers leave disabled controls out of a posted
  // form, and the path must be posted under "database".
  EXPECT_EQ(control(sqlite, "database"),
            "<input type=\"text\" class=\"form-control bg-light\" name=\"database\" id=\"database_path\" "
            "value=\"/srv/DataSet/uploads/abc_x.db\" readonly placeholder=\"Dosya sunucu yolu...\" required>");
  EXPECT_THAT(sqlite, HasSubstr("id=\"sqlite_upload_status\">Bilgisayarınızdan bir dosya seçin"));
  EXPECT_THAT(sqlite, HasSubstr("Örn: Yerel Veritabanı"));
  EXPECT_THAT(sqlite, Not(HasSubstr("connection_name_help")));

  const std::string excel = form("excel", {}, "en");
  // The path box has the id excel_db_path here, not SQLite's database_path; the script argument
  // and the element checked below have to agree on it.
  EXPECT_THAT(excel, HasSubstr("accept=\".xlsx,.xls,.csv\" onchange=\"uploadDbFile('excel_file_upload', 'excel_db_path')\""));
  EXPECT_THAT(excel, HasSubstr("<i class=\"fas fa-file-excel\"></i>"));
  EXPECT_THAT(excel, HasSubstr("id=\"excel_db_path\" value=\"\" readonly placeholder=\"File path on the server...\""));  // the English form
  EXPECT_THAT(excel, HasSubstr(">Excel/CSV File (.xlsx, .xls, .csv)</label>"));
  EXPECT_THAT(excel, HasSubstr("Ex: Sales Report"));
  // The file input has no name: the file itself is never posted with the form.
  EXPECT_THAT(control(excel, "excel_file_upload"), "");
}

}  // namespace
}  // namespace vx::sources::providers
