// The smoke walk's requests and figure readers. Each client operation makes exactly one request
// with the client it is handed, timed on a monotonic clock from the call until the answer has
// begun (whole milliseconds, truncated), and returns the status with the answer as text or JSON;
// none judges the answer. The figure readers find a chart figure ({"data": [...], "layout": {...}})
// in an answer or in the hidden element of a page and never fail.
#pragma once

#include "platform/json/json.h"
#include "platform/web/test_client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::admin {

using vx::json::Json;

struct SmokePageResult {
  int status_code = 0;
  std::int64_t elapsed_ms = 0;
  std::string body;
};

struct SmokeChatResult {
  int status_code = 0;
  std::int64_t elapsed_ms = 0;
  std::string body;
  std::optional<Json> metric_spec;
  std::int64_t ai_call_count = 0;
};

// "payload": the answer's JSON; an empty object when the answer is not declared as JSON, does
// not parse, or is null, false, 0, "", [] or {}.
struct SmokeApiResult {
  int status_code = 0;
  std::int64_t elapsed_ms = 0;
  Json payload = Json::object();
};

// The chart deletion is not timed.
struct SmokeUntimedResult {
  int status_code = 0;
  Json payload = Json::object();
};

SmokePageResult fetch_page(web::TestClient& client, const std::string& path);
// Resets the AI call count first; the count is read once the streamed answer was read whole.
SmokeChatResult post_chat(web::TestClient& client, const std::string& message, std::int64_t subject_id, const std::string& etl_id,
                          const Json& current_metric_spec = nullptr);
SmokeApiResult preview_chart(web::TestClient& client, const Json& metric_spec, std::int64_t subject_id, const std::string& etl_id,
                             const std::string& question, const std::string& chart_type);
SmokeApiResult render_saved_chart(web::TestClient& client, const std::string& chart_ref);
SmokeApiResult preview_saved_chart_data(web::TestClient& client, const std::string& chart_ref);
// Form fields, the metric specification as one-line JSON with its non-ASCII letters as they are.
SmokeApiResult save_user_chart(web::TestClient& client, const std::string& title, const std::string& description,
                               std::int64_t subject_id, const std::string& subject_name, const std::string& etl_id,
                               const std::string& chart_type, const Json& metric_spec);
SmokeApiResult update_user_chart(web::TestClient& client, const Json& chart_id, const std::string& title,
                                 const std::string& description, std::int64_t subject_id, const std::string& subject_name,
                                 const std::string& etl_id, const std::string& chart_type, const Json& metric_spec);
SmokeUntimedResult delete_user_chart(web::TestClient& client, const Json& chart_id);
SmokeApiResult toggle_favorite(web::TestClient& client, const std::string& chart_ref);
// A dashboard with one Chart widget showing `chart_ref`.
SmokeApiResult create_dashboard(web::TestClient& client, const std::string& name, std::int64_t subject_id,
                                const std::string& chart_ref);
SmokeApiResult delete_dashboard(web::TestClient& client, const std::string& dashboard_id);

// The payload rule above, for any answer.
Json answer_payload(web::TestResponse& response);

// The figure in the content of the first `<div id="<element_id>" ...>` up to its first "</div>",
// the id being the tag's first attribute in double quotes; the content is read as raw JSON.
std::optional<Json> _extract_hidden_chart_json(const std::string& html, const std::string& element_id);
// The figure of a JSON text (white space around it allowed); nothing for anything else.
std::optional<Json> _parse_plotly_json(const Json& raw_value);
// An object whose "data" is a non-empty array.
bool _has_nonempty_chart_payload(const Json& payload);
// The payload itself when it holds traces, else the figure of its "chart_json" text.
std::optional<Json> _extract_chart_payload(const Json& payload);

// The text form of an identifier inside a path: a text as it is, a number in decimal.
std::string id_text(const Json& id);

}  // namespace vx::admin
