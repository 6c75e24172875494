// The chart menu's list of system charts, from the subjects area's chart store.
#include "server/charts_menu.h"

#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  if (!config.is_object()) return Json::array();
  auto charts = config.find("charts");
  return charts == config.end() ? Json::array() : subjects::enabled_in_display_order(*charts);
}

namespace {

// The menu of `document` (charts_config.json) for a user of the rights `allowed`.
Json menu_of(const Json& document, const AllowedSubjectIds& allowed) {
  Json shown = Json::array();
  // The menu names only charts the user may open: those of no subject or of an allowed one.
  for (Json& chart : enabled_charts_in_order(document)) {
    const auto subject_id = chart.is_object() ? chart.find("subject_id") : chart.end();
    if (!allowed.restricted || !chart.is_object() || subject_id == chart.end() || !py::truthy(*subject_id) ||
        subjects::is_subject_allowed(allowed, *subject_id))
      shown.push_back(std::move(chart));
  }
  return shown;
}

// The menus built of one document, by the rights they were built for. The document is held, so
// that no other document can take its address while it is the key.
struct KeptMenus {
  static constexpr std::size_t kMaxRights = 256;
  std::mutex lock;
  std::shared_ptr<const Json> document;
  std::unordered_map<std::string, std::shared_ptr<const Json>> by_rights;
};

}  // namespace

std::shared_ptr<const Json> charts_menu() {
  static KeptMenus kept;
  // The configuration store hands out the same document while the file is unchanged, and a new
  // one after any change (or on every read while a change is too recent to be told apart).
  const std::shared_ptr<const Json> document = subjects::load_charts_document();
  const AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  const std::string rights = allowed.restricted ? allowed.ids.dump() : std::string();
  {
    std::lock_guard guard(kept.lock);
    if (kept.document == document) {
      auto found = kept.by_rights.find(rights);
      if (found != kept.by_rights.end()) return found->second;
    }
  }
  auto menu = std::make_shared<const Json>(menu_of(*document, allowed));
  std::lock_guard guard(kept.lock);
  if (kept.document != document || kept.by_rights.size() >= KeptMenus::kMaxRights) {
    kept.document = document;
    kept.by_rights.clear();
  }
  kept.by_rights.emplace(rights, menu);
  return menu;
}

Json get_charts() { return *charts_menu(); }

}  // namespace vx::server
