// Dataset and chart discovery over a dashboard layout, and the provider's scope.
#include "ai/insights/dashboard_sources.h"

#include "ai/gateway/provider_settings.h"
#include "data/subjects/chart_store.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <set>

namespace vx::ai {
namespace {

// The widget's type as text ("" for absent, null or empty).
std::string widget_type(const Json& widget) {
  // `widget` must be an object; both layout walks below skip other entries before they call this.
  auto it = widget.find("data-widget-type");
  if (it == widget.end() || !py::truthy(*it)) return "";
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

// The entries of a slideshow's JSON array text; none when it is no text, malformed or no array.
Json slideshow_entries(const Json& widget) {
  auto it = widget.find("data-slideshow-charts");
  // A missing or empty attribute keeps this text, so it goes through the same parse as a real one
  // and yields no entries.
  std::string text = "[]";
  if (it != widget.end() && py::truthy(*it)) {
    if (!it->is_string()) return Json::array();
    text = it->get<std::string>();
  }
  try {
    Json parsed = json::loads(text);
    return parsed.is_array() ? parsed : Json::array();
  } catch (const std::exception&) {
    return Json::array();
  }
}

// int() of the text when it reads as one, else the text itself.
Json id_value(const std::string& text) {
  // "12" becomes the integer 12 and "a7" stays a text. The kind chosen here decides which stored
  // ids same_id can match.
  try {
    return py::parse_int(text);
  } catch (const std::exception&) {
    return text;
  }
}

// Equality that keeps kinds apart: an integer only matches an integer id, a text only a text.
bool same_id(const Json& stored, const Json& wanted) {
  if (wanted.is_string()) return stored.is_string() && stored == wanted;
  // `wanted` is an integer here, as id_value gives nothing but integers and texts. For 12, a
  // stored "12" or 12.0 does not match.
  if (!stored.is_number_integer()) return false;
  return stored.get<std::int64_t>() == wanted.get<std::int64_t>();
}

std::optional<Json> first_with_id(const Json& charts, const Json& wanted) {
  if (!charts.is_array()) return std::nullopt;
  // With duplicate ids the first chart in stored order wins. The result is a copy, so callers may
  // move from it.
  for (const Json& chart : charts)
    if (chart.is_object()) {
      auto it = chart.find("id");
      if (it != chart.end() && same_id(*it, wanted)) return chart;
    }
  return std::nullopt;
}

}  // namespace

std::string _get_ai_provider_scope() {
  try {
    const Json settings = load_ai_settings();
    if (!settings.is_object()) return "unknown";
    auto it = settings.find("default_provider");
    if (it == settings.end() || it->is_null() || !it->is_string()) return "unknown";
    const std::string id = it->get<std::string>();
    // The hosted test comes first: an id listed in both sections counts as online, the answer that
    // makes the insight code mask the rows.
    if (is_online_provider(id, settings)) return "online";
    // The conditional yields a temporary, which this reference keeps alive to the end of the
    // block.
    const Json& local = settings.contains("local_providers") ? settings["local_providers"] : Json::object();
    if (local.is_object() && local.contains(id)) return "local";
  } catch (...) {
  }
  // Reached both by an id that neither section lists and by an exception swallowed above, so
  // callers need no handling of their own.
  return "unknown";
}

std::string chart_ref_text(const Json& value) {
  // Tested before trimming, so a text of spaces gets past this line and becomes "" only on the
  // next one. Callers therefore have to test the result, not the value.
  if (!py::truthy(value)) return "";
  return py::strip(value.is_string() ? value.get<std::string>() : py::str(value));
}

std::optional<ResolvedChart> resolve_dashboard_chart(const Json& chart_ref) {
  const std::string text = chart_ref_text(chart_ref);
  if (text.empty()) return std::nullopt;
  const Json system = subjects::load_charts_config();
  // No owner is given, so charts of other users can be found. `user_chart` in the result tells the
  // caller which access check to apply.
  const Json users = subjects::load_user_charts(std::nullopt);
  // Only the first "_" splits: "system_12" looks for 12 among the system charts, and "user_a_b"
  // looks for "a_b" among the user charts.
  const std::size_t cut = text.find('_');
  if (cut != std::string::npos) {
    const std::string prefix = text.substr(0, cut);
    const Json wanted = id_value(text.substr(cut + 1));
    if (prefix == "system") {
      if (auto found = first_with_id(system, wanted)) return ResolvedChart{std::move(*found), false};
      // A known prefix settles the store. "system_x" without a match is not tried again as a bare
      // id.
      return std::nullopt;
    }
    if (prefix == "user") {
      if (auto found = first_with_id(users, wanted)) return ResolvedChart{std::move(*found), true};
      return std::nullopt;
    }
  }
  // Bare ids and unknown prefixes end here with the whole text: "12" looks for the integer 12,
  // "sales_q" for that very text.
  if (auto found = first_with_id(system, id_value(text))) return ResolvedChart{std::move(*found), false};
  return std::nullopt;
}

Json _resolve_chart_config_for_dashboard(const Json& chart_ref) {
  std::optional<ResolvedChart> found = resolve_dashboard_chart(chart_ref);
  return found ? std::move(found->record) : Json();
}

std::vector<std::string> _collect_dashboard_chart_refs(const Json& layout) {
  std::vector<std::string> refs;
  if (!layout.is_array()) return refs;
  std::set<std::string> seen;
  auto take = [&](const Json& candidate) {
    std::string text = chart_ref_text(candidate);
    // insert copies the text, so it can still be moved into `refs` below. Repeats are judged by
    // text: 5 and "5" are one reference, but "5" and "system_5" stay two even though both name
    // system chart 5.
    if (text.empty() || !seen.insert(text).second) return;
    refs.push_back(std::move(text));
  };
  for (const Json& widget : layout) {
    if (!widget.is_object()) continue;
    const std::string type = py::strip(widget_type(widget));
    if (type == "Chart")
      take(widget.contains("data-chart-id") ? widget["data-chart-id"] : Json());
    else if (type == "Slideshow")
      for (const Json& entry : slideshow_entries(widget)) take(entry);
  }
  return refs;
}

std::vector<std::string> _extract_dashboard_ai_monitoring_etl_ids(const Json& layout) {
  // The set drops repeats and gives the sorted result. The order is that of texts, so "10" comes
  // before "2".
  std::set<std::string> ids;
  if (!layout.is_array()) return {};
  auto add_chart = [&](const Json& ref) {
    // A reference that resolves to nothing gives null and is passed over, so one deleted chart
    // does not spoil the rest of the layout.
    const Json chart = _resolve_chart_config_for_dashboard(ref);
    if (!chart.is_object()) return;
    auto it = chart.find("etl_id");
    if (it == chart.end() || !py::truthy(*it)) return;
    ids.insert(it->is_string() ? it->get<std::string>() : py::str(*it));
  };
  for (const Json& widget : layout) {
    if (!widget.is_object()) continue;
    const std::string type = widget_type(widget);
    // Read for a widget of any type, so a chart widget can add both its own dataset id and that of
    // its chart.
    auto direct = widget.find("data-etl-id");
    if (direct != widget.end() && py::truthy(*direct)) {
      const std::string id = py::strip(direct->is_string() ? direct->get<std::string>() : py::str(*direct));
      if (!id.empty()) ids.insert(id);
    }
    if (type == "Chart")
      add_chart(widget.contains("data-chart-id") ? widget["data-chart-id"] : Json());
    else if (type == "Slideshow")
      for (const Json& entry : slideshow_entries(widget)) add_chart(entry);
  }
  return {ids.begin(), ids.end()};
}

bool is_ai_insight_widget(const Json& widget) {
  if (!widget.is_object()) return false;
  auto it = widget.find("data-widget-type");
  return it != widget.end() && it->is_string() && it->get<std::string>() == "AIInsight";
}

}  // namespace vx::ai
