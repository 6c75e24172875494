// Pages of the dashboard lists.
#include "dashboards/api/dashboard_list.h"

#include "app/common/paging.h"
#include "app/common/request_helpers.h"
#include "dashboards/api/widget_values.h"
#include "platform/py/unicode.h"
#include "platform/text/digit_groups.h"

namespace vx::dashboards {

// Searches a list of dashboards, cuts one page out of the matches and adds the display lines. The
// search returns pointers to the caller's records, not copies, so those records must stay in place
// until the page is built. put_dashboard_list_texts reads total, page and pages from the answer,
// so it runs after dashboard_list_page_of.
std::vector<const Json*> dashboards_holding(const std::vector<const Json*>& listed, const std::string& query) {
  if (query.empty()) return listed;
  const std::string wanted = vx::py::lower(query);
  std::vector<const Json*> found;
  for (const Json* dashboard : listed) {
    const Json* name = member(*dashboard, "name");
    const bool named = name && name->is_string() && vx::py::lower(name->get_ref<const std::string&>()).find(wanted) != std::string::npos;
    // The id is turned into text and searched only when the name did not match; a record with
    // neither a matching name nor an id is dropped.
    if (!named) {
      const std::optional<std::string> id = member_id_text(*dashboard, "id");
      if (!id || vx::py::lower(*id).find(wanted) == std::string::npos) continue;
    }
    found.push_back(dashboard);
  }
  return found;
}

Json dashboard_list_page_of(const std::vector<const Json*>& found, std::int64_t page,
                            const std::function<Json(const Json& dashboard)>& item) {
  const common::ListPage p = common::list_page_of(found.size(), kDashboardListPage, page);
  Json items = Json::array();
  // The range excludes p.end, and item runs for this page's records alone, while total still
  // counts the whole of found.
  for (std::size_t i = p.first; i < p.end; ++i) items.push_back(item(*found[i]));
  return Json{{"dashboards", std::move(items)},
              {"total", p.total},
              {"page", p.page},
              {"pages", p.pages},
              {"per_page", p.per_page}};
}

void put_dashboard_list_texts(Json& answer) {
  const std::string mark = common::tr("limits.digit_group_mark");
  answer["found_text"] = text::with_counts(common::tr("dashboard.list_found"), mark, {{"count", answer["total"].get<std::int64_t>()}});
  answer["page_text"] = text::with_counts(common::tr("dashboard.list_page_of"), mark,
                                          {{"page", answer["page"].get<std::int64_t>()}, {"pages", answer["pages"].get<std::int64_t>()}});
}

}  // namespace vx::dashboards
