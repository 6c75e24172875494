// Lookups by text-form id, the fixed context reduction and the guarded model call.
#include "ai/insights/lookups.h"

#include "app/foundation/failure_text.h"
#include "dashboards/api/visibility.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "platform/log/setup.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

namespace vx::ai {
namespace {

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

}  // namespace

// Only the first underscore splits the reference, so "system_a_b" looks for "a_b". The cut text is
// already in `wanted` when parse_int runs: "system_05" becomes "05" and then "5", while
// "system_abc" fails to parse and is looked up as "abc". A plain "05" has no prefix, is never
// parsed and so does not match chart 5.
std::optional<Json> get_chart_config_by_id(const Json& chart_id) {
  std::string wanted = text_of(chart_id);
  const std::size_t cut = wanted.find('_');
  if (cut != std::string::npos) {
    const std::string prefix = wanted.substr(0, cut);
    wanted = wanted.substr(cut + 1);
    // "system_05" names chart 5, as int() reads the id.
    if (prefix == "system") try {
        wanted = std::to_string(py::parse_int(wanted));
      } catch (const std::exception&) {
      }
  }
  const Json charts = subjects::load_charts_config();
  if (!charts.is_array()) return std::nullopt;
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;
    auto it = chart.find("id");
    if (it != chart.end() && !it->is_null() && text_of(*it) == wanted) return chart;
  }
  return std::nullopt;
}

std::optional<Json> load_dashboard_by_id(const Json& dashboard_id) {
  const Json all = dashboards::load_dashboards();
  if (!all.is_array()) return std::nullopt;
  if (const Json* found = dashboards::find_dashboard(all, text_of(dashboard_id))) return *found;
  return std::nullopt;
}

// The token target is ignored; the limits are fixed. A context that is not a mapping throws, and
// the contexts before it stay reduced because the work is done in place.
Json& aggressive_reduce(Json& chart_contexts, std::int64_t /*target_tokens*/) {
  if (!chart_contexts.is_array()) return chart_contexts;
  for (Json& context : chart_contexts) {
    if (!context.is_object()) throw std::invalid_argument("a chart context is not a mapping");
    auto sample = context.find("sample_data");
    if (sample != context.end() && sample->is_array() && sample->size() > 5) sample->erase(sample->begin() + 5, sample->end());
    auto stats = context.find("statistics");
    // Missing or empty statistics stay as they are, without a made-up `row_count`.
    if (stats == context.end() || !py::truthy(*stats)) continue;
    if (!stats->is_object()) throw std::invalid_argument("chart statistics are not a mapping");
    Json summaries = Json::array();
    auto numeric = stats->find("numeric_summary");
    if (numeric != stats->end() && numeric->is_object())
      for (auto it = numeric->begin(); it != numeric->end() && summaries.size() < 2; ++it) summaries.push_back(it.value());
    // Copied out before `*stats` is overwritten, since the replacement is built from values that
    // live inside it.
    const Json rows = stats->contains("row_count") ? (*stats)["row_count"] : Json(0);
    *stats = Json{{"row_count", rows}, {"numeric_summary", std::move(summaries)}};
  }
  return chart_contexts;
}

// The last parameter has no effect. The full trace goes to the log and only the message to the
// reply, so callers must tell a failure from its zero second field, not from an exception.
ProviderReply call_ai_with_provider(const std::string& prompt, const std::string& system_message, std::int64_t) {
  try {
    return call_default_provider_with_prompt(prompt, system_message, kDefaultAiTimeout);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    log::print_error("AI provider call error: " + foundation::failure_trace(failure));
    return {"AI hatası: " + foundation::failure_message(failure), 0, std::nullopt};
  }
}

}  // namespace vx::ai
