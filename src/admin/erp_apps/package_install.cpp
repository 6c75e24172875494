// Package import and upgrade.
#include "admin/erp_apps/package_install.h"

#include "admin/erp_apps/connections.h"
#include "admin/erp_apps/keys.h"
#include "admin/erp_apps/registry.h"
#include "data/etl/table_name.h"
#include "platform/json/members.h"
#include "platform/os/random.h"
#include "platform/py/str.h"
#include "platform/py/whole_number.h"

#include <cmath>
#include <set>

namespace vx::erp_apps {
namespace {

constexpr const char* kSubjectsFile = "subjects.json";
constexpr const char* kChartsFile = "charts_config.json";
constexpr const char* kDashboardsFile = "dashboards.json";
// These are the sections that must be lists of objects. "subject" and "connections" are not among
// them: other shapes of those two are read as empty.
const char* const kSections[] = {"queries", "etls", "semantic_models", "charts", "dashboards"};

[[noreturn]] void refuse_invalid() { throw PackageRefused("invalid_package"); }

// The shared static values let callers hold a const reference whether or not the member exists.
const Json& empty_object() {
  static const Json value = Json::object();
  return value;
}
const Json& empty_list() {
  static const Json value = Json::array();
  return value;
}

// A section of the package: an empty value counts as an empty list.
const Json& section(const Json& package, const char* name) {
  // The result refers into `package` or to the shared empty list, so the package must outlive it.
  // The value may still have the wrong type, and callers outside validate_package rely on its
  // checks having passed.
  const Json* value = json::member(package, name);
  return value && !is_empty(*value) ? *value : empty_list();
}

// Everything the install reads is checked before any store is read: a package of the wrong
// shape is refused as a whole.
void validate_package(const Json& package) {
  // An empty object passes here. The import then refuses it for its manifest version, while the
  // upgrade accepts a package without a manifest.
  if (!package.is_object()) refuse_invalid();
  for (const char* name : kSections) {
    const Json& list = section(package, name);
    if (!list.is_array()) refuse_invalid();
    for (const Json& entry : list)
      if (!entry.is_object()) refuse_invalid();
  }
  for (const Json& query : section(package, "queries")) {
    const Json* diagram = json::member(query, "diagram_data");
    // Empty values of any type pass, because copy_or_empty_object later turns them into {}.
    if (diagram && !is_empty(*diagram) && !diagram->is_object()) refuse_invalid();
  }
  for (const Json& model : section(package, "semantic_models")) {
    const Json* bundle = json::member(model, "bundle");
    if (bundle && !is_empty(*bundle) && !bundle->is_object()) refuse_invalid();
  }
  // What the stores keep as texts and objects: a chart or dashboard member of another type would
  // break every list that reads it later.
  auto text_or_null = [](const Json& entry, const char* key) {
    const Json* v = json::member(entry, key);
    if (v && !v->is_null() && !v->is_string()) refuse_invalid();
  };
  for (const Json& chart : section(package, "charts")) {
    for (const char* key : {"title", "description", "chart_type"}) text_or_null(chart, key);
    const Json* spec = json::member(chart, "metric_spec");
    if (spec && !is_empty(*spec) && !spec->is_object()) refuse_invalid();
  }
  for (const Json& dashboard : section(package, "dashboards")) {
    text_or_null(dashboard, "name");
    const Json* layout = json::member(dashboard, "layout");
    // A null layout is accepted. The import stores it as an empty list, and the upgrade stores
    // null for a dashboard it matches or creates.
    if (!layout || layout->is_null()) continue;
    if (!layout->is_array()) refuse_invalid();
    // This is stricter than _import_dashboard_layout, which would copy a widget that is not an
    // object unchanged.
    for (const Json& widget : *layout)
      if (!widget.is_object()) refuse_invalid();
  }
}

// The key of a package item in text form; none when the member is absent or null (such an item
// is installed but nothing can refer to it, and it never matches an installed item by key).
std::optional<std::string> key_of(const Json& entry, const char* member) {
  // Taking the text form makes a key written as 5 and a reference written as "5" meet in the same
  // map entry.
  const Json* key = json::member(entry, member);
  if (!key || key->is_null()) return std::nullopt;
  return text_form(*key);
}

// A missing reference and an unknown key both give null, so a dangling reference is installed as
// "no link" and does not fail the install.
Json lookup(const TextMap& map, const Json* reference) {
  if (!reference || reference->is_null()) return nullptr;
  auto it = map.find(text_form(*reference));
  return it == map.end() ? Json(nullptr) : it->second;
}

// Only an absent member gives the fallback; an explicit null is kept as null.
Json value_or(const Json& entry, const char* key, Json fallback) {
  const Json* v = json::member(entry, key);
  return v ? *v : fallback;
}

// Here null, "" and [] all become {}, unlike value_or, so the record always gets an object once
// the package is validated.
Json copy_or_empty_object(const Json& entry, const char* key) {
  const Json* v = json::member(entry, key);
  return v && !is_empty(*v) ? *v : Json::object();
}

Json steps_of(const Json& entry) {
  const Json* steps = json::member(entry, "steps");
  return steps ? *steps : Json::array();
}

// The package may carry the dataset id of the installation it came from, so the id is replaced
// both in the bundle and in each of its profiles.
Json bundle_for(const Json& model, const Json& etl_id) {
  Json bundle = copy_or_empty_object(model, "bundle");
  bundle["etl_id"] = etl_id;
  // The contains test keeps operator[] from adding a null "profiles" member to a bundle that has
  // none.
  if (Json* profiles = bundle.contains("profiles") ? &bundle["profiles"] : nullptr; profiles && profiles->is_array())
    for (Json& profile : *profiles)
      if (profile.is_object()) profile["etl_id"] = etl_id;
  return bundle;
}

std::int64_t manifest_version(const Json& value) {
  // An absent version becomes 0, which the import then refuses because it accepts only 1.
  if (is_empty(value)) return 0;
  // Infinity and NaN have no integer value, so they are refused before the conversion is tried.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) throw PackageRefused("unsupported_manifest_version");
  try {
    return py::int_of(value);
  } catch (const std::exception&) {
    throw PackageRefused("unsupported_manifest_version");
  }
}

// The list under `key` of a store document (created when absent or null); a document of another
// shape is never replaced.
Json& list_in(Json& document, const char* key, const char* file) {
  // The returned reference points into `document`: the caller edits the list in place, and the
  // same document is later handed to the commit. Throwing on an unexpected shape leaves the stored
  // data as it is.
  if (!document.is_object()) throw StoreWriteFailed(std::string(file) + " does not hold an object");
  if (!document.contains(key) || document[key].is_null()) document[key] = Json::array();
  if (!document[key].is_array()) throw StoreWriteFailed(std::string(file) + " does not hold a list under " + key);
  return document[key];
}

// dashboards.json as a bare list (a file holding {"dashboards": [...]} is written back bare).
Json dashboard_list(const Json& stored) {
  // Unlike the lenient reading used for the export, an unknown shape throws here, because the
  // result is written back and would otherwise replace what the file holds.
  if (stored.is_array()) return stored;
  if (stored.is_object()) {
    const Json* list = json::member(stored, "dashboards");
    if (!list || list->is_null()) return Json::array();
    if (list->is_array()) return *list;
  }
  throw StoreWriteFailed("dashboards.json does not hold a dashboard list");
}

// The records a package creates; the import and the upgrade write them alike.
struct Installing {
  // The time is taken once per run, so all records of one install carry the same timestamp.
  std::string now;
  Json user_id;
  Json app_id;
};

// The caller passes the diagram with "connectionId" already set. "imported_from_app" and
// "package_query_key" are what a later upgrade uses to recognise the query.
Json new_query(const Installing& in, const std::string& id, const Json& name, const Json& entry, Json diagram,
               const std::optional<std::string>& key) {
  Json record = Json::object();
  record["id"] = id;
  record["name"] = name;
  record["sql"] = json::member_or_null(entry, "sql");
  record["diagram_data"] = std::move(diagram);
  record["created_at"] = in.now;
  record["created_by"] = in.user_id;
  record["imported_from_app"] = in.app_id;
  record["package_query_key"] = key.value_or("");
  return record;
}

// Only the definition is installed: the table name is reserved, the row count is 0, and
// needs_initial_build marks that the data still has to be built.
Json new_dataset(const Installing& in, const std::string& id, const std::string& table, const Json& name, const Json& source_id,
                 const Json& entry, const std::optional<std::string>& key) {
  Json record = Json::object();
  record["id"] = id;
  record["name"] = name;
  record["source_query_id"] = source_id;
  record["steps"] = steps_of(entry);
  record["duckdb_table"] = table;
  record["row_count"] = 0;
  record["created_at"] = in.now;
  record["created_by"] = in.user_id;
  record["last_refreshed"] = nullptr;
  record["needs_initial_build"] = true;
  record["imported_from_app"] = in.app_id;
  record["package_etl_key"] = key.value_or("");
  return record;
}

// `subject_id` is what ties the chart to its subject, since the charts file holds the charts of
// all subjects in one list.
Json new_chart(const Installing& in, std::int64_t id, const Json& entry, const Json& subject_id, const Json& etl_id,
               const std::optional<std::string>& key) {
  Json record = Json::object();
  record["id"] = id;
  record["title"] = json::member_or_null(entry, "title");
  record["description"] = value_or(entry, "description", "");
  record["chart_type"] = json::member_or_null(entry, "chart_type");
  record["subject_id"] = subject_id;
  record["etl_id"] = etl_id;
  record["metric_spec"] = copy_or_empty_object(entry, "metric_spec");
  record["show_in_slideshow"] = value_or(entry, "show_in_slideshow", false);
  record["imported_from_app"] = in.app_id;
  record["package_chart_key"] = key.value_or("");
  return record;
}

// The id is made here and not passed in, because nothing else in the package refers to a
// dashboard.
Json new_dashboard(const Installing& in, const Json& entry, const Json& subject_id, Json layout, const std::optional<std::string>& key) {
  Json record = Json::object();
  record["id"] = os::uuid4();
  record["name"] = json::member_or_null(entry, "name");
  record["subject_id"] = subject_id;
  record["is_default"] = value_or(entry, "is_default", false);
  record["layout"] = std::move(layout);
  record["imported_from_app"] = in.app_id;
  record["package_dashboard_key"] = key.value_or("");
  return record;
}

// The prepared documents written in their order, the registry last; nothing when one fails.
void write_in_order(StoreCommit& commit, Json subjects_data, std::vector<std::pair<Json, Json>> bundles, Json* charts_doc,
                    Json* dashboards, Json registry) {
  // The registry comes after everything it points to, so it is not written ahead of the subject it
  // names. A null `charts_doc` or `dashboards` means that the package has none and that file is
  // left alone.
  commit.put_config(kSubjectsFile, std::move(subjects_data));
  for (auto& [etl_id, bundle] : bundles) commit.put_semantic(etl_id, std::move(bundle));
  if (charts_doc) commit.put_config(kChartsFile, std::move(*charts_doc));
  if (dashboards) commit.put_config(kDashboardsFile, std::move(*dashboards));
  commit.put_config(ERP_APPS_FILE, std::move(registry));
  commit.commit();
}

// One default dashboard: the last one the package marked default keeps the mark.
void keep_one_default(Json& dashboards, const std::vector<std::size_t>& package_positions) {
  std::optional<std::size_t> keep;
  // Positions are visited in package order, so the last marked one wins: if 4 and 5 are both
  // marked default, 5 is kept.
  for (std::size_t pos : package_positions)
    if (py::truthy(dashboards[pos].value("is_default", Json(false)))) keep = pos;
  // When the package marks no default, the existing default stays untouched.
  if (!keep) return;
  // The loop covers the whole file, so a default belonging to another subject is cleared as well.
  for (std::size_t i = 0; i < dashboards.size(); ++i)
    if (i != *keep && dashboards[i].is_object() && dashboards[i].contains("is_default") && py::truthy(dashboards[i]["is_default"]))
      dashboards[i]["is_default"] = false;
}

// Locks each dataset's semantic model file once.
class SemanticLocks {
 public:
  explicit SemanticLocks(StoreCommit& commit) : commit_(commit) {}
  void lock(const Json& etl_id) {
    // Two models may name the same dataset. The set makes the second request a no-op, while both
    // bundles are still queued in package order.
    if (seen_.insert(text_form(etl_id)).second) commit_.lock_semantic(etl_id);
  }

