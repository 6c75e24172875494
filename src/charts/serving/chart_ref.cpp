// Chart references and the chart a reference names for the signed-in user.
#include "charts/serving/chart_ref.h"

#include "app/users/current_user.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <stdexcept>

namespace vx::charts {

std::optional<ChartRef> parse_chart_ref(std::string_view text) {
  const std::size_t cut = text.find('_');
  if (cut == std::string_view::npos) return std::nullopt;
  try {
    return ChartRef{std::string(text.substr(0, cut)), py::parse_int(text.substr(cut + 1))};
  } catch (const py::ValueError&) {
    return std::nullopt;
  } catch (const py::OverflowError&) {
    return std::nullopt;
  }
}

bool chart_subject_allowed(const server::AllowedSubjectIds& allowed, const Json& chart) {
  return subjects::system_chart_passes(allowed, chart);
}

std::optional<Json> find_chart_for_current_user(const ChartRef& ref, const server::AllowedSubjectIds& allowed) {
  Json charts;
  if (ref.kind == "system") {
    charts = subjects::load_charts_config();
  } else if (ref.kind == "user") {
    const users::CurrentUser user = users::current_user();
    if (!user.id) return std::nullopt;
    charts = subjects::load_user_charts(*user.id);
  } else {
    return std::nullopt;
  }
  const std::string wanted = std::to_string(ref.id);
  for (Json& chart : charts) {
    if (!chart.is_object()) continue;  // an entry that is no chart record is no chart
    if (!chart.contains("id")) throw std::runtime_error("A stored chart has no id");
    if (py::str(chart["id"]) != wanted) continue;
    if (!chart_subject_allowed(allowed, chart)) return std::nullopt;
    return std::move(chart);
  }
  return std::nullopt;
}

}  // namespace vx::charts
