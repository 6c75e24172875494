/*
 * Finds what depends on a dataset and words the report listing it. The charts are scanned first,
 * which collects the titles of those drawing from the dataset and also builds lookup maps by id;
 * the dashboard pass then needs these maps to resolve the charts that widgets refer to. The three
 * resulting lists travel as one JSON object, which is tested for entries and rendered as plain
 * text and HTML. Ids are compared as text throughout, so a numeric 12 and "12" are the same
 * dataset.
 */
#include "datastudio/usage.h"

#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <unordered_map>

namespace vx::datastudio {
namespace {

// The text form of a value; "" for a missing value and one that counts as false.
std::string text_form(const Json& value) { return py::truthy(value) ? py::str(value) : std::string(); }
// Anything but an object, and an object without the key, gives the empty text, so callers needn't
// check the shape first.
std::string text_form(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it == record.end() ? std::string() : text_form(*it);
}

// Only a missing key becomes "Untitled"; a null or numeric title is kept as it is and turned into
// text when the report is built.
Json chart_entry(const Json& chart) {
  auto it = chart.find("title");
  return it == chart.end() ? Json("Untitled") : *it;
}

using ChartMap = std::unordered_map<std::string, const Json*>;

// Files every chart with an id under "<prefix><id>" and the bare id; appends the titles of
// those drawing from the dataset.
void scan_charts(const Json& charts, const char* prefix, const std::string& id_text, ChartMap& map, Json& titles) {
  if (!charts.is_array()) return;
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;
    const std::string id = py::strip(text_form(chart, "id"));
    if (!id.empty()) {
      // A chart with id 12 in the system list is found under "system_12" and "12". The maps hold
      // pointers into the caller's list, which must stay alive and unchanged while they are used.
      // With a repeated id the later chart replaces the earlier one.
      map[prefix + id] = &chart;
      map[id] = &chart;
    }
    // This test stands outside the id check, so a chart without an id is still listed, though no
    // widget can refer to it.
    if (text_form(chart, "etl_id") == id_text) titles.push_back(chart_entry(chart));
  }
}

// Compares whole JSON values and keeps the order. Two different charts that share a title
// therefore end up as one entry. Each value is searched for in the output so far, so the cost
// grows with the square of the list's length.
void keep_first(Json& list) {
  Json out = Json::array();
  for (const Json& v : list)
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  list = std::move(out);
}

std::string entry_text(const Json& entry) { return entry.is_string() ? entry.get<std::string>() : py::str(entry); }

// &, <, >, the double quote and the apostrophe as the report spells them.
std::string escape(std::string_view text) {
  // One pass over the input, so the ampersands it writes aren't escaped again: "A & <b>" becomes
  // "A &amp; &lt;b&gt;".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string translated(const foundation::Translator& t, const char* key) { return entry_text(t(key)); }

}  // namespace

std::string _normalize_chart_ref(const Json& chart_ref) { return py::strip(text_form(chart_ref)); }

Json collect_usage_in(const Json& etl_id, const Json& system_charts, const Json& user_charts, const Json& dashboards) {
  const std::string id_text = etl_id.is_string() ? etl_id.get<std::string>() : py::str(etl_id);
  Json sys = Json::array(), usr = Json::array(), widgets = Json::array();
  ChartMap system_map, user_map;
  scan_charts(system_charts, "system_", id_text, system_map, sys);
  scan_charts(user_charts, "user_", id_text, user_map, usr);

  // System charts win: if "12" exists in both maps, only the system chart is tested, even when the
  // user chart is the one drawing from the dataset. "user_12" reaches the user chart directly.
  auto draws = [&](const Json& ref) {
    const std::string key = _normalize_chart_ref(ref);
    auto it = system_map.find(key);
    const Json* chart = it != system_map.end() ? it->second : nullptr;
    if (!chart) {
      auto jt = user_map.find(key);
      chart = jt != user_map.end() ? jt->second : nullptr;
    }
    return chart && text_form(*chart, "etl_id") == id_text;
  };

  if (dashboards.is_array()) {
    for (const Json& board : dashboards) {
      if (!board.is_object()) continue;
      std::string name = py::strip(text_form(board, "name"));
      if (name.empty()) name = "Untitled";
      auto layout = board.find("layout");
      if (layout == board.end() || !layout->is_array()) continue;
      for (const Json& w : *layout) {
        if (!w.is_object()) continue;
        std::string type = py::strip(text_form(w, "data-widget-type"));
        if (type.empty()) type = "Widget";
        // The three tests go from direct to indirect, and each later one runs only while the
        // widget isn't yet known to use the dataset, so a widget is added once at most.
        bool uses = py::strip(text_form(w, "data-etl-id")) == id_text;
        if (!uses && type == "Chart") uses = draws(w.value("data-chart-id", Json(nullptr)));
        if (!uses && type == "Slideshow") {
          const Json raw = w.value("data-slideshow-charts", Json(nullptr));
          Json refs = Json::array();
          // The chart list is expected as JSON text, such as "[\"system_3\", 7]". Text that
          // doesn't parse counts as no references, so one broken widget doesn't stop the scan;
          // parsed values other than an array are skipped below.
          if (raw.is_string()) {
            try {
              refs = json::loads(raw.get<std::string>());
            } catch (const std::exception&) {
              refs = Json::array();
            }
          }
          if (refs.is_array())
            for (const Json& ref : refs)
              if (draws(ref)) {
                uses = true;
                break;
              }
        }
        if (uses) widgets.push_back(name + " (" + type + ")");
      }
    }
  }
  keep_first(sys);
  keep_first(usr);
  keep_first(widgets);
  Json out = Json::object();
  out["system_charts"] = std::move(sys);
  out["user_charts"] = std::move(usr);
  out["dashboard_widgets"] = std::move(widgets);
  return out;
}

Json _collect_etl_usage_dependencies(const Json& etl_id) {
  // The loaded stores are temporaries that live until the call ends, which is long enough for the
  // chart pointers; the result holds its own values.
  return collect_usage_in(etl_id, subjects::load_charts_config(), subjects::load_user_charts(), dashboards::load_dashboards());
}

// A missing key or a value that is no array counts as empty.
bool has_usage(const Json& dependencies) {
  for (const char* key : {"system_charts", "user_charts", "dashboard_widgets"}) {
    auto it = dependencies.find(key);
    if (it != dependencies.end() && it->is_array() && !it->empty()) return true;
  }
  return false;
}

// Builds both forms in one walk so that they list the same sections and entries in the same order.
// They open differently: the text with the in-use error, the HTML with the detail introduction.
Json _build_etl_dependency_error_payload(const Json& dependencies, const foundation::Translator& t) {
  static constexpr std::pair<const char*, const char*> kSections[] = {
      {"system_charts", "datastudio.etl_dep_system_charts"},
      {"user_charts", "datastudio.etl_dep_user_charts"},
      {"dashboard_widgets", "datastudio.etl_dep_dashboard_widgets"}};
  std::string text = translated(t, "datastudio.etl_in_use_error");
  std::string html = "<div style='text-align:left;'><div style='margin-bottom:10px;color:#6b7280;'>" +
                     escape(translated(t, "datastudio.etl_in_use_detail_intro")) + "</div>";
  for (const auto& [key, heading_key] : kSections) {
    auto it = dependencies.find(key);
    // An empty section is left out together with its heading. One with the entry "Sales" adds a
    // heading line and "- Sales" to the text.
    if (it == dependencies.end() || !it->is_array() || it->empty()) continue;
    const std::string heading = translated(t, heading_key);
    text += "\n" + heading + ":";
    html += "<div style='text-align:left;margin:0 0 14px 0;'><div style='font-weight:700;margin-bottom:6px;'>" +
            escape(heading) + "</div><ul style='margin:0;padding-left:20px;'>";
    for (const Json& entry : *it) {
      text += "\n- " + entry_text(entry);
      // Titles and dashboard names come from stored data, so they are escaped before they enter
      // the markup; the plain text takes them unchanged.
      html += "<li>" + escape(entry_text(entry)) + "</li>";
    }
    html += "</ul></div>";
  }
  html += "</div>";
  return Json{{"error", text}, {"error_html", html}};
}

}  // namespace vx::datastudio
