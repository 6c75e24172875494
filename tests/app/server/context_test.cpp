// The shared template context: each processor's values for the session and files at hand,
// the translator `t`, the chart-type list and the chart menu.
#include "app/server/chart_type_options.h"
#include "server/charts_menu.h"
#include "app/server/template_bridge.h"
#include "app/server/version.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

// Renders the context keys of the shared processors as JSON.
class ContextTest : public ::testing::Test {
 protected:
  // The probe page prints the shared values as one JSON object, so the tests compare parsed values
  // and their types rather than HTML text. Its three t() calls cover a single label, a key that
  // exists nowhere and a whole section.
  void SetUp() override {
    put_file(probe.path / "context.json.html",
             "{{ {'version_info': version_info, 'chart_type_options': chart_type_options, 'is_locked': is_locked, "
             "'locked_user': locked_user, 'lang': lang, 'charts_config_menu': charts_config_menu, "
             "'sign_out': t('nav.sign_out'), 'missing': t('nav.no_such_key'), 'section': t('chart_types')} | tojson }}");
    t = make_app(probe.path);
  }
  // Both files lie outside the probe folder and would outlast the test that wrote them. The tests
  // that expect the fallback version and an empty chart menu count on their absence, so both are
  // cleared even after a test that failed.
  void TearDown() override {
    put_file(resource_dir() / "static" / "version.json", std::nullopt);
    put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
  }

  // Each call uses a client of its own and replaces the whole session, so nothing carries over
  // from an earlier case, while the application stays the same within a test. The status is
  // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
  Json context(const Json& session = Json::object()) {
    web::TestClient client(*t.app);
    client.session_transaction([&](web::Session& s) { s.mutable_data() = session; });
    web::TestResponse r = client.get("/probe/render/context.json.html");
    EXPECT_EQ(r.status(), 200) << r.body();
    return vx::json::loads(r.body());
  }

  TempDir probe;
  TestApp t;
};

