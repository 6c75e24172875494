// Package building.
#include "admin/erp_apps/package_build.h"

#include "admin/erp_apps/connections.h"
#include "admin/erp_apps/keys.h"
#include "admin/erp_apps/registry.h"
#include "app/foundation/config_store.h"
#include "data/semantic/bundle_store.h"
#include "platform/json/members.h"

#include <vector>

namespace vx::erp_apps {
namespace {

// Absent and null give a shared empty list, but any other type throws, so a damaged record stops
// the export and is not exported as if it had no entries. The result refers into `record`, which
// must outlive it.
const Json& list_member(const Json& record, const char* key) {
  static const Json empty = Json::array();
  const Json* value = json::member(record, key);
  if (!value || value->is_null()) return empty;
  if (!value->is_array()) throw std::runtime_error(std::string("the member ") + key + " is not a list");
  return *value;
}

// This picks what a key is slugged from: the name if it is filled, otherwise the id.
const Json& preferred_name(const Json& record, const char* name_key) {
  const Json* name = json::member(record, name_key);
  if (name && !is_empty(*name)) return *name;
  return json::member_or_null(record, "id");
}

// The store may hold a bare list or an object with a "dashboards" list. Any other shape is read as
// no dashboards.
Json dashboards_list(const Json& stored) {
  if (stored.is_object()) {
    const Json* list = json::member(stored, "dashboards");
    return list && list->is_array() ? *list : Json::array();
  }
  return stored.is_array() ? stored : Json::array();
}

}  // namespace

// The result points into `subjects_data`, so the caller must keep that document alive and
// unchanged while using it.
const Json* _subject_by_id(const Json& subjects_data, const Json& subject_id) {
  const Json* list = json::member(subjects_data, "subjects");
  if (!list || !list->is_array()) return nullptr;
  const std::string wanted = text_form(subject_id);
  for (const Json& subject : *list) {
    const Json* id = json::member(subject, "id");
    if (id && !id->is_null() && text_form(*id) == wanted) return &subject;
  }
  return nullptr;
}

Json _sanitize_query_for_package(const Json& query, const std::string& connection_binding) {
  Json copy = query.is_object() ? query : Json::object();
  // A missing or malformed diagram is replaced by an empty object, so the binding key always has a
  // place to go. The contains test comes first because operator[] on a mutable object would insert
  // the member.
  Json diagram = copy.contains("diagram_data") && copy["diagram_data"].is_object() ? copy["diagram_data"] : Json::object();
  // A connection id means something only in this installation, so the portable binding key takes
  // its place.
  diagram["connectionId"] = connection_binding;
  copy["diagram_data"] = std::move(diagram);
  copy.erase("id");
  return copy;
}

Json build_subject_package(const Json& subject_id, const Json& app_info, bool include_charts, bool include_dashboards) {
  // The document is held in a local because `found` and `subject` point into it until the end of
  // the function.
  const Json subjects_data = load_subjects_data();
  const Json* found = _subject_by_id(subjects_data, subject_id);
  if (!found) throw PackageRefused("subject_not_found");
  const Json& subject = *found;

  // Each section has its own set, so a query and a dataset may both be called "sales" while two
  // queries may not.
  std::set<std::string> query_seen, etl_seen, chart_seen, dashboard_seen;
  TextMap query_id_to_key, etl_id_to_key;
  ChartKeys chart_int_id_to_key;
  // The map is sorted by key; this list remembers the order of first use, which is the order of
  // the exported connections.
  std::vector<std::string> binding_order;
  std::map<std::string, Json> bindings;
  Json queries = Json::array(), etls = Json::array(), semantic_models = Json::array();
  Json charts_export = Json::array(), dashboards_export = Json::array();

  for (const Json& query : list_member(subject, "queries")) {
    const std::string key = _unique_key(preferred_name(query, "name"), query_seen, "query");
    // Later references are looked up by the text form of the id, so a dataset holding "12" finds
    // the query with id 12.
    query_id_to_key[text_form(json::member_or_null(query, "id"))] = key;
    const Json* diagram = json::member(query, "diagram_data");
    const Json connection_id = diagram && diagram->is_object() ? json::member_or_null(*diagram, "connectionId") : Json(nullptr);
    const Json info = _find_connection_by_id(connection_id);
    // A query without a connection, or with one that is no longer registered, is bound to
    // "main_db". All such queries share that one binding.
    const std::string binding = info.is_null() ? std::string("main_db") : _binding_key_from_connection(&info);
    // The first query that yields a key supplies the provider and connection name; later ones with
    // the same key reuse the entry.
    if (!bindings.count(binding)) {
      binding_order.push_back(binding);
      const std::string provider = info.is_null() ? std::string() : _safe_text(info["provider"]);
      const std::string name = info.is_null() ? std::string() : _safe_text(info["connection"]["name"]);
      bindings[binding] = Json{{"binding_key", binding}, {"provider", provider}, {"connection_name", name}, {"db_type", provider}};
    }
    // The entry is built member by member, so the query's id and any other stored members stay out
    // of the package. Only the diagram is taken from the sanitized copy.
    Json entry = Json::object();
    entry["query_key"] = key;
    entry["name"] = json::member_or_null(query, "name");
    entry["sql"] = json::member_or_null(query, "sql");
    entry["diagram_data"] = _sanitize_query_for_package(query, binding)["diagram_data"];
    entry["connection_binding"] = binding;
    queries.push_back(std::move(entry));
  }

  for (const Json& etl : list_member(subject, "etl")) {
    const std::string key = _unique_key(preferred_name(etl, "name"), etl_seen, "etl");
    const Json etl_id = json::member_or_null(etl, "id");
    etl_id_to_key[text_form(etl_id)] = key;
    const Json* source = json::member(etl, "source_query_id");
    // A source query that is not among this subject's queries is not in the map, and the exported
    // key is then null.
    auto source_key = source && !source->is_null() ? query_id_to_key.find(text_form(*source)) : query_id_to_key.end();
    const Json* steps = json::member(etl, "steps");
    Json entry = Json::object();
    entry["etl_key"] = key;
    entry["name"] = json::member_or_null(etl, "name");
    entry["source_query_key"] = source_key != query_id_to_key.end() ? source_key->second : Json(nullptr);
    entry["steps"] = steps && !steps->is_null() ? *steps : Json::array();
    etls.push_back(std::move(entry));
    // A dataset without a usable id gets the default bundle and nothing is loaded for it. Each
    // dataset therefore has exactly one semantic model entry.
    Json bundle = is_empty(etl_id) ? Json(charts::_default_bundle(etl_id)) : Json(charts::load_semantic_model_bundle(etl_id));
    semantic_models.push_back(Json{{"etl_key", key}, {"bundle", std::move(bundle)}});
  }

  const std::string wanted_subject = text_form(subject_id);
  if (include_charts) {
    const Json stored = foundation::load_config_json("charts_config.json", Json{{"charts", Json::array()}});
    // The chart store is shared by all subjects, so charts are picked by the text form of their
    // subject id. This runs after the dataset loop, which fills the map used for each chart's
    // etl_key.
    for (const Json& chart : list_member(stored, "charts")) {
      const Json* chart_subject = json::member(chart, "subject_id");
      if (!chart_subject || chart_subject->is_null() || text_form(*chart_subject) != wanted_subject) continue;
      const Json* title = json::member(chart, "title");
      const Json id = json::member_or_null(chart, "id");
      // An untitled chart is keyed by its id, so chart 12 becomes "12". Turning the id into text
      // first matters for id 0: the number would count as empty and give "chart", while the text
      // "0" does not.
      const std::string key = _unique_key(title && !is_empty(*title) ? *title : Json(text_form(id)), chart_seen, "chart");
      // Layouts refer to charts as "system_<integer>", so a chart with any other kind of id can be
      // exported but not referenced.
      if (id.is_number_integer()) chart_int_id_to_key[id.get<std::int64_t>()] = key;
      const Json* etl_ref = json::member(chart, "etl_id");
      auto etl_key = etl_ref && !etl_ref->is_null() ? etl_id_to_key.find(text_form(*etl_ref)) : etl_id_to_key.end();
      const Json* description = json::member(chart, "description");
      const Json* slideshow = json::member(chart, "show_in_slideshow");
      Json entry = Json::object();
      entry["chart_key"] = key;
      entry["title"] = json::member_or_null(chart, "title");
      entry["description"] = description && !description->is_null() ? *description : Json("");
      entry["chart_type"] = json::member_or_null(chart, "chart_type");
      entry["etl_key"] = etl_key != etl_id_to_key.end() ? etl_key->second : Json(nullptr);
      entry["metric_spec"] = json::member_or_null(chart, "metric_spec");
      entry["show_in_slideshow"] = slideshow && !slideshow->is_null() ? *slideshow : Json(false);
      charts_export.push_back(std::move(entry));
    }
  }

  // Dashboards come last because their layouts need both id maps. When charts are left out, the
  // chart map is empty and each system chart reference in a layout becomes an empty key.
  if (include_dashboards) {
    const Json stored = dashboards_list(foundation::load_config_json("dashboards.json", Json::array()));
    for (const Json& dashboard : stored) {
      const Json* dash_subject = json::member(dashboard, "subject_id");
      if (!dash_subject || dash_subject->is_null() || text_form(*dash_subject) != wanted_subject) continue;
      const Json* name = json::member(dashboard, "name");
      const Json id = json::member_or_null(dashboard, "id");
      const std::string key = _unique_key(name && !is_empty(*name) ? *name : Json(text_form(id)), dashboard_seen, "dashboard");
      const Json* is_default = json::member(dashboard, "is_default");
      Json entry = Json::object();
      entry["dashboard_key"] = key;
      entry["name"] = json::member_or_null(dashboard, "name");
      entry["is_default"] = is_default && !is_default->is_null() ? *is_default : Json(false);
      entry["layout"] = _export_dashboard_layout(json::member(dashboard, "layout"), chart_int_id_to_key, etl_id_to_key);
      dashboards_export.push_back(std::move(entry));
    }
  }

  // Values from `app_info` are trimmed, and one that is blank or absent gives way to the fallback.
  auto info_text = [&](const char* key, const Json& fallback) -> Json {
    const std::string text = _safe_text(json::member_or_null(app_info, key));
    return text.empty() ? fallback : Json(text);
  };
  const Json subject_name = json::member_or_null(subject, "name");
  Json manifest = Json::object();
  manifest["manifest_version"] = 1;
  // The default app id is the slug of the subject name, so "Sales Reports" gives "sales_reports".
  manifest["app_id"] = info_text("app_id", _slug_key(subject_name, "erp_app"));
  manifest["name"] = info_text("name", !is_empty(subject_name) ? subject_name : Json("ERP App"));
  manifest["vendor"] = info_text("vendor", "Vexorant");
  manifest["erp_family"] = info_text("erp_family", "generic");
  manifest["version"] = info_text("version", "1.0.0");
  manifest["exported_at"] = now_text();
  // The last two flags tell what is really in the package: asking for charts when the subject has
  // none still gives false.
  manifest["features"] = Json{{"queries", true},
                              {"etls", true},
                              {"semantic_models", true},
                              {"charts", include_charts && !charts_export.empty()},
                              {"dashboards", include_dashboards && !dashboards_export.empty()}};
  const Json* description = json::member(subject, "description");
  Json connections = Json::array();
  for (const std::string& key : binding_order) connections.push_back(bindings[key]);

  Json package = Json::object();
  package["manifest"] = std::move(manifest);
  package["subject"] = Json{{"name", subject_name}, {"description", description && !description->is_null() ? *description : Json("")}};
  package["connections"] = std::move(connections);
  package["queries"] = std::move(queries);
  package["etls"] = std::move(etls);
  package["semantic_models"] = std::move(semantic_models);
  package["charts"] = std::move(charts_export);
  package["dashboards"] = std::move(dashboards_export);
  return package;
}

std::string subject_package_text(const Json& package) {
  json::DumpOptions options;
  options.indent = 2;
  options.ensure_ascii = false;
  return json::dumps(package, options);
}

// App id "sales" with version "1.2.0" gives "sales-1.2.0.vexorant". Both values are used as the
// manifest holds them, without slugging.
std::string subject_package_file_name(const Json& package) {
  const Json manifest = json::member_or_null(package, "manifest");
  const Json app_id = json::member_or_null(manifest, "app_id");
  const Json version = json::member_or_null(manifest, "version");
  return (is_empty(app_id) ? std::string("erp_app") : text_form(app_id)) + "-" +
         (is_empty(version) ? std::string("1.0.0") : text_form(version)) + ".vexorant";
}

}  // namespace vx::erp_apps
