// The table of template constructs (tests/fixtures/platform/templates/cases.jsonl): each case is
// a template text rendered with auto-escaping over one shared context, with the expected text
// or an expected error message. The expected texts were checked against Jinja's own output,
// except where this engine is meant to differ (cases marked "jinja": false).
#include "platform/json/json.h"
#include "platform/templates/environment.h"
#include "platform/templates/escape.h"
#include "support/attribute_escape.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vt = vx::templates;
using vx::json::Json;

namespace {

struct Case {
  int line;
  Json data;
};

const std::map<std::string, std::vector<Case>>& cases() {
  static const std::map<std::string, std::vector<Case>> all = [] {
    std::map<std::string, std::vector<Case>> out;
    std::ifstream in(std::string(VX_FIXTURES_DIR) + "/platform/templates/cases.jsonl");
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      Json c = vx::json::loads(text);
      out[c.at("group").get<std::string>()].push_back({line, std::move(c)});
    }
    return out;
  }();
  return all;
}

std::vector<std::string> groups() {
  std::vector<std::string> out;
  for (const auto& [name, list] : cases()) out.push_back(name);
  return out;
}

vt::Context shared_context() {
  vt::Context ctx(vx::json::loads(R"({
    "user": {"name": "Ada <admin>", "age": 36, "tags": ["x", "y"], "admin": true},
    "items": [{"name": "b", "price": 2.5, "qty": 3}, {"name": "a", "price": 10, "qty": 0},
              {"name": "c", "price": 1, "qty": 7}],
    "n": 7, "f": 2.0, "s": "Hello World", "html": "<b>bold</b>", "empty": [], "d": {"b": 1, "a": 2},
    "none": null})"));
  ctx.set_function("t", [](const vt::CallArgs& a) { return "T[" + a.positional.at(0).get<std::string>() + "]"; });
  ctx.set_function("url_for", [](const vt::CallArgs& a) {
    std::string out = "/" + a.positional.at(0).get<std::string>();
    for (const auto& [k, v] : a.keyword) out += ";" + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
    return out;
  });
  ctx.set_function("raw_html", [](const vt::CallArgs&) { return vt::CallResult::markup("<i>ok</i>"); });
  return ctx;
}

class TemplateConstructs : public ::testing::TestWithParam<std::string> {};

