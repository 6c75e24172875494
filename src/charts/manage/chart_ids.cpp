// Chart ids in the chart lists.
#include "charts/manage/chart_ids.h"

#include "platform/py/errors.h"
#include "platform/py/type_name.h"

#include <algorithm>

namespace vx::charts {

// Scans chart lists held as JSON and matches ids by numeric value. next_chart_id stops with an
// error at the first malformed entry, whereas find_chart and remove_charts pass over such entries,
// and removal keeps them in the list. Ids 2 and 7 lead to 8; the search for the highest starts at
// 0, so a new id is at least 1.
std::int64_t next_chart_id(const Json& charts) {
  std::int64_t highest = 0;
  for (const Json& chart : charts) {
    if (!chart.is_object()) throw py::TypeError(std::string("chart record is ") + py::type_name(chart) + ", not dict");
    auto id = chart.find("id");
    if (id == chart.end()) throw py::TypeError("chart record without 'id'");
    if (!id->is_number_integer()) throw py::TypeError(std::string("chart id is ") + py::type_name(*id) + ", not int");
    highest = std::max(highest, id->get<std::int64_t>());
  }
  return highest + 1;
}

bool same_number(const Json& stored_id, std::int64_t id) { return stored_id.is_number() && stored_id == Json(id); }

std::optional<Json> find_chart(const Json& charts, std::int64_t id) {
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;
    auto stored = chart.find("id");
    if (stored != chart.end() && same_number(*stored, id)) return chart;
  }
  return std::nullopt;
}

std::size_t remove_charts(Json& charts, std::int64_t id) {
  Json kept = Json::array();
  std::size_t removed = 0;
  for (Json& chart : charts) {
    // end() merely fills the iterator for an entry that is no object; the is_object test below
    // comes first, so it is not compared or dereferenced then.
    auto stored = chart.is_object() ? chart.find("id") : chart.end();
    if (chart.is_object() && stored != chart.end() && same_number(*stored, id)) {
      ++removed;
      continue;
    }
    kept.push_back(std::move(chart));
  }
  charts = std::move(kept);
  return removed;
}

}  // namespace vx::charts
