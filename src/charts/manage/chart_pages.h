// The template values of the chart pages: the administrators' chart list (display order,
// definition and usage badges, subject and usage filters), the administrators' chart wizard and
// the personal chart wizard. Records handed to templates are copies; nothing is written.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// The charts one page of the administrators' chart list holds.
inline constexpr std::size_t kChartListPage = 50;

// `subject_id`, `usage` and `query`: the query's texts ("" when absent); `page` from 1 (past the
// last, the last). Gives charts (the page's, in display order, after both filters and the search
// of their titles and ids), subjects, filter_subject_id, filter_usage, filter_query,
// subject_names (subject id text -> name) for display, chart_count (the charts found) and its
// text in the reader's language, card_pages (the paging line; null on a single page) and
// usage_tooltip_template (the usage tooltip's text before its names, "" when it is no text).
Json manage_charts_context(const std::string& subject_id, const std::string& usage, const std::string& query = "",
                          std::int64_t page = 1);

// `edit_chart_id`: the query's text (nullopt when absent). Gives subjects and edit_chart (the
// system chart whose id has that text form: prepared, with its subject's name, when it has a
// subject; as stored when it has none), and wizard_data for the page's script.
Json chart_wizard_context(const std::optional<std::string>& edit_chart_id);

// The personal wizard of the signed-in user: subjects (those the user may see), edit_chart (the
// user's own chart of that id, prepared), subjects_menu, selected_subject, display_name, and
// wizard_data. A non-numeric id with user charts stored fails (py::ValueError).
Json chart_wizard_single_context(const std::optional<std::string>& edit_chart_id);

}  // namespace vx::charts
