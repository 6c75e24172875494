// Model answers to JSON values, and answer records to (spec, intent, mode).
#include "ai/interpret/interpret.h"

#include "charts/code/json_objects.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::ai::interpret {
namespace {

// A parse failure becomes nullopt, which lets _extract_json_fragment go on to its next attempt
// instead of leaving with an exception.
std::optional<Json> parse_strict(std::string_view text) {
  try {
    return vx::json::loads(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The first balanced run of open..close from the first `open`, quotes respected; a backslash
// hides the next character wherever it stands.
std::optional<std::string_view> balanced_from_first(std::string_view text, char open, char close) {
  // Only the first opening character is tried. For "{x} {"a":1}" the run is "{x}", which does not
  // parse, and the later object starts are left to extract_valid_json_objects.
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false;
  bool escape = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // The escape flag is looked at before everything else, so the quote in \" does not end the
    // string.
    if (escape) {
      escape = false;
      continue;
    }
    if (c == '\\') {
      escape = true;
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    // Brackets inside quoted text are not counted; without this, {"a":"}"} would end at the brace
    // in the string.
    if (in_string) continue;
    if (c == open) {
      ++depth;
    } else if (c == close) {
      --depth;
      if (depth == 0) return text.substr(start, i - start + 1);
    }
  }
  // The opening character was never matched, as in an answer that was cut off.
  return std::nullopt;
}

// The body of the first ```json ... ``` fence (case-sensitive), trimmed.
std::optional<std::string> fenced_json_body(std::string_view text) {
  static constexpr std::string_view kOpen = "```json";
  const std::size_t open = text.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t body_start = open + kOpen.size();
  const std::size_t close = text.find("```", body_start);
  if (close == std::string_view::npos) return std::nullopt;
  return py::strip(text.substr(body_start, close - body_start));
}

}  // namespace

std::optional<Json> _extract_json_fragment(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string whole = py::strip(text);
  if (!whole.empty()) {
    // A bare scalar such as 42 is valid JSON but is not accepted here, so the later attempts still
    // run; inside a fence any JSON value is taken.
    if (auto value = parse_strict(whole); value && (value->is_object() || value->is_array())) return value;
  }
  if (auto body = fenced_json_body(text)) {
    if (auto value = parse_strict(*body)) return value;
  }
  // Objects are tried before arrays. An answer that is nothing but [{"a":1},{"b":2}] has already
  // been returned whole above, but with prose around it and no fence this step returns {"a":1}
  // alone.
  if (auto candidate = balanced_from_first(text, '{', '}')) {
    if (auto value = parse_strict(*candidate)) return value;
  }
  if (auto candidate = balanced_from_first(text, '[', ']')) {
    if (auto value = parse_strict(*candidate); value && value->is_array()) return value;
  }
  std::vector<Json> objects = charts::code::extract_valid_json_objects(text);
  if (!objects.empty()) return std::move(objects.front());
  return std::nullopt;
}

SplitPayload _split_metric_spec_payload(const std::optional<Json>& payload) {
  // A payload that is not an object, such as an array, is handed back unchanged as the metric
  // spec, with an empty intent and mode "text".
  if (!payload || !payload->is_object()) return {payload, Json::object(), "text"};
  const Json& record = *payload;
  SplitPayload out;
  // Keeps an absent key (nullopt) apart from a key that holds null (a Json null).
  auto get = [&](const char* key) -> std::optional<Json> {
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    return *it;
  };
  const std::optional<Json> mode = get("response_mode");
  out.mode = mode && py::truthy(*mode) ? py::lower(py::str(*mode)) : "";
  out.metric_spec = get("metric_spec");
  out.chart_intent = get("chart_intent");
  const bool spec_missing = !out.metric_spec || !py::truthy(*out.metric_spec);
  const std::optional<Json> family = get("chart_family");
  if (spec_missing && family && family->is_string()) {
    // A flat answer is its own specification: {"chart_family":"bar","x_dimension":"city"} becomes
    // the metric spec as a whole. A mode the answer states itself is kept; otherwise it is
    // "chart".
    out.metric_spec = record;
    if (out.mode.empty()) out.mode = "chart";
  }
  if (out.mode.empty()) {
    const bool spec_set = out.metric_spec && py::truthy(*out.metric_spec);
    // The mere presence of a key is enough: {"metric_spec":null} gives "chart", while
    // {"answer":"hi"} gives "text".
    out.mode = record.contains("metric_spec") || record.contains("chart_intent") || spec_set ? "chart" : "text";
  }
  return out;
}

}  // namespace vx::ai::interpret
