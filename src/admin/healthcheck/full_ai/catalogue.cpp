// The full AI catalogue, exchange and evaluation.
#include "admin/healthcheck/full_ai/catalogue.h"

#include "admin/healthcheck/runtime/runtime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <chrono>
#include <set>

namespace vx::admin {

using vx::json::Json;

namespace {

// Builds the list of chart requests, sends a request to the chat endpoint and judges the reply.
// build_cases pairs prompts with what the answer must show; post_chat packs status, body, decoded
// metric specification and AI call count into one record; evaluate_result compares that record
// with the expectations and returns issue texts, an empty list meaning a pass.
// full_test_failure_categories sorts failure lines by searching for those texts, so the issue
// wording and the category markers must change together.
std::string text_of(const Json& value) {
  if (!vx::py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : vx::py::str(value);
}

// A missing key reads as null, which text_of turns into an empty string, so callers need no
// separate presence check.
Json member(const Json& spec, const char* key) {
  auto it = spec.find(key);
  return it == spec.end() ? Json(nullptr) : *it;
}

}  // namespace

std::string full_test_language(const Json& lang) {
  const std::string text = lang.is_string() ? lang.get<std::string>() : vx::py::str(lang);
  // Searching backwards from position 0 tests the prefix alone: "en-US" and "English" give "en",
  // while " en" gives "tr".
  return vx::py::lower(text).rfind("en", 0) == 0 ? "en" : "tr";
}

std::string full_test_msg(const Json& lang, const std::string& key) {
  // The language is reduced to one of the table's two keys first, so only an unknown message key
  // can make at() throw.
  return FULL_CASE_MESSAGES().at(full_test_language(lang)).at(key).get<std::string>();
}

Json build_cases(const Json& lang) {
  struct Row {
    const char* id;
    const char* family;
    bool filters;
  };
  // The id is both the case's name and its prompt key, and the row order is the order of the
  // cases. The last column must agree with the prompt: true where it asks for a subset of records.
  static const Row rows[] = {
      {"bar_basic", "bar", false},           {"line_daily_filtered", "line", true},
      {"line_daily_total_guard", "line", false}, {"area_daily_total", "area", false},
      {"pie_filtered", "pie", true},         {"scatter_city_score_count", "scatter", false},
      {"bubble_city_score_count_customer", "bubble", false}, {"heatmap_filtered", "heatmap", true},
      {"funnel_status", "funnel", false},    {"waterfall_status", "waterfall", false},
      {"treemap_city_actiontype", "treemap", false}, {"sunburst_filtered", "sunburst", true},
      {"radar_assign_metrics", "radar", false}, {"candlestick_score_daily", "candlestick", false},
      {"map_choropleth_city_count", "map_choropleth", false}, {"map_scatter_city_count", "map_scatter", false},
      {"histogram_filtered", "histogram", true}, {"box_actiontype_score", "box", false},
      {"violin_actiontype_score", "violin", false}, {"gauge_today_avg_score", "gauge", false},
      {"combo_filtered", "combo", true},     {"multi_measure_actiontype00_monthly", "bar", true},
      {"modify_line_keep_filter", "line", true}, {"modify_bar_style_only", "bar", false},
      {"rebuild_bar_to_pie_keep_filter", "bar", true}, {"rebuild_line_to_area_series", "line", false},
  };
  struct FollowUp {
    const char* id;
    const char* family;
    const char* mode;
    bool filters;
  };
  // These ids must also occur in the rows above, or the follow-up is never attached. A rebuild
  // expects a new family, as in bar to pie; a modify keeps the first turn's family.
  static const FollowUp follow_ups[] = {{"modify_line_keep_filter", "line", "modify", true},
                                        {"modify_bar_style_only", "bar", "modify", false},
                                        {"rebuild_bar_to_pie_keep_filter", "pie", "rebuild", true},
                                        {"rebuild_line_to_area_series", "area", "rebuild", false}};
  Json cases = Json::array();
  for (const Row& row : rows) {
    Json c{{"id", row.id}, {"message", full_test_msg(lang, row.id)}, {"expected_family", row.family}, {"expect_filters", row.filters}};
    const std::string id = row.id;
    // The comma joins both assignments under the one condition; a semicolon in its place would set
    // the second key on every case.
    if (id == "line_daily_total_guard") c["expect_single_series"] = true, c["expect_day_grain"] = true;
    // The prompt asks for two bars per month, hence the grain "month" and the count 2.
    if (id == "multi_measure_actiontype00_monthly") c["expected_time_grain"] = "month", c["expected_measure_count"] = 2;
    // Cases without a match get no "follow_up" key at all, rather than a null one.
    for (const FollowUp& f : follow_ups)
      if (id == f.id)
        c["follow_up"] = Json{{"message", full_test_msg(lang, id + "_follow")},
                              {"expected_family", f.family},
                              {"expected_edit_mode", f.mode},
                              {"expect_filters", f.filters}};
    cases.push_back(std::move(c));
  }
  return cases;
}

// Picks a prompt the dataset can answer. Without a dataframe the name set stays empty and the
// catalogue prompt is used.
std::string resolve_multi_measure_message(const Json& lang, const frame::Frame* dataframe) {
  std::set<std::string> names;
  if (dataframe)
    for (const auto& name : dataframe->columns()) names.insert(vx::py::lower(vx::py::strip(name)));
  const auto has = [&](const char* n) { return names.count(n) > 0; };
  // Column names are compared trimmed and lower-cased. Columns " Status " and "SALES" alone select
  // the substitute; adding "actiontype" and "puan" brings back the catalogue prompt, as does
  // lacking either status or sales. The substitute still asks for two filtered monthly counts, so
  // the case's expectations hold for both.
  if (!(has("actiontype") && has("puan")) && has("status") && has("sales")) {
    return full_test_language(lang) == "en"
               ? "Create a grouped monthly bar chart with two bars per month: count of Status = Shipped records, and count "
                 "of Status = Shipped records where sales is above 5000."
               : "Ay bazinda Status = Shipped kayit sayisi ile Status = Shipped kayitlari icinde sales 5000 ustu kayit "
                 "sayisini yan yana cubuk grafik olarak ver.";
  }
  return full_test_msg(lang, "multi_measure_actiontype00_monthly");
}

// Counts a freshly built catalogue, so the number follows the rows; the language affects only the
// prompts.
int get_full_test_count(const Json& lang) { return static_cast<int>(build_cases(lang).size()); }

Json post_chat(web::TestClient& client, const std::string& message, const Json& subject_id, const Json& etl_id,
               const Json& current_metric_spec) {
  // Reset before the request, so that the call count read afterwards belongs to this exchange.
  reset_ai_metrics();
  Json body{{"message", message},
            {"subject_id", subject_id},
            {"etl_id", etl_id},
            {"conversation_history", Json::array()},
            {"dataset_approved", true},
            {"require_dataset_approval", false},
            {"mask_identifiers", false},
            {"mask_columns", Json::array()}};
  // The history sent is always empty, so a second turn knows the earlier chart only through this
  // specification. On a first turn the key is left out.
  if (vx::py::truthy(current_metric_spec)) body["current_metric_spec"] = current_metric_spec;
  web::TestRequestOptions options;
  options.json = std::move(body);
  const auto started = std::chrono::steady_clock::now();
  web::TestResponse response = client.post("/api/chat_stream", std::move(options));
  // Taken as soon as post returns, so decoding the header and searching the body are not timed.
  // The steady clock is unaffected by changes to the system time.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  const std::string text = response.body();
  const auto spec = decode_metric_spec_header(response);
  const std::int64_t calls = AI_CALL_METRICS().load();
  // A missing specification header becomes null, which evaluate_result reports as its own issue.
  // One AI call leaves "ai_fix_called" false; two or more set it.
  return Json{{"status_code", response.status()},
              {"elapsed_ms", elapsed},
              {"body", text},
              {"metric_spec", spec ? *spec : Json(nullptr)},
              {"family_from_body", extract_chart_family_from_body(text)},
              {"ai_call_count", calls},
              {"ai_fix_called", calls > 1}};
}

// Reads the rest of the line after the first marker: "# chart_family: bar" followed by further
// code lines gives "bar". No marker, or nothing after it, gives an empty string.
std::string extract_chart_family_from_body(const std::string& body) {
  static const std::string marker = "# chart_family:";
  const auto at = body.find(marker);
  if (at == std::string::npos) return "";
  const std::string rest = vx::py::strip(body.substr(at + marker.size()));
  const auto lines = vx::py::splitlines(rest);
  return lines.empty() ? "" : vx::py::strip(lines.front());
}

// A missing, non-array or empty "base_filters" all count as no filter.
bool contains_filter(const Json& spec) {
  if (!spec.is_object()) return false;
  auto it = spec.find("base_filters");
  return it != spec.end() && it->is_array() && !it->empty();
}

std::vector<std::string> evaluate_result(const Json& result, const FullTestExpectations& e) {
  std::vector<std::string> issues;
  const Json status = member(result, "status_code");
  // A failed request ends the evaluation with this single issue, such as "status=500", since the
  // remaining checks would only add noise.
  if (status != 200) {
    issues.push_back("status=" + text_of(status));
    return issues;
  }
  const Json spec = member(result, "metric_spec");
  if (!spec.is_object()) {
    issues.push_back("missing_metric_spec_header");
    return issues;
  }
  const std::string family = vx::py::strip(text_of(member(spec, "chart_family")));
  if (family != e.expected_family) issues.push_back("family=" + family + " expected=" + e.expected_family);
  const std::string body_family = vx::py::strip(text_of(member(result, "family_from_body")));
  // The body's family is checked only when a marker was found, so an answer without one is not an
  // issue.
  if (!body_family.empty() && body_family != e.expected_family)
    issues.push_back("body_family=" + body_family + " expected=" + e.expected_family);
  if (e.expect_filters && !contains_filter(spec)) issues.push_back("filters_missing");
  if (!e.expect_filters && contains_filter(spec)) issues.push_back("unexpected_filters");
  if (e.expected_edit_mode && !e.expected_edit_mode->empty()) {
    const std::string mode = vx::py::lower(vx::py::strip(text_of(member(spec, "edit_mode"))));
    // Only the answer's mode is trimmed and lower-cased, so the expected mode must already be
    // given that way, as "modify" and "rebuild" are.
    if (mode != *e.expected_edit_mode) issues.push_back("edit_mode=" + mode + " expected=" + *e.expected_edit_mode);
  }
  if (e.expect_single_series) {
    const std::string breakout = vx::py::strip(text_of(member(spec, "breakout_dimension")));
    if (!breakout.empty()) issues.push_back("breakout_dimension=" + breakout + " expected_empty");
  }
  const std::string grain = vx::py::lower(vx::py::strip(text_of(member(spec, "time_grain"))));
  if (e.expect_day_grain && grain != "day") issues.push_back("time_grain=" + grain + " expected=day");
  if (e.expected_time_grain && !e.expected_time_grain->empty() &&
      grain != vx::py::lower(vx::py::strip(*e.expected_time_grain)))
    issues.push_back("time_grain=" + grain + " expected=" + *e.expected_time_grain);
  if (e.expected_measure_count) {
    const Json measures = member(spec, "measures");
    // A missing or non-array "measures" counts as zero, giving for example "measure_count=0
    // expected=2".
    const std::int64_t count = measures.is_array() ? static_cast<std::int64_t>(measures.size()) : 0;
    if (count != *e.expected_measure_count)
      issues.push_back("measure_count=" + std::to_string(count) + " expected=" + std::to_string(*e.expected_measure_count));
  }
  return issues;
}

Json full_test_failure_categories(const Json& failures) {
  Json categories = Json::object();
  if (!failures.is_array()) return categories;
  // Order matters, because the first rule with a marker anywhere in the line wins.
  // "body_family=pie expected=bar" contains "family=" and lands in "chart_family"; a line holding
  // both "follow_up" and "family=" lands there too, because "follow_up" is tried last.
  static const std::vector<std::pair<std::vector<const char*>, const char*>> rules = {
      {{"status="}, "transport"},          {{"family="}, "chart_family"},
      {{"filters_missing", "unexpected_filters"}, "filters"}, {{"edit_mode="}, "edit_mode"},
      {{"time_grain="}, "time_grain"},      {{"measure_count="}, "measure_shape"},
      {{"breakout_dimension="}, "series_shape"}, {{"follow_up"}, "follow_up"}};
  for (const Json& line : failures) {
    const std::string text = vx::py::lower(text_of(line));
    const char* category = "other";
    for (const auto& [markers, name] : rules) {
      bool hit = false;
      for (const char* m : markers) hit = hit || text.find(m) != std::string::npos;
      if (hit) {
        category = name;
        break;
      }
    }
    // Each line adds one to a single category, however many issues it holds; the default 0 starts
    // a category on first use.
    categories[category] = categories.value(category, 0) + 1;
  }
  return categories;
}

}  // namespace vx::admin
