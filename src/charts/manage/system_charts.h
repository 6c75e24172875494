// The administrators' actions on the system charts of charts_config.json: create, update and
// switch on or off (every save derives the chart's metric spec and interaction metadata), and
// deletion, singly or in bulk, refused while a dashboard shows the chart.
//
// Each action takes the posted form and answers {"success", "message", ...}: status 200 for its
// outcomes and refusals, 500 with common.save_failed when the file was not written. A value that
// must be a whole number and is not (py::ValueError) ends the request before anything is
// written. Changes run as one load-change-save cycle of the file under its lock, with new ids
// allocated inside it.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"

namespace vx::charts {

using Json = vx::json::Json;

struct ManageAnswer {
  int status = 200;
  Json body;
};

// "title", "description", "order", "chart_type", "x_column", "y_column", "metric_spec",
// "subject_id", "etl_id"; the new chart gets the highest id plus one.
ManageAnswer add_chart(const web::MultiDict& form);
// "chart_id" and the fields of add_chart ("order" required); an unknown id writes nothing and
// answers that the chart was not found.
ManageAnswer update_chart(const web::MultiDict& form);
// "chart_id"; enabled becomes disabled and back (a chart without `enabled` counts as enabled).
ManageAnswer toggle_chart(const web::MultiDict& form);
// "chart_id"; every chart of that id goes, unless a dashboard shows it.
ManageAnswer delete_chart(const web::MultiDict& form);
// "chart_ids" once per chart; all or nothing: one chart in use and nothing is deleted.
ManageAnswer bulk_delete_charts(const web::MultiDict& form);

// The text of a translation in the request's language when it is a text.
std::optional<std::string> translated_text(std::string_view key);

}  // namespace vx::charts
