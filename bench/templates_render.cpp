// A page that extends a base layout with a 1,000-row table (5 columns, escaped values), rendered
// by the template engine with a macro per cell and with a filter per cell, beside a hand-written
// C++ loop that builds the same HTML. The outputs are checked to be identical before timing.
#include "platform/json/json.h"
#include "platform/py/numbers.h"
#include "platform/templates/environment.h"
#include "platform/templates/escape.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
namespace vt = vx::templates;
using vx::json::Json;

namespace {

// {{ user.name }} is written by handwritten() as escaped text, so the engine has to escape it with
// no filter in sight. This string ends in a newline and handwritten() stops at </html>: check_same
// passes only while the engine drops that last newline.
constexpr const char* kBase =
    "<!doctype html>\n<html><head><title>{% block title %}Vexorant{% endblock %}</title></head>\n"
    "<body><nav>{{ user.name }}</nav>\n{% block content %}{% endblock %}\n</body></html>\n";

// super() puts the base title inside the child's, giving "Customers - Vexorant". The macro's {{ v
// }} escapes the value, and the text cell() returns must not be escaped again, or "Tom & Jerry"
// would come out as &amp;amp; and fail check_same.
constexpr const char* kMacroPage =
    "{% extends 'base.html' %}\n"
    "{% macro cell(v) %}<td>{{ v }}</td>{% endmacro %}\n"
    "{% block title %}Customers - {{ super() }}{% endblock %}\n"
    "{% block content %}<table>\n"
    "{% for row in rows %}<tr>{{ cell(row.id) }}{{ cell(row.name) }}{{ cell(row.email) }}"
    "{{ cell(row.amount) }}{{ cell(row.status) }}</tr>\n{% endfor %}</table>{% endblock %}\n";

// Name goes through |e while the other text relies on automatic escaping; both must give the same
// single escaping. Each row has a status, so default('-') costs its call but never supplies the
// dash. round(2) is why this page is compared with rounded = true.
constexpr const char* kFilterPage =
    "{% extends 'base.html' %}\n"
    "{% block title %}Customers - {{ super() }}{% endblock %}\n"
    "{% block content %}<table>\n"
    "{% for row in rows %}<tr><td>{{ row.id }}</td><td>{{ row.name|e }}</td><td>{{ row.email }}</td>"
    "<td>{{ row.amount|round(2) }}</td><td>{{ row.status|default('-') }}</td></tr>\n{% endfor %}</table>{% endblock %}\n";

struct Fixture {
  // Declared first, so destroyed last: env, which loads templates from this folder, goes before
  // it.
  vx::test_support::TempDir dir{"vx-bench-templates"};
  Json rows = Json::array();
  Json user = {{"name", "Ada <admin>"}};
  vt::Context ctx;
  std::unique_ptr<vt::Environment> env;

  Fixture() {
    // Each stream is a temporary that closes at the end of its statement, so the templates are
    // fully on disk before the environment is made.
    std::ofstream(dir / "base.html") << kBase;
    std::ofstream(dir / "macro_page.html") << kMacroPage;
    std::ofstream(dir / "filter_page.html") << kFilterPage;
    // Between them the names hold &, <, >, both kinds of quote and multi-byte letters, with one
    // plain name that needs no escaping.
    const char* names[] = {"Çağrı Öztürk", "Tom & Jerry <Ltd>", "O'Brien \"Zoë\"", "plain name"};
    const char* status[] = {"active", "blocked", "pending"};
    // Amounts run in steps of 0.37 and wrap below 100: row 3 gets 1.11, row 271 gets 10027 % 10000
    // / 100 = 0.27. The row count is repeated as the 1000 in the SetItemsProcessed calls; change
    // them together.
    for (int i = 0; i < 1000; ++i) {
      rows.push_back({{"id", i},
                      {"name", names[i % 4]},
                      {"email", "user" + std::to_string(i) + "@example.com"},
                      {"amount", (i * 37 % 10000) / 100.0},
                      {"status", status[i % 3]}});
    }
    ctx.set("rows", rows);
    ctx.set("user", user);
    env = std::make_unique<vt::Environment>(std::vector<fs::path>{dir.path});
  }
};

// Built by the first benchmark that runs, ahead of its timed loop, and shared by the others, which
// only read it.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The same page written by hand: escaping and Python's number forms, one output buffer.
std::string handwritten(const Json& rows, const Json& user, bool rounded) {
  std::string out;
  out += "<!doctype html>\n<html><head><title>Customers - Vexorant</title></head>\n<body><nav>";
  vt::append_escaped(out, user["name"].get_ref<const std::string&>());
  out += "</nav>\n<table>\n";
  for (const Json& row : rows) {
    out += "<tr><td>";
    out += std::to_string(row["id"].get<std::int64_t>());
    out += "</td><td>";
    vt::append_escaped(out, row["name"].get_ref<const std::string&>());
    out += "</td><td>";
    vt::append_escaped(out, row["email"].get_ref<const std::string&>());
    out += "</td><td>";
    double amount = row["amount"].get<double>();
    // Rounding follows the page compared: false for the macro page, true for the filter page.
    out += vx::py::float_str(rounded ? vx::py::round_half_even(amount, 2) : amount);
    out += "</td><td>";
    vt::append_escaped(out, row["status"].get_ref<const std::string&>());
    out += "</td></tr>\n";
  }
  out += "</table>\n</body></html>";
  return out;
}

// Aborts, so no timing is reported for pages that differ. The excerpts cover the first 600 bytes,
// and a difference further in prints two equal excerpts.
void check_same(const std::string& a, const std::string& b, const char* what) {
  if (a != b) {
    std::cerr << what << ": template output differs from the hand-written page\n--- template\n"
              << a.substr(0, 600) << "\n--- hand-written\n" << b.substr(0, 600) << "\n";
    std::abort();
  }
}

void BM_TemplateMacroPerCell(benchmark::State& state) {
  Fixture& f = fixture();
  check_same(f.env->render("macro_page.html", f.ctx), handwritten(f.rows, f.user, false), "macro page");
  for (auto _ : state) benchmark::DoNotOptimize(f.env->render("macro_page.html", f.ctx));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TemplateMacroPerCell)->Unit(benchmark::kMicrosecond);

void BM_TemplateFilterPerCell(benchmark::State& state) {
  Fixture& f = fixture();
  check_same(f.env->render("filter_page.html", f.ctx), handwritten(f.rows, f.user, true), "filter page");
  for (auto _ : state) benchmark::DoNotOptimize(f.env->render("filter_page.html", f.ctx));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TemplateFilterPerCell)->Unit(benchmark::kMicrosecond);

// Uses rounded = false, so its direct counterpart is the macro page; the filter page also does the
// rounding.
void BM_HandwrittenLoop(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(handwritten(f.rows, f.user, false));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HandwrittenLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
