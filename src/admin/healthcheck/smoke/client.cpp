// The smoke walk's client operations and figure readers.
#include "admin/healthcheck/smoke/client.h"

#include "admin/healthcheck/runtime/runtime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <chrono>

namespace vx::admin {

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction: an answer after 1.9 ms counts as 1, and one under a millisecond as
// 0.
std::int64_t elapsed_since(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

// The request comes in as a callable so that it starts between the two clock readings. Whatever a
// caller builds before the call, such as a form, stays out of the measured time.
template <typename Send>
SmokeApiResult timed_api(Send send) {
  const auto started = Clock::now();
  web::TestResponse response = send();
  SmokeApiResult result;
  // Taken before the payload is read, so that parsing a large JSON answer does not count as
  // response time.
  result.elapsed_ms = elapsed_since(started);
  result.status_code = response.status();
  result.payload = answer_payload(response);
  return result;
}

web::TestRequestOptions json_body(Json body) {
  web::TestRequestOptions options;
  options.json = std::move(body);
  return options;
}

std::string one_line_json(const Json& value) { return vx::json::dumps(value, {.ensure_ascii = false}); }

// Save and update share this form, and the chart id is their only difference. Each value goes out
// as text, so subject 7 becomes "7".
web::TestRequestOptions chart_form(const std::optional<Json>& chart_id, const std::string& title, const std::string& description,
                                   std::int64_t subject_id, const std::string& subject_name, const std::string& etl_id,
                                   const std::string& chart_type, const Json& metric_spec) {
  web::MultiDict form;
  // Only nullopt leaves the field out. An engaged optional is sent whatever JSON value it holds,
  // so a caller that creates a chart must pass nullopt and not a null Json.
  if (chart_id) form.add("chart_id", id_text(*chart_id));
  form.add("title", title);
  form.add("description", description);
  form.add("subject_id", std::to_string(subject_id));
  form.add("subject_name", subject_name);
  form.add("etl_id", etl_id);
  form.add("chart_type", chart_type);
  form.add("metric_spec", one_line_json(metric_spec));
  web::TestRequestOptions options;
  options.form = std::move(form);
  return options;
}

// Parameters, letter case and outer white space do not count: "Application/JSON; charset=utf-8"
// passes, and so does "application/problem+json", while "text/json" does not. Without a ";" find
// gives npos, and substr then takes the whole text.
bool declared_json(const std::string& content_type) {
  std::string mime = vx::py::lower(vx::py::strip(content_type.substr(0, content_type.find(';'))));
  // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
  // test. The size check keeps the subtraction of 5 from wrapping around.
  return mime == "application/json" || (mime.rfind("application/", 0) == 0 && mime.size() > 5 &&
                                        mime.compare(mime.size() - 5, 5, "+json") == 0);
}

}  // namespace

// The number 42 and the text "42" both give "42", so ids can be compared and put into paths
// without regard to the type the server chose.
std::string id_text(const Json& id) { return id.is_string() ? id.get<std::string>() : vx::py::str(id); }

// A non-empty answer comes back whatever its type, so [1] or 5 is passed on as it is. Callers must
// check for an object before they look up a member.
Json answer_payload(web::TestResponse& response) {
  if (!declared_json(response.content_type())) return Json::object();
  try {
    Json value = vx::json::loads(response.body());
    if (!vx::py::truthy(value)) return Json::object();
    return value;
  } catch (const std::exception&) {
    // A broken body is no error here; the caller still has the status and finds the expected
    // members missing.
    return Json::object();
  }
}

// Pages keep their raw text, because the checks search it for titles and hidden elements; that is
// why this does not go through timed_api and its JSON reading.
SmokePageResult fetch_page(web::TestClient& client, const std::string& path) {
  const auto started = Clock::now();
  web::TestResponse response = client.get(path);
  SmokePageResult result;
  result.elapsed_ms = elapsed_since(started);
  result.status_code = response.status();
  result.body = response.body();
  return result;
}

SmokeChatResult post_chat(web::TestClient& client, const std::string& message, std::int64_t subject_id,
                          const std::string& etl_id, const Json& current_metric_spec) {
  // The counter is not tied to one request. Calls counted before this one would be added to its
  // figure if it were not reset first.
  reset_ai_metrics();
  // The ETL id goes out under two names, "etl_id" and "period". The history is empty, so the body
  // carries nothing of an earlier chat except the specification added below.
  Json body = {{"message", message},
               {"subject_id", subject_id},
               {"etl_id", etl_id},
               {"period", etl_id},
               {"conversation_history", Json::array()},
               {"dataset_approved", true},
               {"require_dataset_approval", false},
               {"mask_identifiers", false},
               {"mask_columns", Json::array()},
               {"mode", "single"}};
  // A null or empty specification adds no key at all; this is how a create request differs from a
  // modify request.
  if (vx::py::truthy(current_metric_spec)) body["current_metric_spec"] = current_metric_spec;
  const auto started = Clock::now();
  web::TestResponse response = client.post("/api/chat_stream", json_body(std::move(body)));
  SmokeChatResult result;
  result.elapsed_ms = elapsed_since(started);
  result.status_code = response.status();
  // Reading the body must stay ahead of the call count: the answer is streamed, and calls made
  // while it is still being produced would be missed by an earlier reading.
  result.body = response.body();
  result.metric_spec = decode_metric_spec_header(response);
  result.ai_call_count = AI_CALL_METRICS().load();
  return result;
}

SmokeApiResult preview_chart(web::TestClient& client, const Json& metric_spec, std::int64_t subject_id,
                             const std::string& etl_id, const std::string& question, const std::string& chart_type) {
  Json body = {{"metric_spec", metric_spec},
               {"subject_id", subject_id},
               {"period", etl_id},
               {"user_question", question},
               {"chart_type", chart_type}};
  // The body is moved away inside the callable, so the callable may run only once; timed_api calls
  // it exactly once.
  return timed_api([&] { return client.post("/api/preview_chart", json_body(std::move(body))); });
}

SmokeApiResult render_saved_chart(web::TestClient& client, const std::string& chart_ref) {
  // The reference goes into the path unescaped and must therefore hold only characters that may
  // stand there, as "user_42" does.
  return timed_api([&] { return client.get("/api/get_chart_data/" + chart_ref); });
}

SmokeApiResult preview_saved_chart_data(web::TestClient& client, const std::string& chart_ref) {
  return timed_api([&] { return client.get("/api/get_chart_data_preview/" + chart_ref); });
}

SmokeApiResult save_user_chart(web::TestClient& client, const std::string& title, const std::string& description,
                               std::int64_t subject_id, const std::string& subject_name, const std::string& etl_id,
                               const std::string& chart_type, const Json& metric_spec) {
  auto options = chart_form(std::nullopt, title, description, subject_id, subject_name, etl_id, chart_type, metric_spec);
  return timed_api([&] { return client.post("/api/save_user_chart", std::move(options)); });
}

SmokeApiResult update_user_chart(web::TestClient& client, const Json& chart_id, const std::string& title,
                                 const std::string& description, std::int64_t subject_id, const std::string& subject_name,
                                 const std::string& etl_id, const std::string& chart_type, const Json& metric_spec) {
  auto options = chart_form(chart_id, title, description, subject_id, subject_name, etl_id, chart_type, metric_spec);
  return timed_api([&] { return client.post("/api/update_user_chart", std::move(options)); });
}

// Takes the bare chart id, whereas the rendering, favourite and dashboard requests take the
// reference with the "user_" prefix.
SmokeUntimedResult delete_user_chart(web::TestClient& client, const Json& chart_id) {
  web::TestResponse response = client.del("/api/delete_user_chart/" + id_text(chart_id));
  return {response.status(), answer_payload(response)};
}

SmokeApiResult toggle_favorite(web::TestClient& client, const std::string& chart_ref) {
  // The same request sets and clears the favourite. Which of the two happened is told only by the
  // answer, so the caller has to look at its "action".
  return timed_api([&] { return client.post("/api/toggle_favorite", json_body(Json{{"chart_id", chart_ref}})); });
}

SmokeApiResult create_dashboard(web::TestClient& client, const std::string& name, std::int64_t subject_id,
                                const std::string& chart_ref) {
  // The "data-chart-id" written here is what the run later looks for in the stored layout to prove
  // that the dashboard kept its chart.
  Json widget = {{"id", "widget_smoke_chart"}, {"x", 0}, {"y", 0}, {"w", 6}, {"h", 4},
                 {"data-widget-type", "Chart"}, {"data-chart-id", chart_ref}, {"data-show-title", "true"}};
  Json body = {{"name", name},
               {"subject_id", subject_id},
               {"refresh_interval", 0},
               {"load_concurrency", 1},
               {"layout", Json::array({widget})}};
  return timed_api([&] { return client.post("/api/dashboards", json_body(std::move(body))); });
}

SmokeApiResult delete_dashboard(web::TestClient& client, const std::string& dashboard_id) {
  return timed_api([&] { return client.del("/api/dashboards/" + dashboard_id); });
}

std::optional<Json> _extract_hidden_chart_json(const std::string& html, const std::string& element_id) {
  if (html.empty() || element_id.empty()) return std::nullopt;
  // The leftmost opening tag that carries the id first; its content runs to the first "</div>"
  // after the tag's end.
  const std::string open = "<div id=\"" + element_id + "\"";
  // The closing quote is part of the searched text, so looking for "chart-json" does not stop at
  // an element whose id is "chart-json-user-42".
  const auto tag = html.find(open);
  if (tag == std::string::npos) return std::nullopt;
  const auto tag_end = html.find('>', tag + open.size());
  if (tag_end == std::string::npos) return std::nullopt;
  const auto close = html.find("</div>", tag_end + 1);
  if (close == std::string::npos) return std::nullopt;
  // For `<div id="a">{}</div>` the tag ends at 11 and the content at 14, which gives 14 - 11 - 1 =
  // 2 characters. A "</div>" inside the JSON would cut it short, and the parse would then give
  // nothing.
  return _parse_plotly_json(html.substr(tag_end + 1, close - tag_end - 1));
}

// Takes any JSON value so that a looked-up member can be handed over directly; a missing one
// arrives as null and gives nothing.
std::optional<Json> _parse_plotly_json(const Json& raw_value) {
  if (!raw_value.is_string()) return std::nullopt;
  const std::string text = vx::py::strip(raw_value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  try {
    Json value = vx::json::loads(text);
    if (!value.is_object()) return std::nullopt;
    const auto data = value.find("data");
    const auto layout = value.find("layout");
    // The end checks must come before the iterators are used. An empty "data" list is accepted
    // here, so callers that need traces also ask _has_nonempty_chart_payload.
    if (data == value.end() || !data->is_array() || layout == value.end() || !layout->is_object()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "layout" is not looked at, so {"data": [{}]} passes here although _parse_plotly_json would
// refuse the same object as text.
bool _has_nonempty_chart_payload(const Json& payload) {
  if (!payload.is_object()) return false;
  const auto data = payload.find("data");
  return data != payload.end() && data->is_array() && !data->empty();
}

std::optional<Json> _extract_chart_payload(const Json& payload) {
  // Traces in the payload itself win over "chart_json". With an empty "data" list the text is
  // tried instead, and the figure found there may again be without traces.
  if (_has_nonempty_chart_payload(payload)) return payload;
  if (!payload.is_object()) return std::nullopt;
  const auto chart_json = payload.find("chart_json");
  if (chart_json == payload.end()) return std::nullopt;
  return _parse_plotly_json(*chart_json);
}

}  // namespace vx::admin
