// The system charts every page lists in its chart menu: the enabled charts of charts_config.json
// in display order, as the subjects area's chart store lists them, each once.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <memory>

namespace vx::server {

// The charts of `config` (the content of charts_config.json) whose `enabled` is absent or true,
// without their legacy `chart_code`, stably sorted by `order` (999 when missing or not a number).
vx::json::Json enabled_charts_in_order(const vx::json::Json& config);

// The enabled system charts in display order, less the charts of subjects the current user may
// not see, each id once (its first chart in that order), each as {id, title, subject_id, etl_id,
// chart_type} (the members it has of those): what the menus show and link. Shared and never
// changed: built once per version of charts_config.json and rights of the user (every subject,
// or the list of allowed ones), and kept while both stay.
std::shared_ptr<const vx::json::Json> charts_menu();
// A copy of charts_menu().
vx::json::Json get_charts();
// The chart menu's items as the page shell shows them: one link per chart of charts_menu() with
// an integer id, to its page, named by its title (its id without one), the first
// kChartMenuLinks of them (the menu's "all charts" link goes on to the whole list). Kept with
// the menu.
inline constexpr std::size_t kChartMenuLinks = 20;
std::shared_ptr<const vx::json::Json> charts_menu_html();

}  // namespace vx::server
