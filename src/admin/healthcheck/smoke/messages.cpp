// The smoke suite's messages and metric specifications.
#include "admin/healthcheck/smoke/messages.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <stdexcept>

namespace vx::admin {

using vx::json::Json;

std::int64_t get_browser_smoke_step_count() { return EXPECTED_BROWSER_SMOKE_STEP_COUNT; }

// Built on the first call and kept until the program ends. _msg hands out references into this
// table, so it must stay constant.
const Json& SMOKE_MESSAGES() {
  static const Json messages = {
      {"tr",
       {{"create_prompt", "Gunluk toplam satis tutarini cizgi grafik olarak ver. Drilldown gunlukten tarihe uygun olsun."},
        {"modify_prompt", "Filtreyi koru, son noktayi etiketle, cizgiyi kalinlastir."},
        {"title", "Smoke Test Line Chart"},
        {"description", "Server-side UI smoke test"},
        {"updated_title", "Smoke Test Line Chart Updated"},
        {"updated_description", "Server-side UI smoke test updated"},
        {"dashboard_title", "Smoke Test Dashboard"}}},
      {"en",
       {{"create_prompt",
         "Create a daily line chart of total sales amount. Keep the drilldown hierarchy compatible from day to date."},
        {"modify_prompt", "Keep the filter, label the last point, and make the line thicker."},
        {"title", "Smoke Test Line Chart"},
        {"description", "Server-side UI smoke test"},
        {"updated_title", "Smoke Test Line Chart Updated"},
        {"updated_description", "Server-side UI smoke test updated"},
        {"dashboard_title", "Smoke Test Dashboard"}}},
  };
  return messages;
}

const std::string& _msg(const Json& lang, const std::string& key) {
  // "EN-us" becomes "en-us" and selects English; "de" and a null language select Turkish.
  const std::string code = vx::py::lower(vx::py::str(lang));
  const Json& table = SMOKE_MESSAGES().at(code.rfind("en", 0) == 0 ? "en" : "tr");
  const auto it = table.find(key);
  // An unknown key must stop here, since the iterator may not be used at the end of the table.
  if (it == table.end()) throw std::out_of_range("unknown smoke message: " + key);
  return it->get_ref<const std::string&>();
}

Json build_smoke_metric_spec() {
  return Json{{"chart_family", "line"},
              {"x_dimension", "orderdate"},
              {"time_grain", "day"},
              {"measures", Json::array({Json{{"label", "total_sales"}, {"column", "sales"}, {"aggregation", "sum"}}})}};
}

bool is_valid_smoke_metric_spec(const Json& metric_spec) {
  if (!metric_spec.is_object()) return false;
  const auto family = metric_spec.find("chart_family");
  // A missing, null or empty family becomes "" and fails the comparison below.
  const std::string text = family != metric_spec.end() && vx::py::truthy(*family) ? vx::py::str(*family) : "";
  if (vx::py::strip(text) != "line") return false;
  const auto measures = metric_spec.find("measures");
  // The entries of the list are not examined, nor are "x_dimension" and "time_grain"; a list
  // holding any one value is enough.
  return measures != metric_spec.end() && measures->is_array() && !measures->empty();
}

Json build_smoke_modify_metric_spec(const Json& current_metric_spec) {
  // Emptiness is tested before the type, so null, {}, "" and 0 all lead to the built-in
  // specification, while "line" or [1] throws.
  const bool empty = !vx::py::truthy(current_metric_spec);
  if (!empty && !current_metric_spec.is_object())
    throw std::invalid_argument("a metric specification to modify must be an object");
  Json spec = empty ? build_smoke_metric_spec() : current_metric_spec;
  spec["edit_mode"] = "modify";
  // contains has to come first, because the index operator would insert a null member for a
  // missing key. Members already in "presentation" are kept; a value that is not an object is
  // replaced by a new one.
  Json presentation = spec.contains("presentation") && spec["presentation"].is_object() ? spec["presentation"] : Json::object();
  presentation["label_last_point"] = true;
  spec["presentation"] = presentation;
  Json style = spec.contains("style") && spec["style"].is_object() ? spec["style"] : Json::object();
  // Only the width changes: {"lineWidth": 2, "color": "red"} becomes {"lineWidth": 4, "color":
  // "red"}.
  style["lineWidth"] = 4;
  spec["style"] = style;
  return spec;
}

}  // namespace vx::admin
