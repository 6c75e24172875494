// Templates loaded from folders: inheritance with super(), include, import, loader folders and
// names, auto-escaping by file name, reloading changed files, error places, C++ functions and
// filters, lookup functions of one generation asked once per call of a template, and many
// threads rendering through one environment.
#include "platform/json/json.h"
#include "platform/templates/environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace vt = vx::templates;
using vx::json::Json;

namespace {

// Adds file writing to the shared temporary folder. It has the base class's name, so the tests
// below get this version.
class TempDir : public vx::test_support::TempDir {
 public:
  // The method hides the base's data member of the same name, so the member has to be named with
  // its class.
  const fs::path& path() const { return vx::test_support::TempDir::path; }
  void write(const std::string& name, const std::string& text) const {
    // The name may contain folders, which are created first, and even "..", which one test uses to
    // place a file outside the folder.
    fs::path p = path() / name;
    fs::create_directories(p.parent_path());
    // Binary mode keeps newlines as written, which the trailing-newline checks depend on. The
    // temporary stream closes at the end of the statement, so the text is on disk before a
    // template is rendered.
    std::ofstream(p, std::ios::binary) << text;
  }
};

// Returns the message of a template error, or a fixed text that makes the caller's comparison fail
// readably. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const vt::TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

// GoogleTest builds a new fixture object for each test, so files and context values do not carry
// over.
class TemplateFiles : public ::testing::Test {
 protected:
  TempDir dir;
  vt::Context ctx;
};

TEST_F(TemplateFiles, InheritanceWithBlocksAndSuperOverThreeLevels) {
  dir.write("base.html",
            "<title>{% block title %}Site{% endblock %}</title>\n"
            "<main>{% block content %}base content{% block inner %}[inner]{% endblock %}{% endblock %}</main>\n"
            "{% block footer %}{{ footer_text }}{% endblock %}\n");
  // Text outside the blocks of a child template is not output, but its top-level set still runs:
  // footer_text reaches the footer block, which only base.html defines.
  dir.write("page.html",
            "{% extends 'base.html' %}\n"
            "ignored text outside blocks {{ 1 / 0 if false }}\n"
            "{% set footer_text = 'from page' %}\n"
            "{% block title %}Page - {{ super() }}{% endblock %}\n"
            "{% block content %}{{ super() }} + page{% endblock %}\n");
  // The inner block is defined in base.html alone. The override must still apply when page.html
  // reaches it through super() in its content block.
  dir.write("leaf.html",
            "{% extends \"page.html\" %}"
            "{% block title %}Leaf / {{ super() }}{% endblock %}"
            "{% block inner %}<{{ who }}>{% endblock %}");
  vt::Environment env({dir.path()});
  ctx.set("who", "<me>");
  // The title is built from the leaf inwards, "Leaf / ", then "Page - ", then "Site". The angle
  // brackets written in the template stay, the value of who is escaped, and the result of super()
  // is not escaped a second time.
  EXPECT_EQ(env.render("leaf.html", ctx),
            "<title>Leaf / Page - Site</title>\n"
            "<main>base content<&lt;me&gt;> + page</main>\n"
            "from page");
  // Rendering the parent afterwards shows that the leaf's overrides stay with the leaf: inner is
  // the base's version again.
  EXPECT_EQ(env.render("page.html", ctx),
            "<title>Page - Site</title>\n<main>base content[inner] + page</main>\nfrom page");
}

TEST_F(TemplateFiles, SuperWithoutParentBlockAndDoubleExtendsFail) {
  // Rendered directly, the block is the topmost one, so super() has nothing to call.
  dir.write("base.html", "{% block a %}{{ super() }}{% endblock %}");
  dir.write("twice.html", "{% extends 'base.html' %}{% extends 'base.html' %}");
  vt::Environment env({dir.path()});
  EXPECT_EQ(error_of([&] { env.render("base.html", ctx); }), "base.html:1: super(): there is no parent block called 'a'");
  EXPECT_EQ(error_of([&] { env.render("twice.html", ctx); }), "twice.html:1: extended multiple times");
  // Cycles: an extends cycle would run forever; an include cycle ends at the depth bound and
  // says so (including a running template on purpose, to draw a tree, stays allowed).
  dir.write("a.html", "{% extends 'b.html' %}");
  dir.write("b.html", "{% extends 'a.html' %}");
  dir.write("loop.html", "x{% include 'loop.html' %}");
  // Each level includes itself with n one lower and stops at 0, so the recursion is bounded by the
  // data.
  dir.write("tree.html", "({{ n }}{% if n > 0 %}{% with n = n - 1 %}{% include 'tree.html' %}{% endwith %}{% endif %})");
  // The error is placed in b.html, whose extends closes the cycle, although rendering began with
  // a.html.
  EXPECT_EQ(error_of([&] { env.render("a.html", ctx); }), "b.html:1: extends cycle: a.html \u2192 b.html \u2192 a.html");
  EXPECT_NE(error_of([&] { env.render("loop.html", ctx); }).find("include cycle: loop.html \u2192 loop.html"), std::string::npos);
  ctx.set("n", 3);
  EXPECT_EQ(env.render("tree.html", ctx), "(3(2(1(0))))");
}

TEST_F(TemplateFiles, IncludeSeesTheCurrentContextAndCanBeOptional) {
  // The included row reads the loop and item of the template around it, but the variable it sets
  // must not flow back: list.html prints an empty pair of brackets for leaked.
  dir.write("row.html", "<li>{{ loop.index }}:{{ item }}{% set leaked = 1 %}</li>");
  dir.write("list.html",
            "{% for item in ['a', '<b>'] %}{% include 'row.html' %}{% endfor %}[{{ leaked }}]"
            "{% include 'missing.html' ignore missing %}"
            "{% include ['nope.html', 'row.html'] without context %}");
  dir.write("bad.html", "line 1\n{% include 'missing.html' %}");
  dir.write("alone.html", "{{ item }}|{{ site }}");
  dir.write("outer.html", "{% include 'alone.html' without context %} {% include 'alone.html' %}");
  vt::Environment env({dir.path()});
  // The last item comes from the list of names: nope.html does not exist, so row.html is taken.
  // Being without context, it prints nothing for loop.index and item.
  EXPECT_EQ(env.render("list.html", ctx), "<li>1:a</li><li>2:&lt;b&gt;</li>[]<li>:</li>");
  // Without context an included template sees the environment's globals only.
  env.add_global("site", "S");
  vt::Context with_item;
  with_item.set("item", "ctx");
  EXPECT_EQ(env.render("outer.html", with_item), "|S ctx|S");
  try {
    env.render("bad.html", ctx);
    ADD_FAILURE() << "no error";
  } catch (const vt::TemplateNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "bad.html:2: template 'missing.html' not found");
    EXPECT_EQ(e.name(), "missing.html");
  }
}

