// The store chart builder's skip records and skip line.
#include "charts/sql/skip_log.h"

#include "platform/log/setup.h"
#include "platform/py/str.h"

#include <algorithm>

namespace vx::charts {

namespace {

// Details worth keeping: not null, "", [] or {}; false and 0 are kept.
bool kept(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

// Starts from a copy of the fixed entries so their order holds. With a fixed table=t1, the details
// table "t2" and metric_col "x" print table=t2 in the old place and add metric_col=x at the end.
std::string format_line(std::string_view reason, const SkipDetails& fixed, const SkipDetails& details) {
  SkipDetails entries = fixed;
  for (const auto& [key, value] : details) {
    // A dropped detail leaves a fixed entry of the same name untouched, so a null "title" does not
    // blank the chart's title.
    if (!kept(value)) continue;
    // The search also covers details already appended, so a name given twice prints once, with its
    // last value.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (it != entries.end()) {
      it->second = value;
    } else {
      entries.emplace_back(key, value);
    }
  }
  std::string line = "[ChartSQL] SQL-first skipped: ";
  line += reason;
  line += " | ";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) line += ", ";
    first = false;
    line += key;
    line += '=';
    line += py::str(value);
  }
  return line;
}

}  // namespace

// Only the chart record is held by reference. The other values are the logger's own and keep what
// they were at construction.
SqlSkipLog::SqlSkipLog(Json& chart_config, Json chart_id, std::string chart_title,
                       std::optional<std::string> table_name, Json next_col, Json next_op)
    : chart_config_(chart_config),
      chart_id_(std::move(chart_id)),
      chart_title_(std::move(chart_title)),
      table_name_(std::move(table_name)),
      next_col_(std::move(next_col)),
      next_op_(std::move(next_op)) {}

// Can be const although it edits the record, because the record is reached through a reference
// member.
void SqlSkipLog::clear() const {
  if (!chart_config_.is_object()) return;
  chart_config_.erase("_sql_skip_reason");
  chart_config_.erase("_sql_skip_details");
}

void SqlSkipLog::operator()(std::string_view reason, const SkipDetails& details) const {
  Json recorded = Json::object();
  for (const auto& [key, value] : details) {
    if (kept(value)) recorded[key] = value;
  }
  // Both keys are overwritten together, so the record describes the latest skip only.
  chart_config_["_sql_skip_reason"] = std::string(reason);
  chart_config_["_sql_skip_details"] = std::move(recorded);

  // An unset next_col or next_op prints as nothing after the equals sign, whereas a missing table
  // prints as None.
  auto text_or_empty = [](const Json& v) { return py::truthy(v) ? v : Json(""); };
  const SkipDetails fixed = {
      {"chart_id", chart_id_},
      {"title", chart_title_},
      {"table", table_name_ ? Json(*table_name_) : Json(nullptr)},
      {"next_col", text_or_empty(next_col_)},
      {"next_op", text_or_empty(next_op_)},
  };
  log::print(format_line(reason, fixed, details));
}

}  // namespace vx::charts
