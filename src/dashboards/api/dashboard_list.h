// The long lists of dashboards, a page at a time and searched by name: the viewer's full list
// (/api/dashboard_menu), the designer's list and the task page's (/api/dashboards with a page)
// share this one search and page.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

// The dashboards one page of a list holds.
inline constexpr std::size_t kDashboardListPage = 50;
// The dashboards a page offers at once, before its full list is opened (the viewer's switch, the
// task page's choice).
inline constexpr std::size_t kDashboardMenuLinks = 20;

// The dashboards of `listed`, in their order, whose name or id holds `query` (compared
// lower-cased; an empty query holds every one).
std::vector<const Json*> dashboards_holding(const std::vector<const Json*>& listed, const std::string& query);

// Page `page` (from 1; past the last, the last) of `found`, each as `item` shapes it:
// {dashboards, total (of found), page, pages, per_page}.
Json dashboard_list_page_of(const std::vector<const Json*>& found, std::int64_t page,
                            const std::function<Json(const Json& dashboard)>& item);

// The answer's lines in the reader's language and marks: found_text ("4.001 pano") and
// page_text ("Sayfa 2 / 81").
void put_dashboard_list_texts(Json& answer);

}  // namespace vx::dashboards