TEST_F(TemplateFiles, ImportsAndFromImportsWithAndWithoutContext) {
  dir.write("forms.html",
            "{% macro input(name, value='', type='text') -%}\n"
            "<input type=\"{{ type }}\" name=\"{{ name }}\" value=\"{{ value }}\">\n"
            "{%- endmacro %}\n"
            "{% macro label(text) %}<label>{{ text }}|{{ site }}|{{ secret }}</label>{% endmacro %}\n"
            "{% set version = 3 %}{% set _hidden = 1 %}");
  // The same macro file is imported as a module, by names with and without an alias, and once more
  // with context.
  dir.write("page.html",
            "{% import 'forms.html' as f %}{% from 'forms.html' import input as field, label %}"
            "{{ f.input('q', value='a\"b') }} {{ field('p', type='password') }} {{ f.version }} "
            "{{ label('L') }} {% from 'forms.html' import label as cl with context %}{{ cl('C') }}");
  // A name the template does not export fails only where it is used.
  dir.write("bad.html", "{% from 'forms.html' import nothing %}[{{ nothing }}]{{ nothing() }}");
  dir.write("unused.html", "{% from 'forms.html' import nothing, label %}ok[{{ nothing }}]{{ nothing is defined }}");
  vt::Environment env({dir.path()});
  env.add_global("site", "Vexorant");
  ctx.set("secret", "s3");
  // A macro imported without context sees the global site but not the context's secret, so that
  // field stays empty in the first label. The import with context shows s3. The quote in the value
  // is escaped inside the attribute, while the macro's own markup is not.
  EXPECT_EQ(env.render("page.html", ctx),
            "<input type=\"text\" name=\"q\" value=\"a&#34;b\"> <input type=\"password\" name=\"p\" value=\"\"> 3 "
            "<label>L|Vexorant|</label> <label>C|Vexorant|s3</label>");
  // Printing the name that was not exported gives nothing, and it counts as undefined.
  EXPECT_EQ(env.render("unused.html", ctx), "ok[]False");
  // Printing the name passes here too; calling it is what raises the error.
  EXPECT_EQ(error_of([&] { env.render("bad.html", ctx); }),
            "bad.html:1: the template 'forms.html' does not export the requested name 'nothing'");
}

