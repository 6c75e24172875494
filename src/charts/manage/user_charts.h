// Every signed-in user's personal charts in user_charts.json: list, fetch, create, update and
// delete, each only on the charts whose `user_id` is the session's (same type and value). A
// chart of another user is answered exactly like a missing one. Ids are unique over all users'
// charts ("user_<id>" is a chart's lasting reference) and allocated inside the file's lock.
#pragma once

#include "charts/manage/system_charts.h"
#include "platform/json/json.h"
#include "platform/web/multidict.h"

#include <cstdint>

namespace vx::charts {

// Who is asking: the session's `user_id` and `customer_name` (null when absent).
struct ChartOwner {
  Json user_id;
  Json customer_name;
};

// 200 {"user_charts": [...]} in stored order.
ManageAnswer list_user_charts(const ChartOwner& owner);
// 200 with the record, 404 {"error": the chart was not found or is not the owner's}.
ManageAnswer get_user_chart(const ChartOwner& owner, std::int64_t chart_id);
// "subject_id", "etl_id", "chart_type", "metric_spec", "title", "description", "subject_name".
ManageAnswer save_user_chart(const ChartOwner& owner, const web::MultiDict& form);
// "chart_id" and the fields of save_user_chart, "x_column" and "y_column".
ManageAnswer update_user_chart(const ChartOwner& owner, const web::MultiDict& form);
// Every record of that id and owner goes; 404 when none does.
ManageAnswer delete_user_chart(const ChartOwner& owner, std::int64_t chart_id);

}  // namespace vx::charts
