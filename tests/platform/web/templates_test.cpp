// Template rendering through the renderer interface: context processors in registration order,
// explicit values winning, route groups' processors and folders.
#include "support.h"

#include <gtest/gtest.h>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

// Writes what it was given, so the test can read the context back.
class EchoRenderer : public TemplateRenderer {
 public:
  // Returns the arguments as JSON text, which the tests parse from the response body to see
  // exactly what the renderer was handed.
  std::string render(std::string_view name, const Json& context, const TemplateLoader& loader) override {
    Json folders = Json::array();
    for (const auto& f : loader.search_path) folders.push_back(f.string());
    return vx::json::dumps({{"name", name}, {"context", context}, {"folders", folders}, {"reload", loader.auto_reload}});
  }
};

TEST(WebTemplates, ProcessorsMergeInOrderAndExplicitValuesWin) {
  AppConfig config;
  config.template_folder = "/app/templates";
  config.templates_auto_reload = true;
  config.secret_key = "k";
  App app(config);
  app.set_template_renderer(std::make_shared<EchoRenderer>());
  // Both processors set "b", and the later one wins, so the page sees 2 while "a" stays 1.
  app.context_processor([] { return Json({{"a", 1}, {"b", 1}}); });
  app.context_processor([] { return Json({{"b", 2}, {"c", 2}, {"d", 2}}); });
  app.route("/", {"GET"}, "index", [](Request&) {
    // Set inside the handler before rendering, so the context has to show the session as it is at
    // that moment.
    current_session().set("user_id", 3);
    // "d" comes from the second processor as 2 and from this call as "explicit"; the call's value
    // must win.
    return html(render_template("index.html", {{"d", "explicit"}}));
  });
  RouteGroup group("grp", "/grp", "/grp/templates");
  // "c" is also set to 2 by the app, so its value tells whether this processor ran, and whether it
  // ran after the app's.
  group.context_processor([] { return Json({{"c", 3}, {"e", 3}}); });
  group.route("/page", {"GET"}, "page", [](Request&) { return html(render_template("grp/page.html")); });
  app.register_group(group);

  TestClient client(app);
  Json page = client.get("/?x=1").json();
  EXPECT_EQ(page["name"], "index.html");
  // The group's folder is searched even for a page outside the group, after the app's own folder.
  EXPECT_EQ(page["folders"], Json({"/app/templates", "/grp/templates"}));
  EXPECT_EQ(page["reload"], true);
  const Json& ctx = page["context"];
  EXPECT_EQ(ctx["a"], 1);
  EXPECT_EQ(ctx["b"], 2);
  EXPECT_EQ(ctx["c"], 2);
  EXPECT_EQ(ctx["d"], "explicit");
  EXPECT_FALSE(ctx.contains("e")) << "a group's processor ran for a rule outside the group";
  EXPECT_EQ(ctx["session"]["user_id"], 3);
  EXPECT_EQ(ctx["request"]["endpoint"], "index");
  // Query values stay text, so x=1 arrives as "1" and not as a number.
  EXPECT_EQ(ctx["request"]["args"]["x"], "1");

  Json grouped = client.get("/grp/page").json()["context"];
  // Within the group its processor runs after the app's: 3 replaces 2.
  EXPECT_EQ(grouped["c"], 3);
  EXPECT_EQ(grouped["e"], 3);
  EXPECT_EQ(grouped["request"]["blueprint"], "grp");
}

TEST(WebTemplates, ConstantsAreSeenUnderEveryOtherValue) {
  App app;
  app.set_template_renderer(std::make_shared<EchoRenderer>());
  // Each of the three constants meets a different layer: "list" has no rival, "shadowed" is also
  // set by a processor and "explicit" by the render call.
  app.context_constant("list", std::make_shared<const Json>(Json::array({1, 2})));
  app.context_constant("shadowed", std::make_shared<const Json>("constant"));
  app.context_constant("explicit", std::make_shared<const Json>("constant"));
  app.context_processor([] { return Json({{"shadowed", "processor"}}); });
  app.route("/", {"GET"}, "index", [](Request&) { return html(render_template("index.html", {{"explicit", "given"}})); });
  TestClient client(app);
  const Json ctx = client.get("/").json()["context"];
  EXPECT_EQ(ctx["list"], Json::array({1, 2}));
  EXPECT_EQ(ctx["shadowed"], "processor");
  EXPECT_EQ(ctx["explicit"], "given");
}

TEST(WebTemplates, WithoutARendererRenderingFails) {
  App app;
  // The failure is expected, so an empty logger takes the exception.
  app.set_exception_logger([](const Request&, std::exception_ptr) {});
  // No renderer is set, so render_template() fails inside the handler and the client sees that as
  // a 500 answer.
  app.route("/", {"GET"}, "index", [](Request&) { return html(render_template("x.html")); });
  TestClient client(app);
  EXPECT_EQ(client.get("/").status(), 500);
}

}  // namespace