TEST_F(TemplateFiles, FoldersAreSearchedInOrderAndNamesStayInside) {
  TempDir second;
  dir.write("admin/users.html", "first {{ 1 }}");
  second.write("admin/users.html", "second");
  second.write("group.html", "from group folder");
  // The file really exists beside the temporary folder, so the refusals below cannot come from a
  // missing file.
  dir.write("../outside-secret.html", "secret");
  vt::Environment env({dir.path(), second.path()});
  // Both folders hold this name, and the one given first wins.
  EXPECT_EQ(env.render("admin/users.html", ctx), "first 1");
  // A leading "./" and a doubled slash lead to the same template.
  EXPECT_EQ(env.render("./admin//users.html", ctx), "first 1");
  EXPECT_EQ(env.render("group.html", ctx), "from group folder");
  EXPECT_TRUE(env.has_template("group.html"));
  // The second name climbs out by way of a folder that exists, and the last one is a folder, not a
  // file. All four must look like templates that do not exist.
  for (const std::string name : {"../outside-secret.html", "admin/../../outside-secret.html", "nope.html", "admin"}) {
    EXPECT_FALSE(env.has_template(name)) << name;
    EXPECT_THROW(env.render(name, ctx), vt::TemplateNotFound) << name;
  }
  // The file lies outside the fixture's folder, so the test removes it itself.
  fs::remove(dir.path().parent_path() / "outside-secret.html");
  TempDir third;
  third.write("late.html", "late");
  // A folder can be added after the environment has already rendered.
  env.add_folder(third.path());
  EXPECT_EQ(env.render("late.html", ctx), "late");
}

TEST_F(TemplateFiles, AutoescapeFollowsTheFileName) {
  // The upper-case extension shows that letter case does not matter when the file name decides on
  // escaping.
  for (const char* name : {"a.html", "a.HTM", "a.xml", "a.txt", "a.js"}) dir.write(name, "{{ v }}");
  vt::Environment env({dir.path()});
  ctx.set("v", "<&>");
  EXPECT_EQ(env.render("a.html", ctx), "&lt;&amp;&gt;");
  EXPECT_EQ(env.render("a.HTM", ctx), "&lt;&amp;&gt;");
  EXPECT_EQ(env.render("a.xml", ctx), "&lt;&amp;&gt;");
  EXPECT_EQ(env.render("a.txt", ctx), "<&>");
  EXPECT_EQ(env.render("a.js", ctx), "<&>");
  // A plain-text template's macros give plain text, also inside an escaping page.
  dir.write("m.txt", "{% macro m(x) %}<{{ x }}>{% endmacro %}");
  dir.write("p.html", "{% import 'm.txt' as m %}{{ m.m('&') }}");
  // The macro returns the plain text "<&>", and the page escapes all of it exactly once. If the
  // result counted as markup, its angle brackets would reach the page unescaped.
  EXPECT_EQ(env.render("p.html", ctx), "&lt;&amp;&gt;");
}

