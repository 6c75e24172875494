// The template values of the chart pages: the administrators' chart list (display order,
// definition and usage badges, subject and usage filters), the administrators' chart wizard and
// the personal chart wizard. Records handed to templates are copies; nothing is written.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// `subject_id` and `usage`: the query's texts ("" when absent). Gives charts, subjects,
// filter_subject_id, filter_usage, and subject_names (subject id text -> name) for display.
Json manage_charts_context(const std::string& subject_id, const std::string& usage);

// `edit_chart_id`: the query's text (nullopt when absent). Gives subjects and edit_chart (the
// system chart whose id has that text form: prepared, with its subject's name, when it has a
// subject; as stored when it has none), and wizard_data for the page's script.
Json chart_wizard_context(const std::optional<std::string>& edit_chart_id);

// The personal wizard of the signed-in user: subjects (those the user may see), edit_chart (the
// user's own chart of that id, prepared), subjects_menu, selected_subject, display_name, and
// wizard_data. A non-numeric id with user charts stored fails (py::ValueError).
Json chart_wizard_single_context(const std::optional<std::string>& edit_chart_id);

}  // namespace vx::charts
