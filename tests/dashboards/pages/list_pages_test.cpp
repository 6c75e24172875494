// The paged lists of the pages through the whole application: the viewer's full list of
// dashboards, the designer's (and the task page's), the chart catalogue the designer picks from
// and the administrators' chart list. A count that is a whole number of pages has no empty page
// after its last full one, and one more item makes a page of its own.
#include "dashboards/dashboards_installation.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace vx::dashboards {
namespace {

using namespace testing;

// The chart list's rows a rendered page carries, and its paging line.
Json rows_of(const std::string& html) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex(R"(<script type="application/json" id="mc-rows">([^<]*)</script>)"))) return Json();
  return json::loads(m[1].str());
}
std::string page_line_of(const std::string& html) {
  std::smatch m;
  return std::regex_search(html, m, std::regex(R"(data-vx-card-page>· ([^<]*)<)")) ? m[1].str() : "";
}

class PagedLists : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_configuration();
    app_ = make_main_app();
    put_config_json("users.json", Json::parse(R"({"admin": {"id": 1, "role": "admin"}})"));
    put_config_json("subjects.json", Json::parse(R"({"subjects": [{"id": 1, "name": "Satış"}]})"));
  }
  void store(int count) {
    Json charts = Json::array();
    Json dashboards = Json::array();
    for (int i = 1; i <= count; ++i) {
      charts.push_back({{"id", i}, {"title", "Grafik " + std::to_string(i)}, {"subject_id", 1}, {"order", i}});
      dashboards.push_back({{"id", std::to_string(i)}, {"name", "Pano " + std::to_string(i)}, {"subject_id", 1}});
    }
    put_config_json("charts_config.json", Json{{"charts", charts}});
    put_config_json("dashboards.json", dashboards);
  }
  std::unique_ptr<web::App> app_;
};

TEST_F(PagedLists, TheLastPageOfEveryListHoldsItsLastItems) {
  struct Count {
    int stored;
    std::int64_t pages;
    std::size_t on_last;
  } counts[] = {{100, 2, 50}, {101, 3, 1}, {50, 1, 50}};
  web::TestClient admin(*app_);
  test_support::sign_in_as(admin, 1, "admin", "admin", "Yönetici");
  for (const Count& c : counts) {
    store(c.stored);
    SCOPED_TRACE(std::to_string(c.stored) + " stored");
    // The JSON lists: the last page and one past it (which is the last) hold the last items.
    struct List {
      const char* path;
      const char* items;
      const char* first_ref;  // the reference of the first item of a page, for the item number
    } lists[] = {
        {"/api/dashboard_menu?page=", "dashboards", ""},
        {"/api/dashboards?include_templates=1&page=", "dashboards", ""},
        {"/api/chart_menu?page=", "charts", "system_"},
    };
    for (const List& l : lists) {
      for (std::int64_t asked : {c.pages, c.pages + 1}) {
        const Json answer = admin.get(l.path + std::to_string(asked)).json();
        SCOPED_TRACE(l.path + std::to_string(asked));
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        EXPECT_EQ(answer["total"], c.stored);
        EXPECT_EQ(answer["pages"], c.pages);
        EXPECT_EQ(answer["page"], c.pages);
        ASSERT_EQ(answer[l.items].size(), c.on_last);
        const std::string first = std::to_string(c.stored - static_cast<int>(c.on_last) + 1);
        EXPECT_EQ(answer[l.items][0]["id"], std::string(l.first_ref) + first);
      }
    }
    // The administrators' chart list: its rows and its paging line.
    for (std::int64_t asked : {c.pages, c.pages + 1}) {
      const std::string html = admin.get("/manage_charts?page=" + std::to_string(asked)).body();
      const Json rows = rows_of(html);
      SCOPED_TRACE("/manage_charts?page=" + std::to_string(asked));
      ASSERT_EQ(rows.size(), c.on_last);
      EXPECT_EQ(rows[0]["id"], c.stored - static_cast<int>(c.on_last) + 1);
      EXPECT_EQ(page_line_of(html), c.pages > 1 ? "Sayfa " + std::to_string(c.pages) + " / " + std::to_string(c.pages) : "");
    }
  }
}

}  // namespace
}  // namespace vx::dashboards
