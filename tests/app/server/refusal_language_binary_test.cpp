// Refusals of the built server in its reader's language, over real sockets: the chart data of a
// chart the user may not see.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vx::server::testing {
namespace {

constexpr const char* kAdminPassword = "admin-pass-1";

// The session cookie an answer sets, else `kept`.
std::string cookie_after(const Reply& r, const std::string& kept) {
  const std::size_t at = r.head.find("session=");
  if (at == std::string::npos) return kept;
  return r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

class RefusalLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    put_file(base.path / "config" / "company_profile.json", R"({"name": "Acme", "email": "a@example.com"})");
    // A chart of the administrator's own, which nobody else may read.
    put_file(base.path / "config" / "user_charts.json",
                           R"([{"id": 5, "user_id": 1, "title": "Admin's", "subject_id": 1, "etl_id": "e1",
                                "metric_spec": {"chart_family": "bar", "x_dimension": "region",
                                                "measures": [{"column": "amount"}]}}])");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword,
                                                             "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ayse"}, {"customer_display_name", "Ayşe"},
                                            {"password", "ayse-pass-1"}, {"role", "user"}}));
    ASSERT_EQ(added.json().value("success", false), true) << added.body;
    // One session of the user in each language.
    for (const char* lang : {"tr", "en"}) {
      const std::string session = sign_in(port, "ayse", "ayse-pass-1");
      ASSERT_FALSE(session.empty());
      const Reply switched = exchange(port, "GET", std::string("/set_language/") + lang, session);
      sessions[lang] = cookie_after(switched, session);
    }
  }

  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::map<std::string, std::string> sessions;
};

TEST_F(RefusalLanguage, AChartTheUserMayNotSeeIsRefusedInTheSessionsLanguage) {
  const std::map<std::string, std::string> not_found = {{"tr", "Grafik bulunamadı"}, {"en", "Chart not found"}};
  for (const char* lang : {"tr", "en"}) {
    for (const char* path : {"/api/get_chart_data/user_5", "/api/get_chart_data/user_5?forecast=1&forecast_horizon=3",
                             "/api/get_chart_data_preview/user_5"}) {
      SCOPED_TRACE(std::string(lang) + " " + path);
      const Reply r = exchange(port, "GET", path, sessions[lang], "", "", 60);
      EXPECT_EQ(r.status, 404) << r.body;
      EXPECT_EQ(r.json(), (Json{{"error", not_found.at(lang)}})) << r.body;
    }
  }
}

}  // namespace
}  // namespace vx::server::testing
