// The favourites page: the user's favourite system charts in the order of the system chart
// store, then the favourite personal charts in the order of the personal chart store, each
// drawn or carrying the reason it could not be.
#include "dashboards/pages/chart_pages.h"
#include "dashboards/pages/card_pages.h"

#include "data/subjects/fixture_dataset.h"
#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "charts/serving/chart_ref.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <set>

namespace vx::dashboards {

using json::member_or_null;

namespace {

// The entry of one favourite chart: a copy with source_type, subject_name and chart_json or
// error.
Json process_chart(const Json& chart, const char* source_type, const Json& subjects_by_id) {
  Json entry = chart;
  entry["source_type"] = source_type;
  const std::string key = chart.contains("subject_id") ? py::str(chart["subject_id"]) : std::string();
  std::string error;
  try {
    Json subject = nullptr;
    if (auto it = subjects_by_id.find(key); it != subjects_by_id.end()) subject = *it;
    else if (admin::is_health_check_fixture_subject(key))
      subject = admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
    entry["subject_name"] = subject.is_object() ? member_or_null(subject, "name") : Json("");
    std::optional<std::string> figure = draw_chart_json(entry, subject, &error);
    if (figure) {
      entry["chart_json"] = std::move(*figure);
      return entry;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  vx::log::print("Error rendering favorite chart " + py::str(member_or_null(chart, "id")) + ": " + error);
  entry["error"] = error;
  return entry;
}

}  // namespace

web::Response favorites_page(web::Request& request) {
  const std::int64_t asked = asked_page(request);
  const users::CurrentUser user = users::current_user();
  const std::shared_ptr<const Json> users_data = users::load_users_document();
  const Json& code = user.customer_name ? *user.customer_name : Json(nullptr);
  if (!code.is_string() || code.get<std::string>().empty() || !users_data || !users_data->is_object() ||
      !users_data->contains(code.get<std::string>()))
    return common::redirect_to("logout");
  const Json& record = (*users_data)[code.get<std::string>()];
  const Json& favorites = member_or_null(record, "favorites");
  if (!favorites.is_array() || favorites.empty())
    return web::html(web::render_template("favorites.html", {{"charts", Json::array()}}));

  std::set<std::string> favorite_set;
  for (const Json& f : favorites) favorite_set.insert(py::str(f));
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  // The favourite charts are looked up by id, each where it is stored: the system ones in the
  // order of their store, then the user's own in the order of theirs. Only the charts of the
  // page asked for are copied and drawn.
  struct Listed {
    const Json* chart;
    const char* source_type;
  };
  std::vector<Listed> listed;
  const std::shared_ptr<const subjects::StoredCharts> system = subjects::stored_system_charts();
  std::set<std::size_t> system_places;
  for (const std::string& key : favorite_set) {
    const std::string id = key.rfind("system_", 0) == 0 ? key.substr(7) : key;
    if (auto at = system->first_by_id.find(id); at != system->first_by_id.end()) system_places.insert(at->second);
  }
  for (std::size_t place : system_places)
    if (charts::chart_subject_allowed(allowed, *system->entries[place])) listed.push_back({system->entries[place], "system"});
  // The user's own charts; one of a subject the user may no longer see is left out as well.
  const std::shared_ptr<const subjects::StoredCharts> own = subjects::stored_user_charts();
  if (user.id)
    for (const Json* chart : own->of_owner(*user.id)) {
      if (!favorite_set.count("user_" + py::str(member_or_null(*chart, "id")))) continue;
      if (!charts::chart_subject_allowed(allowed, *chart)) continue;
      listed.push_back({chart, "user"});
    }
  const CardPage page = card_page_of(asked, listed.size());
  Json subjects_by_id = Json::object();
  if (const std::shared_ptr<const Json> stored = subjects::load_subjects_document(); stored && stored->is_array())
    for (const Json& s : *stored)
      if (s.is_object() && s.contains("id")) subjects_by_id[py::str(s["id"])] = s;
  Json entries = Json::array();
  for (std::size_t i = page.first; i < page.end; ++i)
    entries.push_back(process_chart(subjects::chart_without_code(*listed[i].chart), listed[i].source_type, subjects_by_id));
  Json context = {{"charts", std::move(entries)},
                  {"card_pages", card_pages_context(page, "favorites_page", Json::object())},
                  {"saved_intro_text", record.contains("favorites_intro_text") ? record["favorites_intro_text"] : Json("")}};
  return web::html(web::render_template("favorites.html", context, {{"subjects_menu", subjects::shared_subjects_menu()}}));
}

}  // namespace vx::dashboards
