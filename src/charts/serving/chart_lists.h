// The subjects, datasets and charts the signed-in user may work with, for the pages' pick lists:
// subjects as stored, datasets as {id, name} labels, and charts with their references and the
// interaction metadata that cross-filtering and drill-down need. Only the user's subject rights
// and, for user charts, ownership decide what is listed; enabled flags are not consulted and
// nothing is sorted.
//
// ChartListEntry: {"id" (ChartRef), "name", "etl_id", "x_column", "y_column",
// "interaction_key_column", "supports_cross_filter", "recommended_hierarchy", "time_grain",
// "x_role"}.
#pragma once

#include "charts/manage/interaction_metadata.h"
#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// The subjects the user may see, each exactly as stored.
Json get_subjects();

// {"id": the dataset's id, "name": "<subject name> - <dataset name>"} for every dataset of those
// subjects, in stored order. A subject without a name, or whose "etl" is not a list of records,
// and a dataset without an id or a name, are errors (std::runtime_error).
Json get_all_etls();

// The visible system charts, then the user's own visible charts. A chart without a usable
// hierarchy of its own gets its dataset's inferred one (`infer`, by default
// _infer_recommended_hierarchy_for_etl), judged against its own key; each dataset is inferred at
// most once per call. A chart without an id, or with a non-empty "metric_spec" that is not an
// object, is an error.
Json get_all_charts(const HierarchyInference& infer = {});

// The charts one page of the chart menu's list holds.
inline constexpr std::size_t kChartMenuPage = 50;

// Page `page` (from 1; past the last, the last) of the system charts the user may pick
// (subjects::shared_chart_menu), less those whose title and id do not hold `query` (compared
// lower-cased; an empty query holds every one): {charts: [{id: "system_<id>", title, subject_id,
// etl_id, chart_type, place (the chart's place in the whole menu, from 1)}], total (of those
// found), page, pages, per_page}. Charts without an id are not listed.
Json chart_menu_page(const std::string& query, std::int64_t page);

// The entries of `refs` as chart_menu_page gives them (without place), each once, in the order
// asked: "system_<id>" a chart of the menu, "user_<id>" one of the user's own charts of a subject
// the user may see; a reference to anything else gives nothing.
Json chart_menu_entries(const std::vector<std::string>& refs);

}  // namespace vx::charts
