// The smoke suite's parts that need no application: messages and specifications, figure
// readers, step records, the report (read back by the summary parser) and the command line.
#include "admin/healthcheck/report_summary.h"
#include "admin/healthcheck/smoke/client.h"
#include "admin/healthcheck/smoke/messages.h"
#include "admin/healthcheck/smoke/run.h"
#include "admin/healthcheck/smoke/steps.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vx::admin {
namespace {

using vx::json::Json;

// No test reads the pointer. Initialising it is what runs foundation_environment() during static
// initialisation, ahead of the tests, and maybe_unused keeps the compiler from warning about it.
[[maybe_unused]] auto* const kFoundation = vx::testing::foundation_environment();

// The title carries <, > and & so that the page escaping has something to escape, and Turkish
// letters that ensure_ascii = false leaves as they are. The data list is not empty, so the figure
// also passes the payload check.
const Json kFigure = Json::parse(R"({"data": [{"x": [1], "y": [2]}], "layout": {"title": "<b>Satış & Ürün</b>"}})");

// The figure as a page writes it into a hidden element: <, > and & escaped inside the JSON.
std::string page_json(const Json& figure) { return vx::json::dumps(figure, {.ensure_ascii = false, .html_safe = true}); }

TEST(SmokeMessages, LanguageChoiceAndSpecifications) {
  // The language is read without regard to case, and a region suffix such as "-GB" still selects
  // English.
  for (const Json& lang : {Json("en"), Json("EN"), Json("en-GB")}) EXPECT_EQ(_msg(lang, "modify_prompt").substr(0, 4), "Keep");
  // Whatever is not English here gets the Turkish prompt: another language, an empty text, even a
  // JSON null. The six compared characters are plain ASCII, so substr, which counts bytes, cuts no
  // letter in half.
  for (const Json& lang : {Json("tr"), Json("TR"), Json("de"), Json(""), Json(nullptr)})
    EXPECT_EQ(_msg(lang, "create_prompt").substr(0, 6), "Gunluk");
  // These texts are names the walk gives to what it stores, not prompts, and must stay the same in
  // both languages.
  for (const char* key : {"title", "description", "updated_title", "updated_description", "dashboard_title"})
    EXPECT_EQ(_msg("tr", key), _msg("en", key)) << key;
  // An unknown key throws instead of giving an empty text, so a mistyped key cannot pass unnoticed
  // as an empty prompt.
  EXPECT_THROW(_msg("tr", "nope"), std::out_of_range);
  // The same 28 as the ids in kStepIds and the step lines counted in the walk's own test. A step
  // added to the walk has to be counted in all of these places.
  EXPECT_EQ(get_browser_smoke_step_count(), 28);

  // Emptying one returned specification must not show in the next: each call has to give a value
  // of its own, not a reference to a shared one.
  Json a = build_smoke_metric_spec();
  a["measures"].clear();
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(build_smoke_metric_spec().dump(),
            R"({"chart_family":"line","x_dimension":"orderdate","time_grain":"day","measures":[{"label":"total_sales","column":"sales","aggregation":"sum"}]})");

  // The family is trimmed but not lower-cased, so " line " is valid and "Line" is not. The
  // measures must be a list with at least one entry; an object in their place does not count. A
  // null or a list for the whole specification gives false and does not throw.
  const std::vector<std::pair<std::string, bool>> validity = {
      {R"({"chart_family": " line ", "measures": [{}]})", true}, {R"({"chart_family": "Line", "measures": [{}]})", false},
      {R"({"chart_family": "line"})", false},                     {R"({"chart_family": "line", "measures": []})", false},
      {R"({"chart_family": "line", "measures": {"a": 1}})", false}, {"null", false}, {R"(["line"])", false},
  };
  for (const auto& [text, valid] : validity) EXPECT_EQ(is_valid_smoke_metric_spec(Json::parse(text)), valid) << text;

  // What a modify step expects when it has no specification to start from: the built-in one,
  // marked as a modification, with a label on the last point and a line width of 4.
  Json fallback = build_smoke_metric_spec();
  fallback["edit_mode"] = "modify";
  fallback["presentation"] = {{"label_last_point", true}};
  fallback["style"] = {{"lineWidth", 4}};
  EXPECT_EQ(build_smoke_modify_metric_spec(nullptr), fallback);
  EXPECT_EQ(build_smoke_modify_metric_spec(Json::object()), fallback);
  // Two cases in one input: presentation is an object and is merged into, so orientation stays
  // beside the new label_last_point, while style is a text, cannot be merged into and is replaced
  // by an object.
  const Json given = Json::parse(R"({"chart_family": "bar", "presentation": {"orientation": "h"}, "style": "thin"})");
  const Json modified = build_smoke_modify_metric_spec(given);
  // The family stays "bar" and no measures are filled in: the built-in specification stands in for
  // a missing one, it does not complete a partial one.
  EXPECT_EQ(modified.dump(),
            R"({"chart_family":"bar","presentation":{"orientation":"h","label_last_point":true},"style":{"lineWidth":4},"edit_mode":"modify"})");
  // The change is made on a copy; the caller's specification still holds its text style.
  EXPECT_EQ(given["style"], "thin");
  // Null and an empty object fall back to the built-in chart, but a list with content is a
  // caller's mistake and throws.
  EXPECT_THROW(build_smoke_modify_metric_spec(Json::array({1})), std::invalid_argument);
}

TEST(SmokeFigureReaders, HiddenElementsAndPayloads) {
  const std::string json = page_json(kFigure);
  // Checks the test's own input first. Without escaped tags in the JSON, the "escaped JSON" case
  // below would prove nothing about escapes.
  ASSERT_NE(json.find("\\u003cb\\u003e"), std::string::npos);
  // found is true only when the element is read and its figure also has data, so a false may come
  // from either of the two checks.
  struct Case {
    std::string name, html, id;
    bool found;
  };
  const std::vector<Case> cases = {
      {"escaped JSON, attributes after the id", "<p>x</p><div id=\"chart-json\" hidden class=\"d-none\">" + json + "</div>",
       "chart-json", true},
      {"content over several lines", "<div id=\"chart-json\">\n  " + json + "\n</div>", "chart-json", true},
      {"missing element", "<div id=\"other\">" + json + "</div>", "chart-json", false},
      {"empty page", "", "chart-json", false},
      {"empty id", "<div id=\"\">" + json + "</div>", "", false},
      {"another attribute first", "<div class=\"x\" id=\"chart-json\">" + json + "</div>", "chart-json", false},
      {"single quotes", "<div id='chart-json'>" + json + "</div>", "chart-json", false},
      {"capital tag", "<DIV id=\"chart-json\">" + json + "</DIV>", "chart-json", false},
      {"only a longer id", "<div id=\"chart-json-user-4\">" + json + "</div>", "chart-json", false},
      {"full stop is literal", "<div id=\"chartX5-json\">" + json + "</div>", "chart.5-json", false},
      {"full stop matches itself", "<div id=\"chart.5-json\">" + json + "</div>", "chart.5-json", true},
      {"broken JSON", "<div id=\"chart7-json\">{\"data\": [1], </div>", "chart7-json", false},
      {"raw </div> inside a string cuts it", "<div id=\"c\">{\"data\": [\"</div>\"], \"layout\": {}}</div>", "c", false},
      {"HTML character references", "<div id=\"c\">{&quot;data&quot;: [1], &quot;layout&quot;: {}}</div>", "c", false},
      {"the first of two is read", "<div id=\"c\">{\"data\": [], \"layout\": {}}</div><div id=\"c\">" + json + "</div>", "c", false},
  };
  for (const auto& c : cases) {
    const auto figure = _extract_hidden_chart_json(c.html, c.id);
    EXPECT_EQ(figure.has_value() && _has_nonempty_chart_payload(*figure), c.found) << c.name;
  }
  EXPECT_EQ(*_extract_hidden_chart_json("<div id=\"chart-json\">" + json + "</div>", "chart-json"), kFigure);

  // The raw value is a JSON string holding the figure's text; white space around it is allowed.
  // data must be a list and layout an object, but both may be empty: whether there is anything to
  // draw is left to _has_nonempty_chart_payload. Values that are not strings, and text that does
  // not parse, give no figure and do not throw.
  const std::vector<std::pair<Json, bool>> parsed = {
      {"  \n" + kFigure.dump() + "\n ", true}, {R"({"data": [], "layout": {}})", true}, {R"({"data": {}, "layout": {}})", false},
      {R"({"data": [], "layout": []})", false}, {"[1]", false}, {"{broken", false}, {Json(5), false}, {nullptr, false},
      {"", false}};
  for (const auto& [raw, ok] : parsed) EXPECT_EQ(_parse_plotly_json(raw).has_value(), ok) << raw.dump();

  // This check looks only at data, which must be a list with at least one entry. A layout is not
  // needed, and an empty object is enough of an entry.
  EXPECT_FALSE(_has_nonempty_chart_payload(Json::parse(R"({"data": []})")));
  EXPECT_FALSE(_has_nonempty_chart_payload(Json::parse(R"({"data": "x"})")));
  EXPECT_FALSE(_has_nonempty_chart_payload(Json::parse(R"([{"data": [1]}])")));
  EXPECT_TRUE(_has_nonempty_chart_payload(Json::parse(R"({"data": [{}]})")));

  // Data in the payload itself wins: chart_json is not an obstacle here although it does not
  // parse.
  const Json direct = Json::parse(R"({"data": [{}], "chart_json": "broken"})");
  EXPECT_EQ(_extract_chart_payload(direct), direct);
  // An empty data list does not count as a chart, so the figure embedded as text in chart_json is
  // taken instead.
  const Json embedded = {{"data", Json::array()}, {"chart_json", kFigure.dump()}};
  EXPECT_EQ(_extract_chart_payload(embedded), kFigure);
  EXPECT_FALSE(_extract_chart_payload(Json::parse(R"({"data": []})")).has_value());
  EXPECT_FALSE(_extract_chart_payload(Json::array({1})).has_value());
}

TEST(SmokeSteps, RecordsLinesFailuresAndCategories) {
  // _append_step works on all three together: a record goes to steps, a line to the output, and
  // for a failed step an "id:reason" text to failures.
  Json steps = Json::array();
  std::vector<std::string> failures;
  std::vector<std::string> lines;
  const SmokeOutput out = [&](const std::string& l) { lines.push_back(l); };
  // A passing step leaves no trace of its detail: "status=200" is found neither in its line nor in
  // failures.
  _append_step(steps, failures, "chart_wizard_page", "route", true, 200, 35, "status=200", {}, out);
  // With no status the line shows null and the failure reads "failed". The blank after "ai" stays
  // in the record and is trimmed only when categories are counted. An extra that is false is kept.
  _append_step(steps, failures, "wizard_preview", "ai ", false, std::nullopt, 0, "", {{"used_fallback", false}, {"family", "çizgi"}}, out);
  // With an empty detail the status becomes the reason, "a:404". Of the extras, the null chart_id
  // is dropped from the line while the row_count of 0 stays.
  _append_step(steps, failures, "a", "ai", false, 404, 1, "", {{"row_count", 0}, {"chart_id", nullptr}}, out);
  // Status 0 counts as no status, hence "b:failed" and not "b:0". A blank category is counted as
  // "other".
  _append_step(steps, failures, "b", " ", false, 0, 2, "", {}, out);
  // A detail wins over the status: the reason is "status=500" although the step was recorded with
  // 200.
  _append_step(steps, failures, "c", "route", false, 200, 3, "status=500", {}, out);
  EXPECT_EQ(lines[0], R"({"step": {"id": "chart_wizard_page", "category": "route", "status_code": 200, "elapsed_ms": 35, "ok": true}})");
  EXPECT_EQ(lines[1],
            R"({"step": {"id": "wizard_preview", "category": "ai ", "status_code": null, "elapsed_ms": 0, "ok": false, "used_fallback": false, "family": "çizgi"}})");
  EXPECT_EQ(lines[2], R"({"step": {"id": "a", "category": "ai", "status_code": 404, "elapsed_ms": 1, "ok": false, "row_count": 0}})");
  EXPECT_EQ(failures, (std::vector<std::string>{"wizard_preview:failed", "a:404", "b:failed", "c:status=500"}));
  // Passing steps are not counted: chart_wizard_page and c are both "route", yet route is 1. The
  // two ai failures are counted together despite the blank in one category.
  EXPECT_EQ(_build_failure_categories(steps).dump(), R"({"ai":2,"other":1,"route":1})");
  // An entry that is not an object is skipped and adds to no category.
  steps.push_back("not a record");
  // Only a true boolean counts as passed, so ok = 1 is a failure. Its category comes last in the
  // dump, which shows that keys stand in order of first appearance and are not sorted.
  steps.push_back(Json{{"id", "d"}, {"category", "page"}, {"ok", 1}});
  EXPECT_EQ(_build_failure_categories(steps).dump(), R"({"ai":2,"other":1,"route":1,"page":1})");
}

TEST(SmokeReport, HeaderReadBackAndSections) {
  vx::test_support::TempDir dir;
  Json steps = Json::array();
  std::vector<std::string> failures;
  const SmokeOutput quiet = [](const std::string&) {};
  _append_step(steps, failures, "wizard_create", "ai", false, 501, 12, "chart_family_mismatch_or_status",
               {{"used_fallback", true}, {"family", "line"}, {"ai_call_count", 0}}, quiet);
  // extra_unshown is absent from the expected report: the writer prints the extras it knows and
  // passes over others.
  _append_step(steps, failures, "cleanup_chart", "cleanup", true, 200, 40, "", {{"extra_unshown", 1}}, quiet);
  // A failure that belongs to no step. It makes failed_checks 2 while the categories, counted from
  // the steps, hold a single ai entry.
  failures.push_back("subject_not_found:7");
  // Filled in by hand to agree with the two steps: 12 + 40 = 52 ms in all, 52 / 2 = 26 on average,
  // and cleanup_chart the slower one.
  const Json summary = {{"subject_id", -99901},
                        {"etl_id", "health-check-sales-fixture-v1"},
                        {"lang", "en"},
                        {"total_steps", 2},
                        {"failed_checks", failures.size()},
                        {"failures", failures},
                        {"failure_categories", _build_failure_categories(steps)},
                        {"total_elapsed_ms", 52},
                        {"avg_elapsed_ms", 26},
                        {"measured_units", 2},
                        {"slowest_unit", {{"id", "cleanup_chart"}, {"elapsed_ms", 40}}}};
  // Neither "new" nor "new/folder" exists yet, so the writer has to create the folders.
  const auto path = dir.path / "new" / "folder" / "chart_wizard_browser_smoke_test_20260305_140709.md";
  write_markdown_report(path, Json{{"exit_code", 1}, {"steps", steps}, {"summary", summary}});
  const std::string text = vx::os::read_file(path);
  // The line with the time of writing differs on every run, so the text is compared in two pieces,
  // before and after it.
  EXPECT_EQ(text.substr(0, text.find("- Generated at")), "# Chart Wizard Browser Smoke Report\n\n");
  const auto after_header = text.substr(text.find("- Subject ID"));
  // Extras follow the writer's own order, not the record's: used_fallback was given first and is
  // printed last. Booleans are written as True and False.
  EXPECT_EQ(after_header,
            "- Subject ID: `-99901`\n- ETL ID: `health-check-sales-fixture-v1`\n- Lang: `en`\n- Total steps: `2`\n"
            "- Failed checks: `2`\n- Total duration: `52ms`\n- Avg step duration: `26ms`\n\n"
            "- Slowest step: `cleanup_chart` in `40ms`\n- Failure categories: `{\"ai\": 1}`\n\n"
            "## Failures\n\n- wizard_create:chart_family_mismatch_or_status\n- subject_not_found:7\n\n## Steps\n\n"
            "### wizard_create\n\n- Status: `501`\n- Duration: `12ms`\n- OK: `False`\n- Category: `ai`\n- family: `line`\n"
            "- ai_call_count: `0`\n- used_fallback: `True`\n\n"
            "### cleanup_chart\n\n- Status: `200`\n- Duration: `40ms`\n- OK: `True`\n- Category: `cleanup`\n");
  // Reading the file back ties the two sides together: a changed label or unit in the writer
  // breaks the parser here.
  const auto read = _parse_report_summary(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["total_steps"], 2);
  EXPECT_EQ((*read)["failed_checks"], 2);
  EXPECT_EQ((*read)["avg_elapsed_ms"], 26);
  EXPECT_EQ((*read)["slowest_unit"], (Json{{"id", "cleanup_chart"}, {"elapsed_ms", 40}}));
  // Only the length can be checked, as the time is that of the run: a date of 10 characters, a
  // separator and a time of 8 make 19.
  EXPECT_EQ((*read)["generated_at"].get<std::string>().size(), 19u);

  // Nothing failed and no slowest unit: no failures section, "none", the categories line right
  // after the empty line; no steps at all: the report ends after "## Steps".
  Json clean = summary;
  clean["failures"] = Json::array();
  clean["failed_checks"] = 0;
  clean["failure_categories"] = Json::object();
  clean["slowest_unit"] = nullptr;
  // Written to the same path, over the first report, and without an exit_code, which the writer
  // does not need.
  write_markdown_report(path, Json{{"steps", Json::array()}, {"summary", clean}});
  const std::string replaced = vx::os::read_file(path);
  EXPECT_NE(replaced.find("- Avg step duration: `26ms`\n\n- Failure categories: `none`\n\n## Steps\n"), std::string::npos);
  // The 11 characters are two line breaks, the eight of "## Steps" and the last line break, so
  // nothing may follow the heading.
  EXPECT_EQ(replaced.substr(replaced.size() - 11), "\n\n## Steps\n");
  // This also shows that the old file was replaced and not appended to, since the first report had
  // that section.
  EXPECT_EQ(replaced.find("## Failures"), std::string::npos);

  // A summary without one of its required fields must throw before the file is created, so that no
  // half-written report is left behind.
  Json broken = clean;
  broken.erase("etl_id");
  EXPECT_THROW(write_markdown_report(dir.path / "x.md", Json{{"steps", Json::array()}, {"summary", broken}}), std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.md"));
}

TEST(SmokeCommandLine, BadLinesEndBeforeAnyRequest) {
  // No application was handed to the runtime: a line that got as far as the run would throw.
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for a line that cannot be parsed: a required option missing, a subject id that
  // is no integer, an unknown option, or a value after --strict, which takes none. Asking for help
  // ends with 0 even though the required options are missing.
  const std::vector<Case> cases = {
      {{"--subject-id", "-99901"}, 2},
      {{"--etl-id", "x"}, 2},
      {{"--subject-id", "abc", "--etl-id", "x"}, 2},
      {{"--subject-id", "1", "--etl-id", "x", "--unknown"}, 2},
      {{"--subject-id", "1", "--etl-id", "x", "--strict", "yes"}, 2},
      {{"--help"}, 0},
      {{"-h"}, 0},
  };
  for (const auto& c : cases) {
    // browser_smoke_main expects the program name first, as in a real argument vector, while
    // parse() further down takes the options alone.
    std::vector<std::string> argv = {"vexorant"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(browser_smoke_main(argv), c.status) << c.args[0];
  }
  // Only fragments are looked for, so column widths and the order of the options may change
  // without breaking the test.
  const std::string help = browser_smoke_options("vexorant").help();
  for (const char* line : {"Chart Wizard browser-like UI smoke test.", "--subject-id SUBJECT_ID", "Test subject id",
                           "--etl-id ETL_ID", "Test ETL id", "--user-id USER_ID", "Session user id", "--role ROLE",
                           "Session role", "--user-code USER_CODE", "Session user code", "--lang LANG", "Prompt language",
                           "--strict", "Return non-zero if any check fails", "--report-path REPORT_PATH",
                           "Markdown report path"})
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  std::ostringstream out, err;
  // A value that begins with a minus sign must be taken as the number -99901 and not as an option.
  const auto parsed = browser_smoke_options("vexorant").parse({"--subject-id", "-99901", "--etl-id", "e"}, out, err);
  // An exit status here would mean that parsing had ended the program, so the values are read only
  // when there is none.
  ASSERT_FALSE(parsed.exit_status) << err.str();
  EXPECT_EQ(*parsed.values.integer("subject-id"), -99901);
  // From here on, the defaults of options that were not given.
  EXPECT_EQ(*parsed.values.integer("user-id"), 1);
  EXPECT_EQ(*parsed.values.text("role"), "admin");
  EXPECT_EQ(*parsed.values.text("user-code"), "admin");
  EXPECT_EQ(*parsed.values.text("lang"), "tr");
  EXPECT_FALSE(parsed.values.flag("strict"));
  EXPECT_EQ(*parsed.values.text("report-path"), "");
}

}  // namespace
}  // namespace vx::admin
