// The viewer's report names only the filters it applied, through the built server in production
// over real sockets: a screen state whose filter, chart click or drill step names a column that
// none of the dashboard's datasets the reader may read has (another subject's column among them)
// is refused with a translated 400 naming the column, alike by the download and the mail, and
// stores nothing; a filter on the dashboard's own column is applied and named.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAdminPassword = "admin-pass-1";

std::string pdf_text(const fs::path& pdf) {
  std::string out;
  if (FILE* p = ::popen(("pdftotext -layout " + pdf.string() + " - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The "message" of a JSON answer; "" for any other answer (a PDF).
std::string message_of(const Reply& r) {
  const json::Json j = r.json();
  return j.is_object() && j.contains("message") && j["message"].is_string() ? j["message"].get<std::string>() : std::string();
}

class ReportView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    store::set_store_base_dir(base.path.string());
    {
      auto conn = store::get_connection(false);
      conn->execute("CREATE TABLE etl_1_orders AS SELECT * FROM (VALUES ('Kuzey', 10.0), ('Güney', 20.0)) AS t(region, amount)");
      conn->execute("CREATE TABLE etl_2_secret AS SELECT 'TOPSECRET_' || CAST(range AS VARCHAR) AS secret_name FROM range(3)");
      store::_safe_close_connection(conn);
    }
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    put_file(base.path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(base.path / "config" / "subjects.json", R"({"subjects": [
        {"id": 1, "name": "Satış", "enabled": true, "etl": [{"id": "d1", "name": "Siparişler", "duckdb_table": "etl_1_orders"}]},
        {"id": 2, "name": "Gizli", "enabled": true, "etl": [{"id": "d2", "name": "Gizli", "duckdb_table": "etl_2_secret"}]}]})");
    // A shared dashboard of subject 1 whose second grid reads subject 2's dataset (kept from
    // before her rights were narrowed): that grid's columns are not hers.
    put_file(base.path / "config" / "dashboards.json", R"([{"id": "pano", "name": "Pano", "subject_id": 1, "layout": [
        {"id": "g1", "data-widget-type": "Grid", "data-etl-id": "d1", "data-grid-columns": "[\"region\", \"amount\"]", "x": 0, "y": 0, "w": 6, "h": 4},
        {"id": "g2", "data-widget-type": "Grid", "data-etl-id": "d2", "data-grid-columns": "[\"secret_name\"]", "x": 6, "y": 0, "w": 6, "h": 4}]}])");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ua"}, {"customer_display_name", "ua"}, {"password", "ua-pass-1"},
                                            {"role", "user"}, {"allowed_subjects", "1"}}));
    ASSERT_EQ(added.json().value("success", false), true) << added.body;
  }

  // ua signed in, reading in `lang`.
  std::string reader(const std::string& lang) {
    std::string cookie = sign_in(port, "ua", "ua-pass-1");
    const Reply switched = exchange(port, "GET", "/set_language/" + lang, cookie);
    if (const std::size_t at = switched.head.find("session="); at != std::string::npos)
      cookie = switched.head.substr(at + 8, switched.head.find_first_of(";\r", at) - at - 8);
    return cookie;
  }

  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
};

TEST_F(ReportView, AFilterOnAColumnTheReaderHasNotIsRefusedNamingItInDownloadAndMail) {
  const std::string tr = reader("tr"), en = reader("en");
  struct Row {
    const char* what;
    std::string state;
    const char* column;
  };
  const std::vector<Row> rows = {
      {"a filter on a column no dataset has", R"({"current_filters": {"nope": "x"}})", "nope"},
      {"a filter on the other subject's column", R"({"current_filters": {"region": "Kuzey", "secret_name": "TOPSECRET_1"}})",
       "secret_name"},
      {"a chart click's filter on it", R"({"widget_filters": {"g1": {"secret_name": "TOPSECRET_1"}}})", "secret_name"},
      {"a drill step on it",
       R"({"drill": {"g1": {"drill_filters": [{"col": "Secret_Name", "op": "", "val": "TOPSECRET_1"}], "next_col": "region"}}})",
       "Secret_Name"},
  };
  const fs::path dashboards = base.path / "config" / "dashboards.json";
  const std::string before = os::read_file(dashboards);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Reply download = exchange(port, "POST", "/export_dashboard_pdf/pano", tr, "application/x-www-form-urlencoded",
                                    form_text({{"view_state", row.state}, {"intro_text", "giriş"}}));
    EXPECT_EQ(download.status, 400) << download.body.substr(0, 200);
    EXPECT_EQ(message_of(download),
              std::string("Ekrandaki filtrelerden biri panonun veri setlerinde olmayan bir kolonu adlandırıyor: ") + row.column);
    const Reply mail = exchange(port, "POST", "/send_dashboard_email/pano", en, "application/x-www-form-urlencoded",
                                form_text({{"email", "a@example.com"}, {"view_state", row.state}, {"intro_text", "intro"}}));
    EXPECT_EQ(mail.status, 400) << mail.body.substr(0, 200);
    EXPECT_EQ(message_of(mail),
              std::string("A filter of the screen names a column that the dashboard's datasets do not have: ") + row.column);
    EXPECT_EQ(os::read_file(dashboards), before) << "a refused report stores no introduction";
  }

  // Her own column is applied and named; a filter left without a value names nothing.
  const Reply pdf = exchange(port, "POST", "/export_dashboard_pdf/pano", tr, "application/x-www-form-urlencoded",
                             form_text({{"view_state", R"({"current_filters": {"region": "Kuzey", "nope": []}})"}}));
  ASSERT_EQ(pdf.status, 200) << pdf.body.substr(0, 300);
  put_file(base.path / "report.pdf", pdf.body);
  const std::string text = pdf_text(base.path / "report.pdf");
  EXPECT_THAT(text, HasSubstr("Filtreler: region: Kuzey"));
  EXPECT_THAT(text, Not(HasSubstr("Güney")));
  EXPECT_THAT(text, Not(HasSubstr("nope")));
  EXPECT_THAT(text, Not(HasSubstr("TOPSECRET")));
  EXPECT_TRUE(child->running());
}

}  // namespace
}  // namespace vx::server::testing