TEST_F(ContextTest, LanguageAndLockFollowTheSession) {
  // session and lang hold JSON text and are parsed before use, which is why lang carries its own
  // quotes; sign_out and locked_user are compared as plain strings.
  struct Case {
    const char* session;
    const char* lang;
    const char* sign_out;
    bool locked;
    const char* locked_user;
  } cases[] = {
      {"{}", "\"tr\"", "Çıkış yap", false, ""},
      {R"({"lang": "en"})", "\"en\"", "Sign out", false, ""},
      {R"({"lang": "xx"})", "\"xx\"", "Çıkış yap", false, ""},  // no file: the Turkish tree
      {R"({"lang": "en", "locked": true, "locked_user_name": "Ayşe"})", "\"en\"", "Sign out", true, "Ayşe"},
      {R"({"locked": false, "locked_user_name": "Ali"})", "\"tr\"", "Çıkış yap", false, "Ali"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    Json ctx = context(vx::json::loads(c.session));
    // The session's language comes back as given even when it has no translations: "xx" stays "xx"
    // while its label is the Turkish one.
    EXPECT_EQ(ctx["lang"], vx::json::loads(c.lang));
    EXPECT_EQ(ctx["sign_out"], c.sign_out);
    EXPECT_EQ(ctx["missing"], "nav.no_such_key");
    EXPECT_EQ(ctx["is_locked"], c.locked);
    // The name does not depend on the lock: the last case has locked false and still gives the
    // name. A session without a name gives an empty string, not null.
    EXPECT_EQ(ctx["locked_user"], c.locked_user);
  }
  EXPECT_EQ(context(Json{{"lang", "en"}})["section"]["type_bar"], "Bar");
}

TEST_F(ContextTest, VersionRecordFromTheFileOrTheFallback) {
  const fs::path file = resource_dir() / "static" / "version.json";
  EXPECT_EQ(context()["version_info"], fallback_version());
  EXPECT_EQ(fallback_version()["current_version"], "2.0.0");
  EXPECT_FALSE(fallback_version().contains("history"));

  put_file(file, R"({"history": [{"version": "1.1"}, {"version": "1.0"}], "current_version": "1.1"})");
  // Comparing the dumped text checks the key order too: history stays ahead of current_version, as
  // in the file. The same application has already answered with the fallback, so a file that
  // appears later must be picked up without a restart.
  EXPECT_EQ(context()["version_info"].dump(), R"({"history":[{"version":"1.1"},{"version":"1.0"}],"current_version":"1.1"})");
  put_file(file, "[1, 2]");
  // Well-formed JSON of another shape is passed on as it is; the fallback serves for a file that
  // is absent or does not parse.
  EXPECT_EQ(context()["version_info"], Json::array({1, 2}));

  put_file(file, "{broken");
  ::testing::internal::CaptureStdout();
  Json record = load_version(resource_dir());
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(record, fallback_version());
  EXPECT_EQ(printed.rfind("Version file load error: Expecting property name enclosed in double quotes", 0), 0u) << printed;
}

// A page's links by endpoint and plain values are kept per thread: every call still gets the URL
// of its own values, calls whose values differ only in how they split never share one, and a
// rule added later is taken up.
TEST_F(ContextTest, LinksByEndpointAndValuesAreThoseOfTheirValues) {
  t.app->route("/probe-chart/<int:chart_id>", {"GET"}, "probe_chart", echo);
  // Two text values side by side can clash once joined: "1:b" with "c" and "1" with "b:c" both
  // read 1:b:c with a colon between them, yet need different URLs.
  t.app->route("/probe-pair/<a>/<b>", {"GET"}, "probe_pair", echo);
  // The loop returns to 1 after 2, and 7 is given both as text and as a number for the same path.
  // A value the rule has no place for, tab, goes into the query with its space as %20, and _anchor
  // becomes the fragment. The order in which a and b are written must not matter.
  put_file(probe.path / "links.html",
           "{% for i in [1, 2, 1] %}{{ url_for('probe_chart', chart_id=i) }} {% endfor %}"
           "{{ url_for('probe_chart', chart_id='7') }} {{ url_for('probe_chart', chart_id=7, tab='x y') }} "
           "{{ url_for('probe_chart', chart_id=7, _anchor='top') }} "
           "{{ url_for('probe_pair', a='1:b', b='c') }} {{ url_for('probe_pair', a='1', b='b:c') }} "
           "{{ url_for('probe_pair', b='c', a='1:b') }} {{ url_for('set_language', lang_code='en') }}");
  const std::string expected =
      "/probe-chart/1 /probe-chart/2 /probe-chart/1 /probe-chart/7 /probe-chart/7?tab=x%20y /probe-chart/7#top "
      "/probe-pair/1:b/c /probe-pair/1/b:c /probe-pair/1:b/c /set_language/en";
  web::TestClient client(*t.app);
  for (int pass = 0; pass < 2; ++pass) {
    web::TestResponse r = client.get("/probe/render/links.html");
    ASSERT_EQ(r.status(), 200) << r.body();
    EXPECT_EQ(r.body(), expected) << "pass " << pass;
  }
  t.app->route("/probe-chart-new/<int:chart_id>/", {"GET"}, "probe_chart_new", echo);
  put_file(probe.path / "links_new.html", "{{ url_for('probe_chart_new', chart_id=3) }}");
  EXPECT_EQ(client.get("/probe/render/links_new.html").body(), "/probe-chart-new/3/");
}

// An endpoint named alone is looked up once per call written in a template, for one route table:
// the same URL on every page, a rule added later taken up, a name that is not an endpoint still
// failing where the template calls it.
TEST_F(ContextTest, LinksByEndpointAloneFollowTheRouteTable) {
  t.app->route("/probe-plain", {"GET"}, "probe_plain", echo);
  put_file(probe.path / "plain.html", "{{ url_for('probe_plain') }} {{ url_for('probe_plain') ~ '?x=<1>' }}");
  web::TestClient client(*t.app);
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(client.get("/probe/render/plain.html").body(), "/probe-plain /probe-plain?x=&lt;1&gt;");
  t.app->route("/probe-plain-new", {"GET"}, "probe_plain_new", echo);
  put_file(probe.path / "plain_new.html", "{{ url_for('probe_plain_new') }} {{ url_for('probe_plain') }}");
  EXPECT_EQ(client.get("/probe/render/plain_new.html").body(), "/probe-plain-new /probe-plain");
  put_file(probe.path / "plain_missing.html", "{{ url_for('probe_plain') }}\n{{ url_for('no_such_endpoint') }}");
  const web::TestResponse missing = client.get("/probe/render/plain_missing.html");
  EXPECT_NE(missing.status(), 200);
}

// The engine reads an application constant where it is; the rendering's own values win.
TEST(TemplateBridgeConstants, AreReadUnderTheRenderingsOwnValues) {
  TempDir folder;
  put_file(folder.path / "c.html", "{{ list|join(',') }} {{ shadowed }} {{ list is defined }}");
  TemplateBridge bridge;
  const web::TemplateLoader loader{{folder.path}, false};
  const web::TemplateRenderer::Constants constants = {
      {"list", std::make_shared<const Json>(Json::array({1, 2}))},
      {"shadowed", std::make_shared<const Json>("constant")}};
  EXPECT_EQ(bridge.render_with_constants("c.html", Json{{"shadowed", "given"}}, constants, loader), "1,2 given True");
  // The same bridge renders again without the given value and the constant is back, so a value
  // given to one rendering does not replace the constant for the next.
  EXPECT_EQ(bridge.render_with_constants("c.html", Json::object(), constants, loader), "1,2 constant True");
}

TEST_F(ContextTest, ChartTypeOptionsInTheirOrderWithTranslatedLabels) {
  Json options = context()["chart_type_options"];
  std::string values;
  for (const Json& o : options) {
    values += o["value"].get<std::string>() + " ";
    EXPECT_EQ(o["label_key"], "type_" + o["value"].get<std::string>());
  }
  EXPECT_EQ(values,
            "bar line pie scatter bubble histogram distribution box violin area heatmap funnel waterfall treemap "
            "sunburst radar gauge combo map_choropleth map_scatter candlestick ");
  // A label missing from a language would not fail a page, since t returns the key itself, so the
  // keys are looked up in both languages here.
  for (const char* lang : {"tr", "en"}) {
    Json labels = context(Json{{"lang", lang}})["section"];
    for (const Json& o : options)
      EXPECT_TRUE(labels.contains(o["label_key"].get<std::string>())) << lang << " " << o["label_key"];
  }
}

TEST_F(ContextTest, ChartMenuListsEnabledSystemChartsByOrder) {
  EXPECT_EQ(context()["charts_config_menu"], Json::array());
  put_file(base_dir() / "config" / "charts_config.json", R"({"charts": [
      {"id": 1, "order": 5},
      {"id": 2, "order": 1, "enabled": false},
      {"id": 3},
      {"id": 4, "order": 1000},
      {"id": 5, "order": 5, "chart_code": "fig = 1", "enabled": true},
      {"id": 6, "order": 999},
      {"id": 7, "order": 2.5}
  ]})");
  Json menu = context()["charts_config_menu"];
  std::vector<int> ids;
  for (const Json& c : menu) {
    ids.push_back(c["id"].get<int>());
    EXPECT_FALSE(c.contains("chart_code"));
  }
  // Entry 2 is disabled and drops out. 7 leads with order 2.5, so fractions count, and 1 and 5
  // share order 5 and keep their file order. 3 has no order and lands after them but ahead of 6 at
  // 999, and 4 at 1000 comes last.
  EXPECT_EQ(ids, (std::vector<int>{7, 1, 5, 3, 6, 4}));
}

TEST(ChartsMenu, FilesWithoutAChartListGiveAnEmptyMenu) {
  // The list may be absent, of the wrong type, or hold entries that are not objects; each of these
  // gives an empty array rather than an exception, so a page can loop over the menu without a
  // check.
  for (const char* text : {"{}", R"({"charts": {}})", "[]", R"({"charts": [1, "x", null]})"})
    EXPECT_EQ(enabled_charts_in_order(vx::json::loads(text)), Json::array()) << text;
}

}  // namespace
}  // namespace vx::server::testing