TEST_F(TemplateFiles, ChangedFilesAreReparsedOnlyWithAutoReload) {
  dir.write("a.html", "one\n");
  vt::Options fixed;
  fixed.auto_reload = false;
  vt::Environment reloading({dir.path()});
  // Both environments read the same folder and differ only in auto_reload, so a different result
  // comes from that option.
  vt::Environment production({dir.path()}, fixed);
  EXPECT_EQ(reloading.render("a.html", ctx), "one");  // one trailing newline is dropped
  EXPECT_EQ(production.render("a.html", ctx), "one");
  auto before = fs::last_write_time(dir.path() / "a.html");
  dir.write("a.html", "two\n\n");
  // Two quick writes can get the same file time, and a reload that compares times would then miss
  // the change. Moving the time two seconds past the old one rules that out.
  fs::last_write_time(dir.path() / "a.html", before + std::chrono::seconds(2));
  // The file ends in two newlines and loses one of them.
  EXPECT_EQ(reloading.render("a.html", ctx), "two\n");
  // Without auto_reload the cached template stays in use until clear_cache() is called.
  EXPECT_EQ(production.render("a.html", ctx), "one");
  production.clear_cache();
  EXPECT_EQ(production.render("a.html", ctx), "two\n");
  fs::remove(dir.path() / "a.html");
  // A cached copy must not outlive its deleted file when reloading is on.
  EXPECT_THROW(reloading.render("a.html", ctx), vt::TemplateNotFound);
}

TEST_F(TemplateFiles, ErrorsNameTheFileAndLineWhereTheyHappen) {
  dir.write("users.html", "<table>\n{% for u in users %}\n<tr>\n{% endfor %}\n{% endfor %}\n");
  dir.write("macros.html", "{% macro cell(v) %}\n<td>{{ v.x + 1 }}</td>\n{% endmacro %}");
  dir.write("base.html", "{% block body %}{% endblock %}");
  dir.write("child.html",
            "{% extends 'base.html' %}{% import 'macros.html' as m %}\n"
            "{% block body %}\n{{ m.cell({'x': 1}) }}\n{{ m.cell({'x': 'a'}) }}{% endblock %}");
  dir.write("undefined.html", "\n\n{{ missing_function('x') }}");
  vt::Environment env({dir.path()});
  EXPECT_EQ(error_of([&] { env.render("users.html", ctx); }), "users.html:5: unexpected 'endfor'");
  EXPECT_EQ(error_of([&] { env.render("child.html", ctx); }),
            "macros.html:2: can only concatenate str (not \"int\") to str");
  EXPECT_EQ(error_of([&] { env.render("undefined.html", ctx); }), "undefined.html:3: 'missing_function' is undefined");
  try {
    env.render("users.html", ctx);
  } catch (const vt::TemplateSyntaxError&) {
    SUCCEED();
  }
}

TEST_F(TemplateFiles, FunctionsAndFiltersWrittenInCpp) {
  dir.write("page.html",
            "{{ t('common.save') }}|{{ url_for('login', next='/a?b') }}|{{ money(1234.5) }}|{{ 'x'|shout(3) }}|"
            "{{ icon('<save>') }}|{{ (items|length)|shout }}|{{ fails() }}");
  vt::Environment env({dir.path()});
  // The filtered value comes apart from the arguments. The count is read by position or as "times"
  // and defaults to 1, so 'x'|shout(3) gives "x!x!x!" and the number 2 gives "2!".
  env.add_filter("shout", [](const Json& v, const vt::CallArgs& a) {
    std::string s = v.is_string() ? v.get<std::string>() : v.dump();
    const Json* times = a.get(0, "times");
    std::string out;
    for (int i = 0; i < (times ? times->get<int>() : 1); ++i) out += s + "!";
    return out;
  });
  env.add_function("icon", [](const vt::CallArgs& a) {
    // Marked as markup, the result is not escaped. The substring takes the four characters after
    // the "<", which turns "<save>" into "save".
    return vt::CallResult::markup("<i class=\"bi\">" + a.positional.at(0).get<std::string>().substr(1, 4) + "</i>");
  });
  // Returns a double, so 1234.5 * 2 prints as 2469.0 with its decimal.
  env.add_function("money", [](const vt::CallArgs& a) { return a.positional.at(0).get<double>() * 2; });
  // An ordinary C++ exception must come out as a template error that carries the place of the
  // call.
  env.add_function("fails", [](const vt::CallArgs&) -> vt::CallResult { throw std::runtime_error("service down"); });
  // A plain string result is escaped like any value, so the page shows &lt;common.save&gt;.
  ctx.set_function("t", [](const vt::CallArgs& a) { return "<" + a.positional.at(0).get<std::string>() + ">"; });
  ctx.set_function("url_for", [](const vt::CallArgs& a) {
    // The template passes next by keyword, and get() finds it by that name.
    return "/" + a.positional.at(0).get<std::string>() + "?next=" + a.get(1, "next")->get<std::string>();
  });
  ctx.set("items", Json::array({1, 2}));
  EXPECT_EQ(error_of([&] { env.render("page.html", ctx); }), "page.html:1: service down");
  dir.write("page.html",
            "{{ t('common.save') }}|{{ url_for('login', next='/a?b') }}|{{ money(1234.5) }}|{{ 'x'|shout(3) }}|"
            "{{ icon('<save>') }}|{{ (items|length)|shout }}");
  // The file was rewritten just after being rendered, so its time may not have changed; clearing
  // the cache makes sure the new text is read.
  env.clear_cache();
  EXPECT_EQ(env.render("page.html", ctx), "&lt;common.save&gt;|/login?next=/a?b|2469.0|x!x!x!|<i class=\"bi\">save</i>|2!");
}

