// Pages written again from their first rendering: the same user, rights and language get the
// bytes they got before, and whatever the page reads (its stores, the session's language, a
// message shown once) shows in the next page as soon as it changes, a static file's new
// version as soon as the versions are looked at again.
#include "server_test_support.h"

#include "platform/json/json.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vx::server::testing {
namespace {

struct Reader {
  const char* user;
  const char* role;
  const char* lang;
  const char* page;
};

std::string page_of(web::App& app, const Reader& who, const Json& extra = Json::object()) {
  web::TestClient client(app);
  test_support::sign_in_as(client, who.role == std::string("admin") ? 1 : 2, who.user, who.role, who.user);
  client.session_transaction([&](web::Session& s) {
    s.set("lang", who.lang);
    for (const auto& [key, value] : extra.items()) s.set(key, value);
  });
  web::TestResponse r = client.get(who.page);
  EXPECT_EQ(r.status(), 200) << who.user << " " << who.page << " " << r.location();
  return r.body();
}

class PageMemo : public ::testing::Test {
 protected:
  void SetUp() override {
    put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
    t = make_app(probe.path);
  }
  void TearDown() override {
    put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
    put_file(resource_dir() / "static" / "memo-probe.js", std::nullopt);
  }
  TempDir probe;
  TestApp t;
};

TEST_F(PageMemo, EachReaderGetsTheBytesOfTheirFirstRenderingAndNoOneElses) {
  const Reader readers[] = {
      {"admin", "admin", "tr", "/admin_dashboard"}, {"admin", "admin", "en", "/admin_dashboard"},
      {"admin", "admin", "tr", "/charts"},          {"ayse", "user", "tr", "/charts"},
      {"ayse", "user", "en", "/charts"},
  };
  std::vector<std::string> first;
  for (const Reader& who : readers) first.push_back(page_of(*t.app, who));
  // Readers in turn, each three times more: the later pages come from the memo.
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < std::size(readers); ++i)
      EXPECT_EQ(page_of(*t.app, readers[i]), first[i]) << readers[i].user << " " << readers[i].lang << " "
                                                        << readers[i].page << " round " << round;
  EXPECT_NE(first[0], first[1]);  // the language is read
  EXPECT_NE(first[2], first[3]);  // so are the user and their rights
  EXPECT_NE(first[3], first[4]);
  // A user's request for the administrator's page, remembered for the administrator, is refused.
  web::TestClient client(*t.app);
  test_support::sign_in_as(client, 2, "ayse", "user", "ayse");
  EXPECT_NE(client.get("/admin_dashboard").status(), 200);
}

TEST_F(PageMemo, WhatThePageReadsShowsAtOnce) {
  const Reader admin{"admin", "admin", "tr", "/admin_dashboard"};
  const std::string before = page_of(*t.app, admin);
  ASSERT_EQ(page_of(*t.app, admin), before);
  ASSERT_EQ(page_of(*t.app, admin), before);
  // A system chart added to the menu.
  put_file(base_dir() / "config" / "charts_config.json",
           R"({"charts": [{"id": 41, "title": "Bellek sınaması grafiği", "enabled": true, "order": 1}]})");
  const std::string with_chart = page_of(*t.app, admin);
  EXPECT_NE(with_chart.find("Bellek sınaması grafiği"), std::string::npos);
  EXPECT_EQ(page_of(*t.app, admin), with_chart);
  // A message is shown once, on the next page only.
  const std::string flashed = page_of(*t.app, admin, Json{{"_flashes", Json::array({Json::array({"info", "Bir kez gösterilir"})})}});
  EXPECT_NE(flashed.find("Bir kez gösterilir"), std::string::npos);
  EXPECT_EQ(page_of(*t.app, admin), with_chart);
  put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
  EXPECT_EQ(page_of(*t.app, admin), before);
}

TEST_F(PageMemo, AStaticFileReplacedOnDiskGetsItsNewVersionOnceTheVersionsAreLookedAtAgain) {
  put_file(probe.path / "static-url.html", "<script src=\"{{ url_for('static', filename='memo-probe.js') }}\"></script>");
  const fs::path file = resource_dir() / "static" / "memo-probe.js";
  put_file(file, "var a = 1;\n");
  auto render = [&] {
    web::TestClient client(*t.app);
    web::TestResponse r = client.get("/probe/render/static-url.html");
    EXPECT_EQ(r.status(), 200) << r.body();
    return r.body();
  };
  const std::string first = render();
  ASSERT_EQ(render(), first);
  ASSERT_EQ(render(), first);
  put_file(file, "var a = 22;\n");
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  // Versions are looked at again within a second, as without the memo: the page waits for them.
  std::string second = render();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (second == first && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second = render();
  }
  EXPECT_NE(second, first);
  EXPECT_EQ(render(), second);
}

}  // namespace
}  // namespace vx::server::testing
