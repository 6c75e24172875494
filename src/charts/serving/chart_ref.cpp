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
  std::optional<users::CurrentUser> owner;
  std::shared_ptr<const subjects::StoredCharts> stored;
  if (ref.kind == "system") {
    stored = subjects::stored_system_charts();
  } else if (ref.kind == "user") {
    owner = users::current_user();
    if (!owner->id) return std::nullopt;
    stored = subjects::stored_user_charts();
  } else {
    return std::nullopt;
  }
  // The first chart of that id among the system charts, or among the user's own; only that one
  // is copied. Entries are read in stored order, so a chart without an id before it is a broken
  // store.
  const std::string wanted = std::to_string(ref.id);
  const Json* chart = nullptr;
  if (!owner) {
    std::size_t at = stored->entries.size();
    if (auto found = stored->first_by_id.find(wanted); found != stored->first_by_id.end()) {
      at = found->second;
      chart = stored->entries[at];
    }
    if (stored->first_without_id < at) throw std::runtime_error("A stored chart has no id");
  } else {
    for (const Json* entry : stored->of_owner(*owner->id)) {
      auto id = entry->find("id");
      if (id == entry->end()) throw std::runtime_error("A stored chart has no id");
      if (py::str(*id) == wanted) {
        chart = entry;
        break;
      }
    }
  }
  if (!chart) return std::nullopt;
  if (!chart_subject_allowed(allowed, *chart)) return std::nullopt;
  return subjects::chart_without_code(*chart);
}

}  // namespace vx::charts
