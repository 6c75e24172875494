// Dashboard visibility.
#include "dashboards/api/visibility.h"

#include "app/foundation/kept_by_documents.h"
#include "dashboards/api/widget_values.h"
#include "data/subjects/subject_access.h"

#include <optional>

namespace vx::dashboards {

// Judges dashboards for a viewer, either one record at a time or a whole list. List reads go
// through an index of positions by owner, which one overload keeps per document and the other
// builds for a single call. The subject callback is asked only once a shared record has to be
// judged, and at most once per list. The pointers handed out lead into the caller's list and stay
// valid only while that list lives and is unchanged; the filter copies the records instead.
bool is_own_dashboard(const Json& dashboard, const Json& user_id) {
  const std::optional<std::string> owner = member_id_text(dashboard, "owner_user_id");
  const std::optional<std::string> user = id_text(&user_id);
  return owner && user && *owner == *user;
}

// An owner of 0, "" or false counts as no owner too, not only an absent or null one.
bool is_shared_dashboard(const Json& dashboard) { return is_empty(member(dashboard, "owner_user_id")); }

namespace {

// A record without a subject is judged as null, so the subject rule decides that case rather than
// this code.
bool shared_subject_allowed(const Json& dashboard, const server::AllowedSubjectIds& allowed) {
  const Json* subject_id = member(dashboard, "subject_id");
  return subjects::is_subject_allowed(allowed, subject_id ? *subject_id : Json(nullptr));
}

}  // namespace

// A null or non-array document gives an empty index. Every element gets a place, even one that is
// no object, which keeps `every` and `is_template` parallel.
DashboardsByOwner index_dashboards(std::shared_ptr<const Json> dashboards) {
  DashboardsByOwner out;
  out.document = std::move(dashboards);
  if (!out.document || !out.document->is_array()) return out;
  for (const Json& dashboard : *out.document) {
    const std::size_t place = out.every.size();
    out.every.push_back(&dashboard);
    out.is_template.push_back(!is_empty(member(dashboard, "is_template")));
    // An owner of 0 is filed twice, under owned["0"] and in `shared`; visible_in drops the second
    // when the viewer's id reads "0".
    if (std::optional<std::string> owner = member_id_text(dashboard, "owner_user_id")) out.owned[*owner].push_back(place);
    if (is_shared_dashboard(dashboard)) out.shared.push_back(place);
  }
  return out;
}

namespace {

std::vector<const Json*> visible_in(const DashboardsByOwner& index, const DashboardViewer& viewer, bool include_templates) {
  std::vector<const Json*> out;
  if (viewer.is_admin_view) {
    for (std::size_t i = 0; i < index.every.size(); ++i)
      if (include_templates || !index.is_template[i]) out.push_back(index.every[i]);
    return out;
  }
  // Owners are compared by text form, as is_own_dashboard does.
  if (std::optional<std::string> user = id_text(&viewer.user_id))
    if (auto own = index.owned.find(*user); own != index.owned.end())
      for (std::size_t i : own->second)
        if (include_templates || !index.is_template[i]) out.push_back(index.every[i]);
  bool any_shared = false;
  // Looks for a shared candidate before asking the callback: when the only shared records are
  // templates and templates are left out, the subject rule is never consulted.
  for (std::size_t i : index.shared) any_shared = any_shared || include_templates || !index.is_template[i];
  if (any_shared) {
    const server::AllowedSubjectIds allowed = viewer.allowed_subjects();
    for (std::size_t i : index.shared)
      // A record counts once: an owner that reads as empty (0) and matches the user's id is own.
      if ((include_templates || !index.is_template[i]) && !is_own_dashboard(*index.every[i], viewer.user_id) &&
          shared_subject_allowed(*index.every[i], allowed))
        out.push_back(index.every[i]);
  }
  return out;
}

}  // namespace

std::vector<const Json*> visible_dashboards(const Json& dashboards_raw, const DashboardViewer& viewer,
                                            bool include_templates) {
  // The index points into the list it was given: here, the caller's.
  const std::shared_ptr<const Json> borrowed(std::shared_ptr<const Json>(), &dashboards_raw);
  // `borrowed` is non-null but owns nothing, so the index accepts it and frees nothing. The index
  // ends with this statement, while the returned pointers still lead into `dashboards_raw`.
  return visible_in(index_dashboards(borrowed), viewer, include_templates);
}

std::vector<const Json*> visible_dashboards(const std::shared_ptr<const Json>& dashboards, const DashboardViewer& viewer,
                                            bool include_templates) {
  static foundation::KeptByDocuments<DashboardsByOwner> kept(1);
  // The index holds its document, so its pointers cannot dangle while it is kept. Template
  // filtering and the viewer stay out of it, which lets one index serve every user.
  const std::shared_ptr<const DashboardsByOwner> index =
      kept.get({dashboards}, "", [&] { return index_dashboards(dashboards); });
  return visible_in(*index, viewer, include_templates);
}

Json filter_dashboards_for_user(const Json& dashboards_raw, const DashboardViewer& viewer, bool include_templates) {
  Json out = Json::array();
  for (const Json* dashboard : visible_dashboards(dashboards_raw, viewer, include_templates)) out.push_back(*dashboard);
  return out;
}

// The cheap tests come first, so the subject callback runs only for a shared dashboard that is not
// the viewer's own.
bool can_read_dashboard(const Json& dashboard, const DashboardViewer& viewer) {
  if (viewer.is_admin_view) return true;
  if (is_own_dashboard(dashboard, viewer.user_id)) return true;
  if (!is_shared_dashboard(dashboard)) return false;
  return shared_subject_allowed(dashboard, viewer.allowed_subjects());
}

bool has_dashboard_id(const Json& dashboard, const std::string& dashboard_id) {
  const std::optional<std::string> id = member_id_text(dashboard, "id");
  return id && *id == dashboard_id;
}

const Json* find_dashboard(const Json& dashboards, const std::string& dashboard_id) {
  if (!dashboards.is_array()) return nullptr;
  for (const Json& dashboard : dashboards)
    if (has_dashboard_id(dashboard, dashboard_id)) return &dashboard;
  return nullptr;
}

Json* find_dashboard(Json& dashboards, const std::string& dashboard_id) {
  // Casting const away is sound here because the record belongs to the caller's own mutable list.
  return const_cast<Json*>(find_dashboard(static_cast<const Json&>(dashboards), dashboard_id));
}

}  // namespace vx::dashboards
