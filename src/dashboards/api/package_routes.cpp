// Dashboard package export and import.
#include "dashboards/api/package_routes.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "dashboards/api/chart_catalog.h"
#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/interaction_matrix.h"
#include "dashboards/api/layout_sanitiser.h"
#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "dashboards/services/package_service.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_access.h"
#include "platform/os/random.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/files.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <variant>

namespace vx::dashboards {
namespace {

// Turns one dashboard into a downloadable JSON package and takes such a package back in. An export
// finds the dashboard, checks the rights and adds the personal charts its layout refers to. An
// import first parses and checks the upload, then settles between copying and overwriting, and
// last changes the stores. In that last step the charts have to be added before the dashboard,
// because adding them fills id_map and cleans the layout that the dashboard record then copies.
// Checks made inside a store change leave it by throwing Refused, which import_package turns into
// the answer.
web::Response error(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }

// A refusal found inside a store change: nothing is saved and the answer is given.
struct Refused {
  // Built in full where it is thrown, so the catch needs no knowledge of which check failed or
  // which status belongs to it.
  web::Response answer;
};

PackageSession package_session(const users::CurrentUser& user) {
  return {user.id, user.role, user.view_as_user};
}

// Hands back a reference, so the argument has to be a named value that outlives the loop over it;
// a temporary would be gone by the first step. A store holding null or an object reads as a list
// without entries.
const Json& list_or_empty(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

// The text under `key` in the reader's language.
std::string reader_text(const server::DashboardApiDeps& deps, const char* key) {
  // A translation that is not a string falls back to the key itself, so the answer still carries
  // an error text.
  const Json text = deps.get_translator(std::nullopt)(key);
  return text.is_string() ? text.get<std::string>() : std::string(key);
}

// Answers a store change that reported false. Refusals with a reason of their own travel as
// Refused instead.
web::Response save_failed(const server::DashboardApiDeps& deps) {
  Json text = deps.get_translator(std::nullopt)("common.save_failed");
  return error(text.is_string() ? text.get<std::string>() : std::string("common.save_failed"), 500);
}

web::Response export_package(const server::DashboardApiDeps& deps, web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const PackageSession session = package_session(user);
  const Json dashboards = deps.load_dashboards();
  // The result points into the local list above, which therefore has to stay alive until the
  // package is built.
  const Json* dashboard = find_dashboard(dashboards, text_form(request.view_args["dashboard_id"]));
  if (!dashboard) return error(common::tr("dashboard.report_not_found"), 404);
  const std::string scope = request_scope(request);
  if (!may_take_dashboard(*dashboard, session, scope)) return error(common::tr("common.access_denied"), 403);

  // Without personal charts on the layout the chart store is not read at all, and the package gets
  // an empty list.
  const std::set<std::int64_t> ids = extract_user_chart_ids_from_layout(member(*dashboard, "layout"));
  Json user_charts = Json::array();
  if (!ids.empty()) {
    // Only the exporter's own charts travel, unless a manager-scope administrator exports.
    const bool every_owner = is_manager_scope_admin(session, scope);
    const std::string own = user.id ? py::str(*user.id) : std::string();
    const Json stored = deps.load_user_charts(std::nullopt);
    for (const Json& chart : list_or_empty(stored)) {
      const Json* id = member(chart, "id");
      // The layout gives integer ids, so a chart whose id is missing, a text or a fraction cannot
      // be one of them.
      if (!id || !id->is_number_integer() || !ids.count(id->get<std::int64_t>())) continue;
      const Json* owner = member(chart, "user_id");
      // Owners are compared in their text form. A chart without an owner belongs to nobody and
      // travels only when every_owner is set.
      if (!every_owner && (!owner || owner->is_null() || py::str(*owner) != own)) continue;
      user_charts.push_back(chart);
    }
  }
  const Json package = build_dashboard_export_payload(*dashboard, user.id.value_or(nullptr), std::move(user_charts));
  web::Response response(dashboard_package_text(package), 200, "application/json; charset=utf-8");
  response.headers.set("Content-Disposition", web::content_disposition("attachment", dashboard_package_file_name(*dashboard)));
  return response;
}

// What read_package hands on once its checks have passed. The chart list may still hold entries
// that are not objects, so a loop over it has to skip those itself.
struct ReadPackage {
  Json dashboard;     // sanitised
  Json user_charts;   // the package's list (entries as they came)
};

// Steps 2-6 of an import: the refusals that come before anything is read from the stores.
std::variant<ReadPackage, web::Response> read_package(const server::DashboardApiDeps& deps, web::Request& request) {
  auto refuse = [&](const char* key) { return error(reader_text(deps, key), 400); };
  const web::FileStorage* file = request.files().find("file");
  // A browser form sent without a chosen file still carries the part, with an empty file name, so
  // both cases count as no file.
  if (!file || file->filename.empty()) return refuse("dashboard_manager.package_no_file");
  Json package;
  // A failure to read or to parse the upload becomes a 400 here, not a server error.
  try {
    package = json::loads(file->read());
  } catch (const std::exception&) {
    return refuse("dashboard_manager.package_invalid_file");
  }
  if (!package.is_object()) return refuse("dashboard_manager.package_invalid_file");
  const Json* manifest = member(package, "manifest");
  const Json* format = manifest ? member(*manifest, "format") : nullptr;
  // A missing manifest, a missing format and a different format all get the same answer.
  if (!format || *format != Json(kDashboardPackageFormat)) return refuse("dashboard_manager.package_unsupported_format");
  const Json* version = member(*manifest, "schema_version");
  // rfind with position 0 tests the start of the text: "1.0" and "1.7" pass, while "2.0", "10.0"
  // and a missing version, read as an empty text, are refused.
  if ((version ? py::str(*version) : std::string()).rfind("1.", 0) != 0) return refuse("dashboard_manager.package_unsupported_version");
  const Json* dashboard = member(package, "dashboard");
  if (!dashboard || !dashboard->is_object()) return refuse("dashboard_manager.package_invalid_dashboard");
  ReadPackage read;
  read.dashboard = sanitize_dashboard_for_import(*dashboard, reader_text(deps, "dashboard_manager.imported_dashboard_name"));
  // The check reads the sanitised copy, since that is the one to be stored, not the dashboard as
  // it came.
  check_dashboard_fields(read.dashboard);
  const Json* dependencies = member(package, "dependencies");
  const Json* charts = dependencies ? member(*dependencies, "user_charts") : nullptr;
  // A package without dependencies, or with something other than a list there, is imported as one
  // without charts.
  read.user_charts = charts && charts->is_array() ? *charts : Json::array();
  // The charts are stored as they come (entries that are no records are skipped later): their
  // texts must be texts and their spec an object, or every list that reads them would break.
  for (const Json& chart : read.user_charts) {
    if (!chart.is_object()) continue;
    for (const char* key : {"title", "description", "chart_type"}) {
      const Json* v = member(chart, key);
      // An absent or null text passes; a number, a list or an object refuses the whole package.
      if (v && !v->is_null() && !v->is_string()) return refuse("dashboard_manager.package_invalid_file");
    }
    const Json* spec = member(chart, "metric_spec");
    // An empty value such as null or "" passes as no spec. A text such as "sum" is refused.
    if (spec && py::truthy(*spec) && !spec->is_object()) return refuse("dashboard_manager.package_invalid_file");
    common::check_fields(chart, {common::name_field("title"), common::description_field("description")});
  }
  return read;
}

// A package names only subjects and datasets its importer may read now: the dashboard's subject and
// each chart's subject and dataset (a dataset no subject holds here passes: it may be made later).
// Another one is answered as an unknown one, before anything is written.
std::optional<web::Response> refused_names(const server::DashboardApiDeps& deps, const ReadPackage& package) {
  auto refusal = [&](subjects::SaveRefusal refused) -> std::optional<web::Response> {
    if (refused == subjects::SaveRefusal::none) return std::nullopt;
    // 404 and not 403, so that the answer does not tell a hidden subject from one that does not
    // exist.
    return error(reader_text(deps, refused == subjects::SaveRefusal::subject ? "common.subject_not_found" : "common.dataset_not_found"), 404);
  };
  // The null stands for no dataset. Datasets named by the layout's widgets are dealt with in
  // clean_layout, which drops them where this check would refuse the package.
  if (auto refused = refusal(subjects::refused_by_rights(json::member_or_null(package.dashboard, "subject_id"), nullptr)))
    return refused;
  for (const Json& chart : package.user_charts) {
    if (!chart.is_object()) continue;
    if (auto refused = refusal(subjects::refused_by_rights(json::member_or_null(chart, "subject_id"),
                                                           json::member_or_null(chart, "etl_id"),
                                                           subjects::UnknownDatasets::passed)))
      return refused;
  }
  return std::nullopt;
}

// Gives nothing for an absent, text or fractional id. Such a record neither raises the highest id
// nor gets an entry in id_map.
std::optional<std::int64_t> integer_id(const Json& record) {
  const Json* id = member(record, "id");
  if (id && id->is_number_integer()) return id->get<std::int64_t>();
  return std::nullopt;
}

// The imported copy's layout and matrix, cleaned against the charts that will then exist.
// Only charts and datasets the importing user may read stay on the layout.
void clean_layout(Json& imported, const Json& id_map, const Json& charts_config, const Json& user_charts) {
  // Works on a copy; the imported dashboard gets its new matrix and layout at the end, once the
  // cleaning has succeeded.
  Json layout = imported["layout"];
  // Has to come before the cleaning. The package's "user_3" may be another person's chart 3 in
  // this store, so it first becomes, say, "user_12", and only then is it looked up in the catalog.
  if (!id_map.empty()) remap_user_chart_ids_in_layout(&layout, id_map);
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  const Json owner = users::current_user().id.value_or(nullptr);
  Json system = Json::array();
  Json personal = Json::array();
  for (const Json& chart : list_or_empty(charts_config))
    if (subjects::system_chart_passes(allowed, chart)) system.push_back(chart);
  // When the package brings charts, this list already contains the new copies, so the widgets that
  // show them can be found in the catalog.
  for (const Json& chart : list_or_empty(user_charts))
    if (subjects::user_chart_passes(allowed, owner, chart)) personal.push_back(chart);
  Json cleaned = _sanitize_layout(layout, _build_chart_catalog(system, personal), [](const std::string& etl_id) {
    return !subjects::is_dataset_forbidden(Json(etl_id));
  });
  // The matrix keeps to the widgets left after cleaning, so their ids are read before the next
  // line moves the cleaned layout away.
  imported["interaction_matrix"] = _normalize_interaction_matrix(imported["interaction_matrix"], layout_widget_ids(cleaned));
  imported["layout"] = std::move(cleaned);
}

const Json* present(const Json& imported, const char* key) { return member(imported, key); }

// Writes the package's content into an existing record. Keys not named here, such as id and
// owner_user_id, stay as the target has them.
void overwrite_target(Json& target, const Json& imported, bool manager_admin) {
  // The package's value wins, then the target's, then the fallback. Presence decides, not content:
  // an empty css in the package replaces the target's css, while a package without the key leaves
  // it alone.
  auto pick = [&](const char* key, Json fallback) {
    if (const Json* v = present(imported, key)) return *v;
    if (const Json* v = member(target, key)) return *v;
    return fallback;
  };
  // The name, refresh interval, layout and matrix are read without a fallback, so the imported
  // dashboard has to hold them by now.
  target["name"] = imported["name"];
  target["subject_id"] = pick("subject_id", nullptr);
  target["refresh_interval"] = imported["refresh_interval"];
  target["css"] = pick("css", "");
  target["css_preset"] = pick("css_preset", "manual");
  target["layout"] = imported["layout"];
  target["interaction_matrix"] = imported["interaction_matrix"];
  target["intro_text"] = pick("intro_text", "");
  target["saved_insights"] = pick("saved_insights", Json::object());
  // The imported dashboard never carries a policy: the target keeps its own (null when none).
  if (!member(target, "ai_monitoring_policy")) target["ai_monitoring_policy"] = nullptr;
  // For anyone else the target's two flags stay untouched, whatever the package says.
  if (manager_admin) {
    target["is_template"] = pick("is_template", false);
    target["is_default"] = pick("is_default", false);
  }
}

// Without a name from the form the copy is the package's name with the importer's "(Imported)".
Json new_copy(const Json& imported, const std::string& form_name, const std::string& imported_suffix, const Json& owner,
              bool manager_admin) {
  // Starts empty and takes over named keys one by one, so an id or an owner written in the package
  // does not reach the store.
  Json record = Json::object();
  record["id"] = os::uuid4();
  // With no name in the form, "Sales" becomes "Sales (Imported)", with the suffix in the reader's
  // language.
  record["name"] = py::strip(!form_name.empty() ? form_name : imported["name"].get<std::string>() + " " + imported_suffix);
  // A copy never arrives as the default, so the copy path has no other defaults to clear.
  record["is_default"] = false;
  // A copy made by a manager-scope administrator gets no owner key; any other copy belongs to its
  // importer and is no template.
  if (!manager_admin) record["owner_user_id"] = owner;
  if (!manager_admin) record["is_template"] = false;
  else if (const Json* t = present(imported, "is_template")) record["is_template"] = *t;
  record["refresh_interval"] = imported["refresh_interval"];
  // A key the package lacks stays absent from the record and is not written as null.
  for (const char* key : {"subject_id", "css", "css_preset", "intro_text", "saved_insights"})
    if (const Json* v = present(imported, key)) record[key] = *v;
  record["layout"] = imported["layout"];
  record["interaction_matrix"] = imported["interaction_matrix"];
  return record;
}

web::Response import_package(const server::DashboardApiDeps& deps, web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const PackageSession session = package_session(user);
  auto read = read_package(deps, request);
  if (auto* refused = std::get_if<web::Response>(&read)) return std::move(*refused);
  ReadPackage package = std::move(std::get<ReadPackage>(read));
  if (auto refused = refused_names(deps, package)) return std::move(*refused);
  // Taken out after refused_names has read it. From here on only the chart list of `package` is
  // used.
  Json imported = std::move(package.dashboard);

  const std::string scope = request_scope(request);
  const bool manager_admin = is_manager_scope_admin(session, scope);
  // The steps below let "overwrite" stand only in the manager scope and with a target id. "
  // Overwrite " with both is an overwrite; an empty mode or an unknown word such as "replace" is a
  // copy. The answer reports the mode that was really used.
  std::string mode = py::lower(py::strip(request.form().get("mode")));
  if (mode.empty()) mode = "copy";
  if (scope != "manager") mode = "copy";
  const std::string target_id = request.form().get("target_dashboard_id");
  if (mode == "overwrite" && target_id.empty()) mode = "copy";
  if (mode != "overwrite") mode = "copy";

  // Refusals of an overwrite come before any write.
  if (mode == "overwrite") {
    // This pass only answers early. The list may change before the write, so add_dashboard repeats
    // both checks on the list it is about to change.
    const Json dashboards = deps.load_dashboards();
    const Json* target = find_dashboard(dashboards, target_id);
    if (!target) return error(common::tr("dashboard.target_not_found"), 404);
    if (!may_take_dashboard(*target, session, scope)) return error(common::tr("common.access_denied"), 403);
  }

  // Read beforehand because the joint change further down hands over dashboards and user charts,
  // but not the system charts.
  const Json charts_config = deps.load_charts_config();
  const Json owner = user.id.value_or(nullptr);
  // Maps old references to new ones, as "user_3" to "user_10". It stays empty when no chart is
  // taken over, and clean_layout then skips the renaming.
  Json id_map = Json::object();
  // New chart ids are handed out under the user chart file's lock; the layout is cleaned there
  // too, so a package whose layout cannot be cleaned leaves no chart behind.
  auto add_user_charts = [&](Json& stored) {
    // Not a Refused, so the catch below does not take it and the error leaves the handler.
    if (!stored.is_array()) throw std::runtime_error("user_charts.json does not hold a list");
    // Starts from the highest stored id: with 4 and 9 in the store, package charts 3 and 5 become
    // 10 and 11. An empty store begins at 1.
    std::int64_t next = 0;
    for (const Json& chart : stored)
      if (std::optional<std::int64_t> id = integer_id(chart)) next = std::max(next, *id);
    for (const Json& chart : package.user_charts) {
      if (!chart.is_object()) continue;
      const std::optional<std::int64_t> old_id = integer_id(chart);
      // A layout refers to a personal chart by its integer id, so one without such an id could not
      // be shown and is left out.
      if (!old_id) continue;
      Json copy = chart;
      copy["id"] = ++next;
      // The importer becomes the owner, whoever the package names.
      copy["user_id"] = owner;
      id_map["user_" + std::to_string(*old_id)] = "user_" + std::to_string(next);
      stored.push_back(std::move(copy));
    }
    // Comes after the loop, since it needs the complete id_map and the new charts in the stored
    // list.
    clean_layout(imported, id_map, charts_config, stored);
  };
  Json answer_id;
  auto add_dashboard = [&](Json& dashboards) {
    if (!dashboards.is_array()) throw std::runtime_error("dashboards.json does not hold a list");
    if (mode == "overwrite") {
      // Found again by id in the file as it is now.
      Json* target = find_dashboard(dashboards, target_id);
      if (!target) throw Refused{error(common::tr("dashboard.target_not_found"), 404)};
      if (!may_take_dashboard(*target, session, scope)) throw Refused{error(common::tr("common.access_denied"), 403)};
      overwrite_target(*target, imported, manager_admin);
      answer_id = json::member_or_null(*target, "id");
      // The pointer leads into the list, so nothing may be added to or removed from it between
      // finding the target and this call.
      if (manager_admin && py::truthy((*target)["is_default"])) clear_other_defaults(dashboards, target);
      return;
    }
    const Json suffix = deps.get_translator(std::nullopt)("dashboard_manager.imported_suffix");
    Json record = new_copy(imported, request.form().get("name"), suffix.is_string() ? suffix.get<std::string>() : "(Imported)",
                           owner, manager_admin);
    // Read before the record is moved into the list.
    answer_id = record["id"];
    dashboards.push_back(std::move(record));
  };

  bool saved = false;
  try {
    if (!package.user_charts.empty()) {
      // The copied charts and the dashboard that shows them are written as one: a refusal, a
      // failed write or a crash leaves neither.
      saved = deps.update_dashboards_and_user_charts([&](Json& dashboards, Json& stored) {
        // Must run first: it puts the cleaned layout into `imported`, which add_dashboard copies.
        add_user_charts(stored);
        add_dashboard(dashboards);
      });
    } else {
      // With no charts to add, the layout is cleaned before the change starts, and the dashboard
      // file alone is written.
      clean_layout(imported, id_map, charts_config, deps.load_user_charts(std::nullopt));
      saved = deps.update_dashboards(add_dashboard);
    }
  } catch (Refused& r) {
    // Caught by non-const reference so that the answer can be moved out.
    return std::move(r.answer);
  }
  if (!saved) return save_failed(deps);
  return web::jsonify(Json{{"success", true}, {"id", answer_id}, {"mode", mode}, {"imported_user_charts", id_map.size()}});
}

}  // namespace

// The handler keeps its own copy of the deps, so it does not depend on the caller's object staying
// alive.
web::Handler export_dashboard_package(const server::DashboardApiDeps& deps) {
  return [deps](web::Request& request) { return export_package(deps, request); };
}

web::Handler import_dashboard_package(const server::DashboardApiDeps& deps) {
  return [deps](web::Request& request) { return import_package(deps, request); };
}

}  // namespace vx::dashboards