TEST_P(TemplateConstructs, RenderAsExpected) {
  vt::Environment env({});
  const vt::Context ctx = shared_context();
  for (const Case& c : cases().at(GetParam())) {
    const std::string tpl = c.data.at("template").get<std::string>();
    SCOPED_TRACE("cases.jsonl line " + std::to_string(c.line) + ": " + tpl);
    if (c.data.contains("expected")) {
      try {
        EXPECT_EQ(env.render_string(tpl, ctx), c.data.at("expected").get<std::string>());
      } catch (const std::exception& e) {
        ADD_FAILURE() << "threw: " << e.what();
      }
    } else {
      const std::string want = c.data.at("error").get<std::string>();
      try {
        std::string out = env.render_string(tpl, ctx);
        ADD_FAILURE() << "no error, rendered: " << out;
      } catch (const vt::TemplateError& e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("<string>:", 0), 0u) << what;  // every error names the place
        EXPECT_NE(what.find(want), std::string::npos) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TemplateConstructs, ::testing::ValuesIn(groups()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(TemplateConstructs, TemplateWithoutAutoescapeLeavesTextAlone) {
  vt::Options options;
  options.autoescape_strings = false;
  vt::Environment env({}, options);
  vt::Context ctx;
  ctx.set("html", "<b>");
  EXPECT_EQ(env.render_string("{{ html }} {{ html|e }} {% macro m() %}<i>{% endmacro %}{{ m() }} {{ ['<a>', html|e]|join }}", ctx),
            "<b> &lt;b&gt; <i> <a>&lt;b&gt;");
}

// Escaped values stand inside attributes of either quote, as templates put them, and the helpers
// behind the "e" filter and the autoescape escape alike.
TEST(TemplateConstructs, EscapedValuesStayInsideTheirAttributes) {
  using vx::test_support::attribute_escape_faults;
  const auto appended = [](std::string_view t) {
    std::string out = "kept";
    vt::append_escaped(out, t);
    return out.substr(4);
  };
  vt::Environment env({});
  const auto rendered = [&](std::string_view t) {
    vt::Context ctx;
    ctx.set("v", std::string(t));
    return env.render_string("{{ v }}", ctx);
  };
  const std::pair<const char*, std::function<std::string(std::string_view)>> ways[] = {
      {"escape_html", [](std::string_view t) { return vt::escape_html(t); }},
      {"append_escaped", appended},
      {"autoescape", rendered}};
  for (const auto& [name, escape] : ways) {
    const auto faults = attribute_escape_faults(escape);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
  }
}

// A lookup function prints what it finds as any value prints (escaped), and leaves every call it
// cannot answer so, or does not look up, to its function.
TEST(TemplateConstructs, ALookupFunctionAnswersWhatItFindsAndCallsItsFunctionOtherwise) {
  vt::Environment env({});
  const Json found = "found", html = "<b>";
  int called = 0;
  vt::Context ctx;
  ctx.set_lookup_function(
      "t", {[&](std::string_view key) -> const Json* { return key == "k" ? &found : key == "html" ? &html : nullptr; },
            [&](const vt::CallArgs& a) -> vt::CallResult {
              ++called;
              std::string out = "F[";
              for (const Json& v : a.positional) out += v.is_string() ? v.get<std::string>() : v.dump();
              for (const auto& [k, v] : a.keyword) out += k + "=" + v.get<std::string>();
              return out + "]";
            }});
  const struct {
    const char* tpl;
    const char* expected;
    int calls;
  } cases[] = {
      {"{{ t('k') }}", "found", 0},
      {"{{ t('html') }}", "&lt;b&gt;", 0},
      {"{% set x = t('k') %}{{ x ~ '!' }} {{ x|length }} {{ [t('k')]|join }}", "found! 5 found", 0},
      {"{{ t('missing') }}", "F[missing]", 1},
      {"{{ t(key='k') }}", "F[key=k]", 1},
      {"{{ t(7) }}", "F[7]", 1},
      {"{{ t('k', 'x') }}", "F[kx]", 1},
      {"{{ t is callable }} {{ t is defined }}", "True True", 0},
  };
  for (const auto& c : cases) {
    called = 0;
    EXPECT_EQ(env.render_string(c.tpl, ctx), c.expected) << c.tpl;
    EXPECT_EQ(called, c.calls) << c.tpl;
  }
  EXPECT_NE(ctx.find_function("t"), nullptr);
  EXPECT_EQ(ctx.find_value("t"), nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedFrames = true;
#else
constexpr bool kSanitizedFrames = false;
#endif

// Nesting bounds hold on any stack a server thread has: the parser refuses too deep a tree, and
// whatever still recurses (macros calling macros, includes) stops with an error before the stack
// runs out, also on a thread with a small stack.
TEST(TemplateConstructs, DeepNestingFailsCleanlyOnSmallThreadStacks) {
  vt::Environment env({});
  const std::string deep_parens = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
  const std::string deep_ifs = [] {
    std::string t;
    for (int i = 0; i < 5000; ++i) t += "{% if 1 %}";
    t += "x";
    for (int i = 0; i < 5000; ++i) t += "{% endif %}";
    return t;
  }();
  // A macro that recurses through nested expressions at every level, without end.
  const std::string recursion = "{% macro m(n) %}{{ [[[[[[[[[[(m(n + 1))]]]]]]]]]] }}{% endmacro %}{{ m(0) }}";
  const std::string near_limit = "{{ " + std::string(90, '(') + "1" + std::string(90, ')') + " }}";
  for (std::size_t stack : {std::size_t{256} << 10, std::size_t{1} << 20, std::size_t{8} << 20}) {
    SCOPED_TRACE("stack " + std::to_string(stack >> 10) + " KiB");
    std::vector<std::string> errors;
    std::string near;
    auto body = [&] {
      for (const std::string* t : {&deep_parens, &deep_ifs, &recursion}) {
        try {
          env.render_string(*t, vt::Context());
          errors.push_back("(no error)");
        } catch (const vt::TemplateError& e) {
          errors.push_back(e.what());
        }
      }
      try {
        near = env.render_string(near_limit, vt::Context());
      } catch (const vt::TemplateError& e) {
        near = e.what();
      }
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    auto run = [](void* f) -> void* {
      (*static_cast<decltype(body)*>(f))();
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("nested too deeply"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("nested too deeply"), std::string::npos) << errors[1];
    EXPECT_TRUE(errors[2].find("maximum recursion depth") != std::string::npos ||
                errors[2].find("for this thread's stack") != std::string::npos)
        << errors[2];
    // Within the bounds a big enough stack renders; a small one may refuse, but cleanly. The
    // sanitizer's larger frames meet the stack guard sooner: there any stack may refuse.
    if (stack >= (std::size_t{1} << 20) && !kSanitizedFrames) {
      EXPECT_EQ(near, "1");
    } else {
      EXPECT_TRUE(near == "1" || near.find("stack") != std::string::npos) << near;
    }
  }
}

}  // namespace
