// The dashboard API routes.
#include "dashboards/api/routes.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "app/common/paging.h"
#include "dashboards/api/chart_catalog.h"
#include "dashboards/api/dashboard_list.h"
#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/delete_plan.h"
#include "dashboards/api/interaction_matrix.h"
#include "dashboards/api/layout_refs.h"
#include "dashboards/api/layout_sanitiser.h"
#include "dashboards/api/package_routes.h"
#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "app/foundation/kept_by_documents.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/json_list.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vx::dashboards {
namespace {

// Answers the dashboard requests: list, read, create, update, set as default, preview a deletion
// and delete. Registration checks the given services, packs those the handlers here use into one
// shared constant Services, and puts an access guard before each handler; package export and
// import get the deps directly. A change looks up its dashboard inside the store's callback, so
// the checks apply to the list being changed, and a Refused thrown there cancels the save.
// Handlers keep results for the answer in variables outside the callback, because the callback
// returns nothing.
web::Response error(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }

// The refusal with the text of `key` in the request's language.
users::Refusal refusal(std::string key, int status) {
  // The text is looked up when the refusal is called. Looking it up at registration would fix one
  // language for all requests.
  return [key = std::move(key), status] { return error(common::tr(key), status); };
}

// A change that must not be saved: the answer is given instead.
struct Refused {
  web::Response answer;
};

// An administrator viewing as another user counts as an ordinary user here, for example when
// deleting, where only own dashboards can then go.
bool is_admin_view(const users::CurrentUser& user) { return user.is_admin() && !user.view_as_user; }

std::string path_id(const web::Request& request) {
  const Json& value = request.view_args["dashboard_id"];
  return text_form(value);
}

// The reference may lead into the argument, so callers first store a loaded list in a local
// variable and then loop over it.
const Json& as_list(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

// The store functions shared by the bound handlers. The object is constant after registration, so
// requests can use it side by side without changing it.
struct Services {
  std::function<Json()> load_dashboards;
  // Runs the callback on the stored list, which it changes in place. False means the change was
  // not saved and is answered with a 500.
  std::function<bool(const std::function<void(Json&)>&)> update_dashboards;
  std::function<Json()> load_charts_config;
  std::function<bool(const std::function<void(Json&)>&)> update_charts_config;
  // The callback gets the dashboards first and the charts second. Both have the same type, so a
  // swap would compile.
  std::function<bool(const std::function<void(Json&, Json&)>&)> update_dashboards_and_charts_config;
  // Called here with no owner given; readable_catalog then picks the readable charts itself.
  std::function<Json(std::optional<Json>)> load_user_charts;
  std::function<server::AllowedSubjectIds()> get_allowed_subject_ids;
  server::TranslatorFactory get_translator;

  // A layout naming a picture address that may not stand is refused whole, in the reader's
  // language, saying why.
  std::optional<web::Response> refused_picture(const Json& body) const {
    // A body without a layout has no picture to check, as in an update that changes just the name.
    const Json* layout = member(body, "layout");
    const std::optional<std::string> refused = layout ? refused_picture_address(*layout) : std::nullopt;
    if (!refused) return std::nullopt;
    // An address that names this server gets a text of its own; every other refused address shares
    // the general one.
    const std::string key = picture_address_refusal(*refused, own_server_addresses()) == PictureRefusal::names_this_server
                                ? "dashboard_manager.image_url_own_server"
                                : "dashboard_manager.image_url_refused";
    Json text = get_translator(std::nullopt)(key);
    return error(text.is_string() ? text.get<std::string>() : key, 400);
  }

  // A dashboard names only a subject its saver may see now: another one is answered as an unknown
  // one and nothing is saved.
  std::optional<web::Response> refused_subject(const Json& body) const {
    const Json* subject_id = member(body, "subject_id");
    // A body without the key passes. The null second argument means that no dataset is checked
    // along with the subject.
    if (!subject_id || subjects::refused_by_rights(*subject_id, nullptr) == subjects::SaveRefusal::none) return std::nullopt;
    Json text = get_translator(std::nullopt)("common.subject_not_found");
    return error(text.is_string() ? text.get<std::string>() : std::string("common.subject_not_found"), 404);
  }

  web::Response save_failed() const {
    Json text = get_translator(std::nullopt)("common.save_failed");
    return error(text.is_string() ? text.get<std::string>() : std::string("common.save_failed"), 500);
  }
  // Built once per version of the two chart files, from the stored lists themselves.
  static std::shared_ptr<const Json> catalog() {
    // Static, so one kept catalog serves all requests. It is handed out as constant because
    // several requests may read the same one at once.
    static foundation::KeptByDocuments<Json> kept(1);
    const std::shared_ptr<const subjects::StoredCharts> system = subjects::stored_system_charts();
    const std::shared_ptr<const subjects::StoredCharts> user = subjects::stored_user_charts();
    // Gives references into the two documents. The shared pointers above keep those documents
    // alive while the catalog is built.
    auto list = [](const Json& document, const char* key) -> const Json& {
      static const Json none;
      const Json& found = vx::json::member_or_null(document, key);
      return found.is_array() ? found : none;
    };
    return kept.get({system->document, user->document}, "", [&] {
      return _build_chart_catalog(list(*system->document, "charts"), list(*user->document, "user_charts"));
    });
  }
  // The catalog of the charts `user` may read: a save places no other chart (the sanitiser drops
  // a widget naming one, as it drops an unknown one).
  Json readable_catalog(const users::CurrentUser& user) const {
    // The result depends on the user's rights, so the catalog shared by all requests cannot serve
    // here, and this one is built anew for each save.
    const server::AllowedSubjectIds allowed = get_allowed_subject_ids();
    const Json user_id = user.id.value_or(nullptr);
    Json system = Json::array();
    Json personal = Json::array();
    const Json system_charts = load_charts_config();
    const Json user_charts = load_user_charts(std::nullopt);
    for (const Json& chart : as_list(system_charts))
      if (subjects::system_chart_passes(allowed, chart)) system.push_back(chart);
    for (const Json& chart : as_list(user_charts))
      if (subjects::user_chart_passes(allowed, user_id, chart)) personal.push_back(chart);
    return _build_chart_catalog(system, personal);
  }
  // A save places no dataset of a subject its saver may not see (checked widget by widget).
  static DatasetCheck readable_datasets() {
    // Turned round: the store tells what is forbidden, while the sanitiser asks what may stay.
    return [](const std::string& etl_id) { return !subjects::is_dataset_forbidden(Json(etl_id)); };
  }
  // The subject rights are passed as a function and not looked up here.
  DashboardViewer viewer(const users::CurrentUser& user) const {
    return {user.id.value_or(nullptr), is_admin_view(user), get_allowed_subject_ids};
  }

  // Runs `change` on the stored list under the file's lock; a Refused thrown by it is answered
  // and nothing is saved.
  std::optional<web::Response> change_dashboards(const std::function<void(Json&)>& change) const {
    // An empty result means saved, so callers return the answer if there is one and otherwise go
    // on. Exceptions other than Refused pass through.
    try {
      if (!update_dashboards(change)) return save_failed();
    } catch (Refused& refused) {
      return std::move(refused.answer);
    }
    return std::nullopt;
  }
};

// A store file that holds something other than a list is never replaced.
void require_list(const Json& dashboards) {
  // Not a Refused, so it goes through change_dashboards uncaught and is not answered as an
  // ordinary refusal.
  if (!dashboards.is_array()) throw std::runtime_error("dashboards.json does not hold a list");
}

// The reference belongs to the request and stays good while the handler runs. Throwing the 400
// ends the handler, so callers need no check of their own.
const Json& object_body(web::Request& request) {
  const Json& body = request.get_json();
  if (!body.is_object()) throw web::HttpError(error(common::tr("limits.body_not_object"), 400));
  return body;
}

// Blanks and letter case do not matter: " Yes " counts, while "on", "0" and an absent argument do
// not.
bool include_templates(const web::Request& request) {
  const std::string value = vx::py::lower(vx::py::strip(request.args().get("include_templates")));
  return value == "1" || value == "true" || value == "yes";
}

// A dashboard as a paged list shows it: what the designer's list and the task page's choice read.
Json listed_item(const Json& dashboard) {
  // Keys the record lacks are left out, not set to null.
  Json item = Json::object();
  for (const char* key : {"id", "name", "is_default", "is_template", "owner_user_id"})
    if (const Json* value = member(dashboard, key)) item[key] = *value;
  const Json* layout = member(dashboard, "layout");
  // A layout of three entries gives 3; a missing layout or one that is no list gives 0.
  item["widget_count"] = layout && layout->is_array() ? layout->size() : 0;
  return item;
}

// The list is written from the shared store, each visible record as it is: nothing of the file
// is copied. Asked with a page (or a search, `q`), it answers that page of the list searched by
// name: {dashboards: [{id, name, is_default, is_template, owner_user_id, widget_count}], total,
// page, pages, per_page, found_text, page_text}.
web::Response get_dashboards(const Services& s, web::Request& request) {
  const web::MultiDict& args = request.args();
  // Presence decides, so even an empty `q` asks for the paged form.
  const bool paged = args.find("page") || args.find("q");
  const std::int64_t page = common::page_argument(request, "page", 1);
  const std::string query = args.get("q");
  // The limit applies to the text as sent, including the blanks that are stripped later.
  common::refuse_overlong_text("q", query, 200);
  const users::CurrentUser user = users::current_user();
  // `visible` holds pointers into this document, so the shared pointer has to live until the
  // answer is written.
  const std::shared_ptr<const Json> stored = load_dashboards_document();
  std::vector<const Json*> visible = visible_dashboards(stored, s.viewer(user), include_templates(request));
  if (!paged) return web::jsonify_list(visible);
  // The search comes before the page is cut, so page 2 means the second page of the matches.
  Json answer = dashboard_list_page_of(dashboards_holding(visible, vx::py::strip(query)), page, listed_item);
  put_dashboard_list_texts(answer);
  return web::jsonify(answer);
}

web::Response get_dashboard(const Services& s, web::Request& request) {
  // The document is shared with other readers, so nothing found in it may be changed; the cleaning
  // below works on a copy of the record.
  const std::shared_ptr<const Json> stored = load_dashboards_document();
  const Json* found = find_dashboard(*stored, path_id(request));
  if (!found) return error(common::tr("dashboard.report_not_found"), 404);
  if (!can_read_dashboard(*found, s.viewer(users::current_user())))
    return error(common::tr("dashboard.access_refused"), 403);
  Json record = *found;
  // With an empty layout the record goes out as stored, its matrix included.
  if (!is_empty(member(record, "layout"))) {
    // A chart may have been deleted since the dashboard was saved, and its widget is dropped here.
    // The cleaned form goes into the answer alone; the stored record is not rewritten.
    Json layout = _sanitize_layout(record["layout"], *s.catalog());
    const Json* matrix = member(record, "interaction_matrix");
    // Needs the widget ids of the cleaned layout, so it comes before that layout is moved into the
    // record.
    record["interaction_matrix"] = _normalize_interaction_matrix(matrix ? *matrix : Json::object(), layout_widget_ids(layout));
    record["layout"] = std::move(layout);
  }
  return web::jsonify(record);
}

web::Response create_dashboard(const Services& s, web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const Json& body = object_body(request);
  // This and the two refusals below run before the store is touched, so a refused body costs no
  // change of the file.
  check_dashboard_fields(body);
  if (auto refused = s.refused_picture(body)) return std::move(*refused);
  if (auto refused = s.refused_subject(body)) return std::move(*refused);
  // Built before the change starts, so the callback does not have to read the chart stores while
  // it holds the dashboard list.
  const Json catalog = s.readable_catalog(user);
  Json created;
  if (auto answer = s.change_dashboards([&](Json& dashboards) {
        require_list(dashboards);
        created = new_dashboard_record(body, catalog, dashboard_editor(user), dashboards, Services::readable_datasets());
        dashboards.push_back(created);
        // The pointer is taken after push_back, since adding to the list can move its entries. It
        // marks the one dashboard that keeps its flag.
        if (!is_empty(created["is_default"])) clear_other_defaults(dashboards, &dashboards.back());
      }))
    return std::move(*answer);
  // Answers with the record as built, so the caller learns its id and what the cleaning left.
  return web::jsonify(created, 201);
}

web::Response update_dashboard(const Services& s, web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const Json& body = object_body(request);
  check_dashboard_fields(body);
  if (auto refused = s.refused_picture(body)) return std::move(*refused);
  const Json catalog = s.readable_catalog(user);
  const std::string id = path_id(request);
  // Serves twice: it decides whether the record may be edited, and it goes along to the update
  // itself.
  const DashboardEditor editor = dashboard_editor(user);
  Json updated;
  if (auto answer = s.change_dashboards([&](Json& dashboards) {
        // Found inside the callback, so existence and rights are judged on the list that will be
        // written, not on an earlier reading.
        Json* record = find_dashboard(dashboards, id);
        if (!record) throw Refused{error(common::tr("dashboard.report_not_found"), 404)};
        if (!may_edit_dashboard(*record, editor)) throw Refused{error(common::tr("common.access_denied"), 403)};
        apply_dashboard_update(*record, body, catalog, editor, Services::readable_datasets());
        // Runs when the body asks for the default and the record then has it. Renaming the current
        // default, with no is_default in the body, leaves the other records alone.
        if (editor.is_admin_view && !is_empty(member(body, "is_default")) && !is_empty((*record)["is_default"]))
          clear_other_defaults(dashboards, record);
        // Copied last, after every change, because `record` points into a list that is the
        // handler's only during the callback.
        updated = *record;
      }))
    return std::move(*answer);
  return web::jsonify(updated);
}

web::Response set_default_dashboard(const Services& s, web::Request& request) {
  const std::string id = path_id(request);
  if (auto answer = s.change_dashboards([&](Json& dashboards) {
        // Checked before the loop: with an unknown id the loop would set every flag to false and
        // leave no default at all.
        if (!find_dashboard(dashboards, id)) throw Refused{error(common::tr("dashboard.report_not_found"), 404)};
        // Writes true or false into every record, so exactly the matching one is the default
        // afterwards. Entries that are no objects are passed over.
        for (Json& dashboard : dashboards)
          if (dashboard.is_object()) dashboard["is_default"] = has_dashboard_id(dashboard, id);
      }))
    return std::move(*answer);
  return web::jsonify(Json{{"success", true}});
}

web::Response delete_dashboard_preview(const Services& s, web::Request& request) {
  const std::string id = path_id(request);
  // Works on loaded values and writes nothing. The deletion builds its own plan from the stores as
  // they are then, so its numbers can differ from the preview.
  const Json dashboards = s.load_dashboards();
  const Json* found = find_dashboard(dashboards, id);
  if (!found) return error(common::tr("dashboard.report_not_found"), 404);
  if (!can_read_dashboard(*found, s.viewer(users::current_user())))
    return error(common::tr("dashboard.access_refused"), 403);
  // The plan is empty for an unknown id. Taking its value unchecked relies on the search above
  // having found the id in this same list.
  Json answer = *_build_dashboard_delete_plan(dashboards, id, s.load_charts_config());
  answer["success"] = true;
  return web::jsonify(answer);
}

// The body read leniently: anything but a JSON object counts as no request.
bool wants_linked_charts_deleted(web::Request& request) {
  // A DELETE often comes without a body; that is no error here and means that the charts stay.
  const Json& body = request.get_json(false, true);
  return body.is_object() && !is_empty(member(body, "delete_linked_charts"));
}

web::Response delete_dashboard(const Services& s, web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const std::string id = path_id(request);

  // This path removes own dashboards only and does not look at the body, so linked charts stay.
  if (!is_admin_view(user)) {
    const Json user_id = user.id.value_or(nullptr);
    if (auto answer = s.change_dashboards([&](Json& dashboards) {
          require_list(dashboards);
          const std::size_t before = dashboards.size();
          Json kept = Json::array();
          // Records are moved, not copied, so `dashboards` holds emptied entries until `kept`
          // replaces it.
          for (Json& dashboard : dashboards)
            if (!(has_dashboard_id(dashboard, id) && is_own_dashboard(dashboard, user_id))) kept.push_back(std::move(dashboard));
          // Nothing was removed: the id is unknown or the dashboard belongs to someone else, and
          // both get the same 404. It has to throw, as a plain return would hand the emptied
          // entries back for saving.
          if (kept.size() == before) throw Refused{error(common::tr("dashboard.report_not_found"), 404)};
          dashboards = std::move(kept);
        }))
      return std::move(*answer);
    return web::jsonify(Json{{"success", true}});
  }

  const bool delete_charts = wants_linked_charts_deleted(request);
  // The plan and the removable ids outlive the callback, because the chart filter and the answer
  // read them.
  Json plan;
  std::vector<std::int64_t> removable;
  // The dashboard and, when asked, its exclusive charts go in one change of both files, so that
  // neither a failed write nor a crash leaves one gone and the other kept.
  auto remove_dashboard = [&](Json& dashboards, const Json& system_charts) {
    require_list(dashboards);
    // Built from the full list, before the dashboard is taken out, since the plan needs its layout
    // to find the linked charts.
    std::optional<Json> found = _build_dashboard_delete_plan(dashboards, id, system_charts);
    if (!found) throw Refused{error(common::tr("dashboard.report_not_found"), 404)};
    plan = std::move(*found);
    Json kept = Json::array();
    for (Json& dashboard : dashboards)
      if (!has_dashboard_id(dashboard, id)) kept.push_back(std::move(dashboard));
    dashboards = std::move(kept);
    // The exclusive charts checked once more against the dashboards that remain.
    removable.clear();
    if (delete_charts) {
      // binary_search needs these ids in ascending order. If the plan calls charts 4 and 7
      // exclusive and a remaining dashboard shows 7, only 4 becomes removable.
      const std::vector<std::int64_t> protected_ids = charts_referenced_by(dashboards);
      for (const Json& chart_id : plan["exclusive_chart_ids"]) {
        const std::int64_t cid = chart_id.get<std::int64_t>();
        if (!std::binary_search(protected_ids.begin(), protected_ids.end(), cid)) removable.push_back(cid);
      }
    }
  };
  std::optional<web::Response> answer;
  // With no charts to delete, the system charts are only read for the plan, and the dashboard file
  // alone is changed.
  if (!delete_charts) {
    const Json system_charts = s.load_charts_config();
    answer = s.change_dashboards([&](Json& dashboards) { remove_dashboard(dashboards, system_charts); });
  } else {
    // The change spans two files and so cannot go through change_dashboards; its handling of a
    // failed save and of a Refused is repeated here.
    try {
      if (!s.update_dashboards_and_charts_config([&](Json& dashboards, Json& charts) {
            if (!charts.is_array()) throw std::runtime_error("charts_config.json does not hold a chart list");
            // Has to come before the loop, which filters by the ids this call puts into
            // `removable`. If the dashboard is unknown it throws before any chart has been moved.
            remove_dashboard(dashboards, charts);
            Json kept = Json::array();
            for (Json& chart : charts) {
              const Json* chart_id = member(chart, "id");
              const std::optional<std::int64_t> number = chart_id ? whole_number(*chart_id) : std::nullopt;
              // A chart without a usable whole number as id cannot be matched and is kept.
              if (!number || std::find(removable.begin(), removable.end(), *number) == removable.end())
                kept.push_back(std::move(chart));
            }
            charts = std::move(kept);
          }))
        answer = s.save_failed();
    } catch (Refused& refused) {
      answer = std::move(refused.answer);
    }
  }
  if (answer) return std::move(*answer);
  // The deleted count is 0 when no deletion of charts was asked for. A plan without a shared count
  // is reported as 0.
  return web::jsonify(Json{{"success", true},
                           {"deleted_chart_count", removable.size()},
                           {"shared_chart_count", _to_int(member(plan, "shared_chart_count"), 0)}});
}

// Each handler holds a share of the Services, so they live as long as any route does, and `f` sees
// them as constant.
template <class F>
web::Handler bind(std::shared_ptr<const Services> s, F f) {
  return [s = std::move(s), f](web::Request& request) { return f(*s, request); };
}

}  // namespace

void register_dashboard_api_routes(web::App& app, const server::DashboardApiDeps& deps) {
  // Fails at start-up with the name of the absent service. An empty std::function would otherwise
  // throw at the first request that calls it.
  auto need = [](bool present, const char* name) {
    if (!present) throw std::invalid_argument(std::string("The dashboard API needs the service ") + name);
  };
  need(bool(deps.load_dashboards), "load_dashboards");
  need(bool(deps.update_dashboards), "update_dashboards");
  need(bool(deps.load_charts_config), "load_charts_config");
  need(bool(deps.update_charts_config), "update_charts_config");
  need(bool(deps.load_user_charts), "load_user_charts");
  need(bool(deps.update_user_charts), "update_user_charts");
  need(bool(deps.update_dashboards_and_charts_config), "update_dashboards_and_charts_config");
  // Not part of Services: the package import reaches it through the deps it is given.
  need(bool(deps.update_dashboards_and_user_charts), "update_dashboards_and_user_charts");
  need(bool(deps.get_allowed_subject_ids), "get_allowed_subject_ids");
  need(bool(deps.get_translator), "get_translator");
  // Filled by position, so the order has to follow the fields. Some of them share a type, such as
  // load_dashboards and load_charts_config, and a swap would compile unnoticed.
  auto s = std::make_shared<const Services>(Services{deps.load_dashboards, deps.update_dashboards, deps.load_charts_config,
                                                     deps.update_charts_config, deps.update_dashboards_and_charts_config,
                                                     deps.load_user_charts,
                                                     deps.get_allowed_subject_ids, deps.get_translator});

  const users::Access signed_in = users::signed_in_api(users::api_signed_out());
  const users::Access admin_role = users::admin_api(refusal("common.access_denied", 403), refusal("common.access_denied", 403));
  // Every route below is added through this, so none can be registered without an access rule.
  auto add = [&](const char* rule, const char* method, const char* endpoint, const users::Access& access, web::Handler h) {
    app.route(rule, {method}, endpoint, users::guarded(access, std::move(h)));
  };
  add("/api/dashboards", "GET", "get_dashboards", signed_in, bind(s, get_dashboards));
  add("/api/dashboards/<dashboard_id>/export", "GET", "export_dashboard_package", signed_in, export_dashboard_package(deps));
  // No POST rule exists for /api/dashboards/<dashboard_id>, so "import" cannot be taken for an id
  // here.
  add("/api/dashboards/import", "POST", "import_dashboard_package", signed_in, import_dashboard_package(deps));
  add("/api/dashboards/<dashboard_id>", "GET", "get_dashboard", signed_in, bind(s, get_dashboard));
  add("/api/dashboards", "POST", "create_dashboard", signed_in, bind(s, create_dashboard));
  // The handler checks no rights itself, so this guard is what keeps others from changing the
  // default.
  add("/api/dashboards/<dashboard_id>/set_default", "POST", "set_default_dashboard", admin_role, bind(s, set_default_dashboard));
  add("/api/dashboards/<dashboard_id>", "PUT", "update_dashboard", signed_in, bind(s, update_dashboard));
  add("/api/dashboards/<dashboard_id>/delete_preview", "GET", "delete_dashboard_preview", signed_in,
      bind(s, delete_dashboard_preview));
  // Open to every signed-in user, because the handler itself tells the administrator's deletion
  // from that of an owner.
  add("/api/dashboards/<dashboard_id>", "DELETE", "delete_dashboard", signed_in, bind(s, delete_dashboard));
}

}  // namespace vx::dashboards
