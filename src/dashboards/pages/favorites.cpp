// Favourite charts: the context processor and the toggle.
#include "dashboards/pages/favorites.h"

#include "app/common/request_helpers.h"
#include "app/foundation/kept_by_documents.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "dashboards/api/widget_values.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace vx::dashboards {
namespace {

// True only when neither prefix starts the key: "12" is bare, "user_12" is not.
bool is_bare_id(const std::string& key) { return key.rfind("system_", 0) != 0 && key.rfind("user_", 0) != 0; }

web::Response error(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }

// The signed-in user's record key, when the session names one.
std::optional<std::string> customer_key(const users::CurrentUser& user) {
  // An empty name counts as no name, and the string test comes before get_ref, which needs a
  // string.
  if (user.customer_name && user.customer_name->is_string() && !user.customer_name->get_ref<const std::string&>().empty())
    return user.customer_name->get<std::string>();
  return std::nullopt;
}

// Carries a finished response out of the update_users callback in toggle_favorite, whose catch
// returns it. It does not derive from std::exception, so a handler for that type would not catch
// it.
struct Refused {
  web::Response answer;
};

}  // namespace

// A "<" with no ">" after it is kept as text: "<b>Sales</b> " gives "Sales", while "a < b" stays
// whole.
std::string strip_menu_html(const Json& value) {
  if (is_empty(value)) return "";
  const std::string text = text_form(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      const std::size_t close = text.find('>', i + 1);
      if (close != std::string::npos) {
        // Lands on the ">" itself; the loop's own increment then steps past it.
        i = close;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  // Trimmed after the tags are gone, so space that stood inside them goes too, and a value of tags
  // alone becomes "", which my_charts_menu replaces with its fallback.
  return vx::py::strip(out);
}

// The set sorts the keys and drops duplicates: ["system_5", "5"] gives ["5", "system_5"]. Anything
// but an array gives an empty list.
Json favorite_chart_keys(const Json& favorites) {
  std::set<std::string> keys;
  if (favorites.is_array())
    for (const Json& entry : favorites) {
      std::string key = text_form(entry);
      // Must come before the next insert, which moves the key away.
      if (is_bare_id(key)) keys.insert("system_" + key);
      keys.insert(std::move(key));
    }
  return Json(std::vector<std::string>(keys.begin(), keys.end()));
}

Json my_charts_menu(const Json& user_charts, const Json& subjects) {
  struct Item {
    std::string sort_key;
    Json item;
  };
  std::map<std::string, std::vector<Item>> groups;  // std::string orders UTF-8 by code point
  if (!user_charts.is_array()) return Json::array();
  for (const Json& chart : user_charts) {
    if (!chart.is_object()) continue;
    // A chart without the member is kept; only one whose value is present and empty is left out.
    if (const Json* enabled = member(chart, "enabled"); enabled && is_empty(enabled)) continue;
    std::string raw_subject;
    // The chart's own name wins; the subjects are searched only when it is missing or empty.
    if (const Json* own = member(chart, "subject_name"); !is_empty(own)) {
      raw_subject = text_form(*own);
    } else if (const Json* subject_id = member(chart, "subject_id")) {
      if (subjects.is_array())
        for (const Json& subject : subjects)
          if (const Json* id = member(subject, "id"); id && *id == *subject_id) {
            const Json* name = member(subject, "name");
            if (!is_empty(name)) raw_subject = text_form(*name);
            // The first subject with the id decides, even when its name is empty.
            break;
          }
    }
    // Grouping goes by the stripped label, so "<b>Sales</b>" and "Sales" share one group.
    std::string label = strip_menu_html(raw_subject);
    if (label.empty()) label = "Konu Yok";
    const Json* title = member(chart, "title");
    // The fallback is needed twice: here for a missing title, below for one that strips to
    // nothing.
    std::string shown = strip_menu_html(title ? *title : Json("Untitled Chart"));
    if (shown.empty()) shown = "Untitled Chart";
    const Json* id = member(chart, "id");
    Json item = Json::object();
    item["id"] = id ? *id : Json(nullptr);
    item["title"] = shown;
    groups[label].push_back({vx::py::lower(shown), std::move(item)});
  }
  Json menu = Json::array();
  for (auto& [label, items] : groups) {
    // Stable, so titles equal once lower-cased, such as "Sales" and "SALES", keep their stored
    // order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.sort_key < b.sort_key; });
    Json charts = Json::array();
    for (Item& item : items) charts.push_back(std::move(item.item));
    menu.push_back(Json{{"name", label}, {"charts", std::move(charts)}});
  }
  return menu;
}

namespace {

// The user's own charts of subjects the user may read, each with the members the menu reads of
// it: the rest of a stored chart is not copied.
Json readable_user_charts(const users::CurrentUser& user) {
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  Json out = Json::array();
  // Without an id there is no owner to look up, so the list is empty.
  if (!user.id) return out;
  const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_user_charts();
  for (const Json* chart : stored->of_owner(*user.id)) {
    if (!subjects::system_chart_passes(allowed, *chart)) continue;
    Json item = Json::object();
    for (const char* key : {"id", "title", "enabled", "subject_name", "subject_id"})
      if (const Json* value = member(*chart, key)) item[key] = *value;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json inject_favorites() {
  const users::CurrentUser user = users::current_user();
  if (!user.signed_in()) return Json::object();
  // From here each return carries all three members, so the pages can read them even when the
  // user's record is missing.
  Json values{{"favorite_charts", Json::array()}, {"favorite_chart_keys", Json::array()}, {"my_charts_menu", Json::array()}};
  const std::optional<std::string> key = customer_key(user);
  const std::shared_ptr<const Json> users_doc = users::load_users_document();
  if (!key || !users_doc || !users_doc->is_object()) return values;
  auto record = users_doc->find(*key);
  if (record == users_doc->end()) return values;
  const Json* favorites = member(*record, "favorites");
  // Passed on as stored, whatever its type; the keys derived from it are empty unless it is an
  // array.
  values["favorite_charts"] = favorites ? *favorites : Json::array();
  values["favorite_chart_keys"] = favorite_chart_keys(values["favorite_charts"]);
  if ((!user.is_admin() || user.view_as_user) && user.id) {
    // Built once per version of the user chart and subject stores, user and rights.
    static foundation::KeptByDocuments<Json> kept(256);
    const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_user_charts();
    const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
    // The kept menus are shared between requests, so the key names both the owner and the rights:
    // the owner key, "|", then the allowed ids, or "*" when unrestricted. A change of rights thus
    // leads to another entry instead of a menu built under the old ones.
    const std::string kept_key = subjects::StoredCharts::owner_key(*user.id) + "|" +
                                 (allowed.restricted ? allowed.ids.dump() : std::string("*"));
    values["my_charts_menu"] = *kept.get({stored->document, subjects::load_subjects_document()}, kept_key, [&] {
      return my_charts_menu(readable_user_charts(user), subjects::get_allowed_subjects());
    });
  }
  return values;
}

// Removal is tried first and asks for no read right; only adding does. Refusals inside the update
// leave by exception, before the favourites are changed.
web::Response toggle_favorite(web::Request& request) {
  const Json& body = request.get_json(true, true);
  const Json* raw = member(body, "chart_id");
  const std::string chart_id = raw ? vx::py::strip(text_form(*raw)) : std::string();
  if (chart_id.empty()) return error(common::tr("favorites.no_chart_id"), 400);

  const users::CurrentUser user = users::current_user();
  const std::optional<std::string> key = customer_key(user);
  // Consulted only when adding, so a user can still take out a chart that is no longer readable.
  const bool readable = subjects::find_readable_chart(chart_id).has_value();
  std::string action;
  try {
    const bool saved = users::update_users([&](Json& store) {
      // The contains test must precede store[*key], which would otherwise create a record for an
      // unknown key.
      if (!key || !store.is_object() || !store.contains(*key)) throw Refused{error(common::tr("favorites.user_not_found"), 404)};
      Json& record = store[*key];
      // Rebuilt as text, so entries of other types are written back as strings; a missing or
      // non-array list starts empty.
      std::vector<std::string> list;
      if (const Json* favorites = member(record, "favorites"); favorites && favorites->is_array())
        for (const Json& entry : *favorites) list.push_back(text_form(entry));
      // The bare form an older list may hold: "system_12" gives "12", "user_12" gives "".
      const std::string legacy = chart_id.rfind("system_", 0) == 0 ? chart_id.substr(7) : std::string();
      // Searches afresh on each call, because an erase invalidates earlier iterators.
      auto position = [&](const std::string& value) { return std::find(list.begin(), list.end(), value); };
      // Either form counts as a favourite and both are taken out: toggling "system_12" on ["12",
      // "system_12", "user_3"] leaves ["user_3"]. Were "12" left behind, favorite_chart_keys would
      // still yield "system_12".
      if (position(chart_id) != list.end() || (!legacy.empty() && position(legacy) != list.end())) {
        if (auto it = position(chart_id); it != list.end()) list.erase(it);
        if (!legacy.empty())
          if (auto it = position(legacy); it != list.end()) list.erase(it);
        action = "removed";
      } else {
        // A chart the user may not read is not found, exactly like an unknown one.
        if (!readable) throw Refused{error(common::tr("favorites.chart_not_found"), 404)};
        list.push_back(chart_id);
        action = "added";
      }
      record["favorites"] = Json(list);
    });
    // The action set in the callback counts only once the save succeeded; otherwise the answer is
    // a 500.
    if (!saved) {
      const Json text = foundation::get_translator()("common.save_failed");
      // When the translation is not a string, its key serves as the text.
      return error(text.is_string() ? text.get<std::string>() : "common.save_failed", 500);
    }
  } catch (Refused& refused) {
    return std::move(refused.answer);
  }
  return web::jsonify(Json{{"success", true}, {"action", action}, {"chart_id", chart_id}});
}

}  // namespace vx::dashboards