TEST_F(TemplateFiles, ManyThreadsRenderThroughOneEnvironment) {
  dir.write("base.html", "<ul>{% block rows %}{% endblock %}</ul>");
  dir.write("list.html",
            "{% extends 'base.html' %}{% from 'm.html' import li %}"
            "{% block rows %}{% for r in rows %}{{ li(r) }}{% endfor %}{% endblock %}");
  dir.write("m.html", "{% macro li(r) %}<li>{{ r.name }}</li>{% endmacro %}");
  vt::Environment env({dir.path()});
  Json rows = Json::array();
  std::string expected = "<ul>";
  for (int i = 0; i < 50; ++i) {
    // Each name contains a "<", so the comparison also covers escaping under load.
    rows.push_back({{"name", "n<" + std::to_string(i)}});
    expected += "<li>n&lt;" + std::to_string(i) + "</li>";
  }
  expected += "</ul>";
  // The context is filled before the threads start and is only read by them.
  ctx.set("rows", rows);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Nothing has been rendered yet, so the first renderings also compete to load the three
  // templates. Eight threads with 200 rounds each make 1600 renderings.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (env.render("list.html", ctx) != expected) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A lookup function of one generation (a language's texts) is asked once for each call written
// with one text in a template, whatever the number of renderings; another generation, a name
// bound in the template and a function without a generation are asked as they come.
TEST_F(TemplateFiles, ALookupFunctionOfOneGenerationIsAskedOncePerCallOfATemplate) {
  // The lookup is called at two places here. The included file binds t to another function first,
  // so its call must not reach the lookup.
  dir.write("menu.html", "{{ t('nav.home') }} {{ t('nav.home') ~ '!' }}{% include 'item.html' %}");
  dir.write("item.html", "|{% set t = other %}{{ t('nav.home') }}");
  vt::Environment env({dir.path()});
  const Json turkish = "Ana <sayfa>", english = "Home";
  int asked = 0;
  // The lambda keeps references to the text and the counter, so both have to outlive every context
  // bound with them.
  auto bind = [&](vt::Context& c, const Json& text, std::uint64_t generation) {
    vt::LookupFunction t;
    t.find = [&asked, &text](std::string_view key) -> const Json* {
      ++asked;
      return key == "nav.home" ? &text : nullptr;
    };
    // A lookup that finds nothing would show up as "?" in the output.
    t.function = [](const vt::CallArgs&) -> vt::CallResult { return std::string("?"); };
    t.generation = generation;
    c.set_lookup_function("t", std::move(t));
    c.set_function("other", [](const vt::CallArgs& a) -> vt::CallResult { return "other:" + a.positional[0].get<std::string>(); });
  };
  // The order matters: the third case expects no questions because the first has already asked
  // both calls for generation 41. Without a generation, two calls over three renderings make 6.
  const struct {
    const Json* text;
    std::uint64_t generation;
    int asked;  // over three renderings
  } cases[] = {
      {&turkish, 41, 2},  // two calls, each asked once
      {&english, 42, 2},
      {&turkish, 41, 0},  // both known for this generation already
      {&english, 0, 6},   // no generation: every call asks
  };
  for (const auto& c : cases) {
    // Each case gets a new context, so answers that are still known must have been kept by the
    // environment.
    vt::Context context;
    bind(context, *c.text, c.generation);
    asked = 0;
    const std::string shown = c.text == &turkish ? "Ana &lt;sayfa&gt;" : "Home";
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(env.render("menu.html", context), shown + " " + shown + "!|other:nav.home") << c.generation;
    EXPECT_EQ(asked, c.asked) << c.generation;
  }
}

// tojson over literals and lookups of one generation is worked out once per generation: every
// rendering still shows what the same template shows without generations, for two languages
// taking turns, more generations than are kept, a text the lookup does not find, a name bound in
// the template and renderings on many threads at once.
TEST_F(TemplateFiles, TojsonOverLookupsOfOneGenerationShowsWhatItShowsWithoutOne) {
  dir.write("locale.html",
            "{{ {'days': t('days'), 'mark': ',', 'n': [1, t('sep')]} | tojson }}|{{ t('days') | tojson(indent=2) }}"
            "{% include 'item.html' %}");
  dir.write("item.html", "|{% set t = other %}{{ {'x': t('days')} | tojson }}");
  struct Language {
    Json days, sep;
  };
  auto bind = [](vt::Context& c, const Language& texts, std::uint64_t generation) {
    vt::LookupFunction t;
    // A null separator stands for a text that is not found; the call then falls to the function
    // and gives "?sep".
    t.find = [&texts](std::string_view key) -> const Json* {
      if (key == "days") return &texts.days;
      return key == "sep" && !texts.sep.is_null() ? &texts.sep : nullptr;
    };
    t.function = [](const vt::CallArgs& a) -> vt::CallResult { return "?" + a.positional[0].get<std::string>(); };
    t.generation = generation;
    c.set_lookup_function("t", std::move(t));
    c.set_function("other", [](const vt::CallArgs& a) -> vt::CallResult { return "other:" + a.positional[0].get<std::string>(); });
  };
  // The same template in an environment of its own, without generations.
  auto shown_without = [&](const Language& texts) {
    // A new environment for each call, with generation 0, has nothing kept from earlier
    // renderings, so its output can serve as the reference.
    vt::Environment plain({dir.path()});
    vt::Context context;
    bind(context, texts, 0);
    return plain.render("locale.html", context);
  };
  // The texts contain characters that matter to HTML and scripts, among them a closing script tag,
  // so a kept result must match in its escaping too.
  const Language turkish{Json::array({"Pzt", "<Salı>"}), "&"}, english{Json::array({"Mon", "Tue's"}), "</script>"},
      missing{Json::array({"Mo"}), nullptr};
  std::vector<Language> edited;
  for (int i = 0; i < 6; ++i) edited.push_back({Json::array({"edit " + std::to_string(i)}), std::to_string(i)});
  struct Case {
    const Language* texts;
    std::uint64_t generation;
  };
  // Generation 41 comes back after 42, then one with a missing text, then a call without a
  // generation. A result kept under the wrong generation would show the wrong language.
  std::vector<Case> cases = {{&turkish, 41}, {&english, 42}, {&turkish, 41}, {&missing, 43}, {&english, 0}};
  for (std::size_t i = 0; i < edited.size(); ++i) cases.push_back({&edited[i], 50 + i});  // past the kept slots
  // Comes back to an earlier generation after the six edits, when its result may have to be worked
  // out again.
  cases.push_back({&english, 42});
  vt::Environment env({dir.path()});
  for (const Case& c : cases) {
    const std::string expected = shown_without(*c.texts);
    vt::Context context;
    bind(context, *c.texts, c.generation);
    // The second rendering can use what the first one left behind, and both must match the
    // reference.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(env.render("locale.html", context), expected) << c.generation;
  }
  // If both languages gave the same output, a mix-up between the threads below would go unnoticed.
  ASSERT_NE(shown_without(turkish), shown_without(english));
  // Two languages at once on a template nothing has kept yet.
  vt::Environment fresh({dir.path()});
  const std::string expected[2] = {shown_without(turkish), shown_without(english)};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop changes it while threads are starting.
  // The other captures are references, which stay valid until the joins.
  for (int n = 0; n < 8; ++n)
    threads.emplace_back([&, n] {
      vt::Context context;
      // Odd threads use English under generation 62 and even ones Turkish under 61, so four
      // threads of each compete for the same template.
      bind(context, n % 2 ? english : turkish, n % 2 ? 62 : 61);
      for (int i = 0; i < 100; ++i)
        if (fresh.render("locale.html", context) != expected[n % 2]) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
