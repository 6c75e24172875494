// Why the store chart builder answered without a chart: the reason and its details written into
// the chart record ("_sql_skip_reason", "_sql_skip_details") and one printed line
//   [ChartSQL] SQL-first skipped: <reason> | chart_id=.., title=.., table=.., next_col=.., next_op=..[, detail=..]
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// Named details in the order given.
using SkipDetails = std::vector<std::pair<std::string, Json>>;

class SqlSkipLog {
 public:
  // Bound to one builder call; `chart_config` must outlive the logger.
  SqlSkipLog(Json& chart_config, Json chart_id, std::string chart_title, std::optional<std::string> table_name,
             Json next_col, Json next_op);

  // Removes the keys an earlier call left in the record.
  void clear() const;

  // Sets both keys (details without null, "", [] and {} values; false and 0 stay) and prints
  // the line; a detail named like a fixed entry replaces that entry's value in its place.
  // Values print as Python prints them (True, None, ['a'], {'op': None}).
  void operator()(std::string_view reason, const SkipDetails& details = {}) const;

 private:
  Json& chart_config_;
  Json chart_id_;
  std::string chart_title_;
  std::optional<std::string> table_name_;
  Json next_col_;
  Json next_op_;
};

}  // namespace vx::charts