 private:
  StoreCommit& commit_;
  std::set<std::string> seen_;
};

Json map_object(const TextMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

}  // namespace

Json import_subject_package(const Json& package_payload, const Json& connection_bindings, const Json& user_id,
                            const Json& subject_name, const StoreCommit::WriteHook& hook) {
  // From here to the creation of the commit the package is only checked, so a refusal in this
  // stretch happens before any store is locked.
  const Json package = is_empty(package_payload) ? Json::object() : package_payload;
  validate_package(package);
  const Json* manifest_member = json::member(package, "manifest");
  const Json manifest = manifest_member && manifest_member->is_object() ? *manifest_member : Json::object();
  if (manifest_version(json::member_or_null(manifest, "manifest_version")) != 1) throw PackageRefused("unsupported_manifest_version");
  if (_safe_text(json::member_or_null(manifest, "app_id")).empty()) throw PackageRefused("missing_app_id");
  // A failed preflight travels as the text of the exception: the whole report as one line of JSON,
  // so the caller can show which keys and ids are at fault.
  const Json report = preflight_package(package, connection_bindings);
  if (!report["ok"].get<bool>()) {
    json::DumpOptions one_line;
    one_line.ensure_ascii = false;
    throw PackageRefused(json::dumps(report, one_line));
  }
  const Json& bindings = connection_bindings.is_object() ? connection_bindings : empty_object();
  const Json app_id = json::member_or_null(manifest, "app_id");

  StoreCommit commit(hook);
  // The document is read through the lock, so the additions below are made to the content that
  // will be overwritten.
  Json subjects_data = commit.lock_config(kSubjectsFile, Json{{"subjects", Json::array()}});
  Json& subjects = list_in(subjects_data, "subjects", kSubjectsFile);
  const std::string subject_id = os::uuid4();
  const std::string now = now_text();
  const Installing in{now, user_id, app_id};
  // An absent subject comes back from section() as an empty list, which is no object, so it ends
  // up as the empty object too.
  const Json& package_subject = section(package, "subject").is_object() ? section(package, "subject") : empty_object();

  // The name is chosen in this order: the caller's, the package subject's, the manifest's, then
  // "ERP App". The first two are trimmed; the manifest's is taken as it stands.
  std::string name = _safe_text(subject_name);
  if (name.empty()) name = _safe_text(json::member_or_null(package_subject, "name"));
  Json subject_name_value = name;
  if (name.empty()) {
    const Json manifest_name = json::member_or_null(manifest, "name");
    subject_name_value = !is_empty(manifest_name) ? manifest_name : Json("ERP App");
  }
  Json subject = Json::object();
  subject["id"] = subject_id;
  subject["name"] = subject_name_value;
  subject["description"] = _safe_text(json::member_or_null(package_subject, "description"));
  subject["enabled"] = true;
  // The new subject goes to the end: with three subjects stored it gets order 4. The size is read
  // before the subject is appended.
  subject["order"] = subjects.size() + 1;
  subject["queries"] = Json::array();
  subject["etl"] = Json::array();
  subject["statistical_cards"] = Json::array();
  subject["stats"] = Json::array();

  // These maps turn package keys into the new local ids. They dictate the order of the steps:
  // queries before datasets, datasets before semantic models and charts, and charts before
  // dashboards.
  TextMap query_key_to_id, etl_key_to_id, chart_key_to_int_id;
  for (const Json& query : section(package, "queries")) {
    const std::string query_id = os::uuid4();
    const Json* binding = json::member(query, "connection_binding");
    // Preflight guarantees a binding only for keys in the package's "connections" list. A query
    // naming another key may find none and is then installed with a null connection.
    const Json* bound = binding && !binding->is_null() ? json::member(bindings, text_form(*binding)) : nullptr;
    Json diagram = copy_or_empty_object(query, "diagram_data");
    diagram["connectionId"] = bound ? *bound : Json(nullptr);
    const std::optional<std::string> key = key_of(query, "query_key");
    subject["queries"].push_back(new_query(in, query_id, json::member_or_null(query, "name"), query, std::move(diagram), key));
    // If two queries carry the same key, both are installed and later references go to the second
    // one.
    if (key) query_key_to_id[*key] = query_id;
  }
  for (const Json& etl : section(package, "etls")) {
    // The dataset id and its table name are made together by one call, so they must be stored
    // together.
    const auto [etl_id, table] = etl::build_etl_table_name(subject_id);
    const std::optional<std::string> key = key_of(etl, "etl_key");
    subject["etl"].push_back(new_dataset(in, etl_id, table, json::member_or_null(etl, "name"),
                                         lookup(query_key_to_id, json::member(etl, "source_query_key")), etl, key));
    if (key) etl_key_to_id[*key] = etl_id;
  }
  // The subject is appended only when complete, because it is moved from here and must not be used
  // afterwards.
  subjects.push_back(std::move(subject));

  SemanticLocks semantic_locks(commit);
  std::vector<std::pair<Json, Json>> bundles;  // dataset id, bundle
  for (const Json& model : section(package, "semantic_models")) {
    const Json etl_id = lookup(etl_key_to_id, json::member(model, "etl_key"));
    // A model whose dataset key is unknown has nothing to attach to and is skipped.
    if (etl_id.is_null()) continue;
    semantic_locks.lock(etl_id);
    bundles.emplace_back(etl_id, bundle_for(model, etl_id));
  }

  const Json& package_charts = section(package, "charts");
  Json charts_doc;
  // Without charts the file is neither locked nor rewritten; the dashboards below are handled the
  // same way.
  if (!package_charts.empty()) {
    charts_doc = commit.lock_config(kChartsFile, Json{{"charts", Json::array()}});
    Json& charts = list_in(charts_doc, "charts", kChartsFile);
    for (const Json& chart : package_charts) {
      // The id is computed from the list that already holds the charts added in this loop. If the
      // highest stored id is 7, the first chart gets 8 and the second 9.
      const std::int64_t id = _next_chart_id(charts);
      const std::optional<std::string> key = key_of(chart, "chart_key");
      if (key) chart_key_to_int_id[*key] = id;
      charts.push_back(new_chart(in, id, chart, subject_id, lookup(etl_key_to_id, json::member(chart, "etl_key")), key));
    }
  }

  const Json& package_dashboards = section(package, "dashboards");
  Json dashboards;
  if (!package_dashboards.empty()) {
    dashboards = dashboard_list(commit.lock_config(kDashboardsFile, Json::array()));
    std::vector<std::size_t> added;
    for (const Json& dashboard : package_dashboards) {
      Json layout = _import_dashboard_layout(json::member(dashboard, "layout"), chart_key_to_int_id, etl_key_to_id);
      // The size before the append is the index of the new dashboard. Indexes are kept and not
      // pointers, since the list may move its elements as it grows.
      added.push_back(dashboards.size());
      dashboards.push_back(new_dashboard(in, dashboard, subject_id, std::move(layout), key_of(dashboard, "dashboard_key")));
    }
    keep_one_default(dashboards, added);
  }

  // The import and the upgrade take their locks in the same order: subjects, semantic models,
  // charts, dashboards, registry. Changing it in only one of them could leave two runs waiting for
  // each other.
  Json registry = commit.lock_config(ERP_APPS_FILE, registry_default());
  const std::string instance_id = os::uuid4();
  Json installation = Json::object();
  installation["instance_id"] = instance_id;
  for (const char* key : {"app_id", "name", "vendor", "version", "erp_family"})
    installation[key] = json::member_or_null(manifest, key);
  installation["subject_id"] = subject_id;
  installation["installed_at"] = now;
  // The bindings are remembered so that a later upgrade can fall back on them when the caller
  // gives none.
  installation["connection_bindings"] = bindings;
  list_in(registry, "installed_apps", ERP_APPS_FILE).push_back(std::move(installation));

  write_in_order(commit, std::move(subjects_data), std::move(bundles), package_charts.empty() ? nullptr : &charts_doc,
                 package_dashboards.empty() ? nullptr : &dashboards, std::move(registry));

  Json result = Json::object();
  result["instance_id"] = instance_id;
  result["subject_id"] = subject_id;
  // The counts are the sizes of the package's sections, not a tally of written records.
  result["query_count"] = section(package, "queries").size();
  result["etl_count"] = section(package, "etls").size();
  result["semantic_count"] = section(package, "semantic_models").size();
  result["chart_count"] = package_charts.size();
  result["dashboard_count"] = package_dashboards.size();
  // The key maps let the caller find the records that were created from a given package key.
  result["query_key_to_id"] = map_object(query_key_to_id);
  result["etl_key_to_id"] = map_object(etl_key_to_id);
  result["chart_key_to_int_id"] = map_object(chart_key_to_int_id);
  result["needs_initial_build"] = true;
  return result;
}

namespace {

// This compares JSON values, not text forms, so 5 and "5" differ here. An absent member equals
// nothing, not even null.
bool member_equals(const Json& record, const char* key, const Json& value) {
  const Json* v = json::member(record, key);
  return v && *v == value;
}

// Ids are compared by text form, and a record without a subject id belongs to no subject.
bool same_subject(const Json& record, const std::string& subject_text) {
  const Json* v = json::member(record, "subject_id");
  return v && !v->is_null() && text_form(*v) == subject_text;
}

// The first record that the rules match, in order: by key, by name (or title) within the app,
// then by `extra` when given.
template <class Extra>
Json* match(Json& records, const std::optional<std::string>& key, const char* key_member, const char* name_member,
            const Json& name, const Json& app_id, const std::function<bool(const Json&)>& scope, Extra extra) {
  // Each rule runs over the whole list before the next is tried, so a key match at the end beats a
  // name match at the start. The key rule does not look at "imported_from_app"; the other two do.
  // The result points into `records` and must be used before that list grows.
  if (key)
    for (Json& r : records)
      if (r.is_object() && scope(r) && member_equals(r, key_member, Json(*key))) return &r;
  for (Json& r : records)
    if (r.is_object() && scope(r) && member_equals(r, name_member, name) && member_equals(r, "imported_from_app", app_id))
      return &r;
  for (Json& r : records)
    if (r.is_object() && scope(r) && extra(r) && member_equals(r, "imported_from_app", app_id)) return &r;
  return nullptr;
}

Json& array_member(Json& record, const char* key) {
  // The list is created inside the record when needed, and the returned reference stays part of
  // the document that will be written.
  if (!record.contains(key) || record[key].is_null()) record[key] = Json::array();
  if (!record[key].is_array()) throw StoreWriteFailed(std::string("a subject's ") + key + " is not a list");
  return record[key];
}

}  // namespace

Json upgrade_subject_package(const Json& instance_id, const Json& package_payload, const Json& connection_bindings,
                             const Json& user_id, const StoreCommit::WriteHook& hook) {
  const Json package = is_empty(package_payload) ? Json::object() : package_payload;
  validate_package(package);
  const Json* manifest_member = json::member(package, "manifest");
  // A manifest that is present but not an object is refused, null included, whereas the import
  // reads it as empty.
  if (manifest_member && !manifest_member->is_object()) refuse_invalid();
  const Json manifest = manifest_member ? *manifest_member : Json::object();
  const Json& bindings = connection_bindings.is_object() ? connection_bindings : empty_object();
  const std::string now = now_text();

  // The registry is a parameter because the search runs twice: first on an unlocked reading, then
  // on the locked document just before writing.
  auto find_installation = [&](Json& registry) -> Json* {
    if (!registry.is_object() || !registry.contains("installed_apps") || !registry["installed_apps"].is_array()) return nullptr;
    for (Json& record : registry["installed_apps"])
      if (record.is_object() && member_equals(record, "instance_id", instance_id)) return is_empty(record) ? nullptr : &record;
    return nullptr;
  };
  // This first reading only tells which subject and app are meant. It stays in a local because
  // `seen` points into it.
  Json registry_seen = load_erp_apps_registry();
  const Json* seen = find_installation(registry_seen);
  if (!seen) throw PackageRefused("installation_not_found");
  const Json subject_id = json::member_or_null(*seen, "subject_id");
  const Json app_id = json::member_or_null(*seen, "app_id");
  // These are the bindings saved by the import or an earlier upgrade, used where the caller gives
  // no value.
  const Json stored_bindings = json::member(*seen, "connection_bindings") && (*seen)["connection_bindings"].is_object()
                                   ? (*seen)["connection_bindings"]
                                   : Json::object();
  const std::string subject_text = text_form(subject_id);
  const Installing in{now, user_id, app_id};

  StoreCommit commit(hook);
  Json subjects_data = commit.lock_config(kSubjectsFile, Json{{"subjects", Json::array()}});
  Json* subject = nullptr;
  // The subject's id is wrapped in a small object so that same_subject applies its null and text
  // form rules to it. No subject is added in this function, so the pointer stays valid.
  for (Json& s : list_in(subjects_data, "subjects", kSubjectsFile))
    if (s.is_object() && same_subject(Json{{"subject_id", json::member_or_null(s, "id")}}, subject_text)) {
      subject = &s;
      break;
    }
  if (!subject) throw PackageRefused("subject_not_found");
  Json& queries = array_member(*subject, "queries");
  Json& etls = array_member(*subject, "etl");
  // Queries and datasets live inside the subject's own record, so their matching needs no further
  // limit.
  const std::function<bool(const Json&)> anywhere = [](const Json&) { return true; };

  TextMap query_key_to_id, etl_key_to_id, chart_key_to_int_id;
  // Each package item either updates its match or is added. Installed items that the package does
  // not mention are left as they are; nothing is deleted.
  for (const Json& entry : section(package, "queries")) {
    const std::optional<std::string> key = key_of(entry, "query_key");
    const Json name = value_or(entry, "name", "");
    const Json binding = json::member_or_null(entry, "connection_binding");
    Json connection_id = nullptr;
    if (!binding.is_null()) {
      const std::string b = text_form(binding);
      const Json* given = json::member(bindings, b);
      const Json* stored = json::member(stored_bindings, b);
      // A filled binding from the caller beats the stored one. With {"main_db": 3} stored and
      // {"main_db": 8} given, the query gets 8; with "" given it gets 3.
      if (given && !is_empty(*given)) connection_id = *given;
      else if (stored) connection_id = *stored;
    }
    Json diagram = copy_or_empty_object(entry, "diagram_data");
    // The callback that returns false switches the third rule off, so queries match by key or by
    // name only.
    Json* found = match(queries, key, "package_query_key", "name", name, app_id, anywhere, [](const Json&) { return false; });
    if (found) {
      // A matched query without a binding keeps the connection it has.
      if (connection_id.is_null()) {
        // The old connection has to be read before the stored diagram is replaced below, or it
        // would be lost.
        const Json* old = json::member(*found, "diagram_data");
        connection_id = old && old->is_object() ? json::member_or_null(*old, "connectionId") : Json(nullptr);
      }
      diagram["connectionId"] = connection_id;
      (*found)["sql"] = json::member_or_null(entry, "sql");
      (*found)["diagram_data"] = std::move(diagram);
      (*found)["name"] = name;
      (*found)["updated_at"] = now;
      (*found)["updated_by"] = user_id;
      (*found)["package_query_key"] = key.value_or("");
      // The query keeps its id, so whatever already refers to it still works, and datasets in this
      // package link to that id.
      if (key) query_key_to_id[*key] = json::member_or_null(*found, "id");
      continue;
    }
    diagram["connectionId"] = connection_id;
    const std::string id = os::uuid4();
    queries.push_back(new_query(in, id, name, entry, std::move(diagram), key));
    if (key) query_key_to_id[*key] = id;
  }

  for (const Json& entry : section(package, "etls")) {
    const std::optional<std::string> key = key_of(entry, "etl_key");
    const Json name = value_or(entry, "name", "");
    const Json source_id = lookup(query_key_to_id, json::member(entry, "source_query_key"));
    // This third rule finds a dataset whose key and name have both changed but which still reads
    // from the same query. An empty source id is excluded, as otherwise unlinked datasets could
    // match one another.
    auto by_source = [&](const Json& r) { return !is_empty(source_id) && member_equals(r, "source_query_id", source_id); };
    Json* found = match(etls, key, "package_etl_key", "name", name, app_id, anywhere, by_source);
    // A matched dataset keeps its id and its table. Its steps may have changed, so it is marked
    // for a new build and its refresh time is cleared.
    if (found) {
      (*found)["steps"] = steps_of(entry);
      (*found)["needs_initial_build"] = true;
      (*found)["last_refreshed"] = nullptr;
      (*found)["updated_at"] = now;
      (*found)["package_etl_key"] = key.value_or("");
      // When the package gives no source that can be resolved, the present link is kept and not
      // overwritten with null.
      if (!is_empty(source_id)) (*found)["source_query_id"] = source_id;
      if (key) etl_key_to_id[*key] = json::member_or_null(*found, "id");
      continue;
    }
    const auto [etl_id, table] = etl::build_etl_table_name(subject_id);
    etls.push_back(new_dataset(in, etl_id, table, name, source_id, entry, key));
    if (key) etl_key_to_id[*key] = etl_id;
  }

  SemanticLocks semantic_locks(commit);
  std::vector<std::pair<Json, Json>> bundles;
  // An existing dataset is in the map under its old id, so its semantic model is replaced, while a
  // new dataset gets a fresh one.
  for (const Json& model : section(package, "semantic_models")) {
    const Json etl_id = lookup(etl_key_to_id, json::member(model, "etl_key"));
    if (is_empty(etl_id)) continue;
    semantic_locks.lock(etl_id);
    bundles.emplace_back(etl_id, bundle_for(model, etl_id));
  }

  // Charts and dashboards of all subjects share one file each, so matching has to be confined to
  // this subject, or a chart with the same title elsewhere could be overwritten.
  const std::function<bool(const Json&)> in_subject = [&](const Json& r) { return same_subject(r, subject_text); };
  const Json& package_charts = section(package, "charts");
  Json charts_doc;
  if (!package_charts.empty()) {
    charts_doc = commit.lock_config(kChartsFile, Json{{"charts", Json::array()}});
    Json& charts = list_in(charts_doc, "charts", kChartsFile);
    for (const Json& entry : package_charts) {
      const std::optional<std::string> key = key_of(entry, "chart_key");
      const Json etl_id = lookup(etl_key_to_id, json::member(entry, "etl_key"));
      const Json title = json::member_or_null(entry, "title");
      Json* found = match(charts, key, "package_chart_key", "title", title, app_id, in_subject, [](const Json&) { return false; });
      if (found) {
        (*found)["title"] = title;
        (*found)["description"] = value_or(entry, "description", "");
        (*found)["chart_type"] = json::member_or_null(entry, "chart_type");
        (*found)["metric_spec"] = copy_or_empty_object(entry, "metric_spec");
        (*found)["show_in_slideshow"] = value_or(entry, "show_in_slideshow", false);
        (*found)["package_chart_key"] = key.value_or("");
        // A dataset reference that cannot be resolved leaves the chart on the dataset it already
        // uses.
        if (!is_empty(etl_id)) (*found)["etl_id"] = etl_id;
        // The existing id goes into the map, so imported layouts point at the updated chart and
        // not at a copy.
        if (key) chart_key_to_int_id[*key] = json::member_or_null(*found, "id");
        continue;
      }
      // As in the import, the new chart must be appended before the next id is asked for.
      const std::int64_t id = _next_chart_id(charts);
      charts.push_back(new_chart(in, id, entry, subject_id, etl_id, key));
      if (key) chart_key_to_int_id[*key] = id;
    }
  }

  const Json& package_dashboards = section(package, "dashboards");
  Json dashboards;
  if (!package_dashboards.empty()) {
    dashboards = dashboard_list(commit.lock_config(kDashboardsFile, Json::array()));
    std::vector<std::size_t> touched;
    for (const Json& entry : package_dashboards) {
      const std::optional<std::string> key = key_of(entry, "dashboard_key");
      const Json* layout_member = json::member(entry, "layout");
      // An explicit null layout is stored as null, while an absent one becomes an empty list.
      Json layout = layout_member && layout_member->is_null()
                        ? Json(nullptr)
                        : _import_dashboard_layout(layout_member, chart_key_to_int_id, etl_key_to_id);
      const Json name = json::member_or_null(entry, "name");
      Json* found = match(dashboards, key, "package_dashboard_key", "name", name, app_id, in_subject, [](const Json&) { return false; });
      if (found) {
        (*found)["name"] = name;
        (*found)["layout"] = std::move(layout);
        (*found)["is_default"] = value_or(entry, "is_default", false);
        (*found)["package_dashboard_key"] = key.value_or("");
        // The elements of a JSON array lie next to each other, so the distance from the first one
        // is the index. It is taken at once because a later append may move the elements.
        touched.push_back(static_cast<std::size_t>(found - &dashboards[0]));
        continue;
      }
      touched.push_back(dashboards.size());
      dashboards.push_back(new_dashboard(in, entry, subject_text, std::move(layout), key));
    }
    // Updated and added dashboards are weighed together, in package order.
    keep_one_default(dashboards, touched);
  }

  // The installation found again in the registry as it is now.
  Json registry = commit.lock_config(ERP_APPS_FILE, registry_default());
  // The installation may have gone since the first reading. Refusing here still leaves the stores
  // unchanged, because the commit has not run yet.
  Json* installation = find_installation(registry);
  if (!installation) throw PackageRefused("installation_not_found");
  // Only the version and name follow the new manifest, and only when present. The app id stays, as
  // matching by "imported_from_app" depends on it.
  if (manifest.contains("version")) (*installation)["version"] = manifest["version"];
  if (manifest.contains("name")) (*installation)["name"] = manifest["name"];
  (*installation)["updated_at"] = now;
  // Given bindings are merged into the stored ones. With {"a": 1, "b": 2} stored and {"b": 5, "c":
  // ""} given, the result is {"a": 1, "b": 5}.
  for (auto it = bindings.begin(); it != bindings.end(); ++it) {
    if (is_empty(it.value())) continue;
    if (!installation->contains("connection_bindings") || !(*installation)["connection_bindings"].is_object())
      (*installation)["connection_bindings"] = Json::object();
    (*installation)["connection_bindings"][it.key()] = it.value();
  }

  // Up to this point the changes exist only in the local documents; this call hands them all to
  // the commit.
  write_in_order(commit, std::move(subjects_data), std::move(bundles), package_charts.empty() ? nullptr : &charts_doc,
                 package_dashboards.empty() ? nullptr : &dashboards, std::move(registry));

  Json result = Json::object();
  result["instance_id"] = instance_id;
  result["subject_id"] = subject_id;
  result["upgraded"] = true;
  result["query_count"] = section(package, "queries").size();
  result["etl_count"] = section(package, "etls").size();
  result["chart_count"] = package_charts.size();
  result["dashboard_count"] = package_dashboards.size();
  // The flag is set on every upgrade, because each dataset touched above was marked for a new
  // build.
  result["needs_initial_build"] = true;
  return result;
}

}  // namespace vx::erp_apps
