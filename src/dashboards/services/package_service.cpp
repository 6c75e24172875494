// Dashboard package rules, format and user-chart references.
#include "dashboards/services/package_service.h"

#include "platform/json/members.h"
#include "platform/py/datetime.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"
#include "platform/text/file_name.h"
#include "platform/web/files.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <stdexcept>

namespace vx::dashboards {
namespace {

// Decides who may take a dashboard, cleans an imported one, builds and digests the export package,
// and finds or rewrites user chart references in layouts. Access runs from the request's scope to
// the manager check and, failing that, to the owner comparison. The id scan and the remap walk the
// same two widget types through the same helpers, so a new widget type that holds chart references
// has to be added to both. user_ref_id cuts this prefix by its length, 5, so the two must change
// together.
constexpr const char* kUserPrefix = "user_";

const Json* member_of(const Json& object, const char* key) { return json::member(object, key); }

// An empty value counts as absent, which lets an empty `scope` in the query fall through to the
// form.
std::optional<std::string> filled_text(const web::MultiDict& values, const char* key) {
  const std::string* value = values.find(key);
  if (!value || value->empty()) return std::nullopt;
  return *value;
}

bool is_user_ref(const std::string& ref) { return ref.rfind(kUserPrefix, 0) == 0; }

// The id after "user_" read as int() reads it; nullopt when it does not read.
std::optional<std::int64_t> user_ref_id(const std::string& ref) {
  if (!is_user_ref(ref)) return std::nullopt;
  try {
    return py::parse_int(std::string_view(ref).substr(5));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A missing or non-text type gives the empty string, which matches no widget type, so callers skip
// the widget.
std::string widget_type(const Json& widget) {
  const Json* type = member_of(widget, "data-widget-type");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

// The references of a Slideshow widget's list; nullopt when the attribute is not a text
// holding a JSON array.
std::optional<Json> slideshow_list(const Json& widget) {
  const Json* raw = member_of(widget, "data-slideshow-charts");
  // A missing attribute is an empty list, not a failure; nullopt is kept for a value that is
  // present but unreadable.
  if (!raw) return Json::array();
  if (!raw->is_string()) return std::nullopt;
  try {
    Json parsed = json::loads(raw->get<std::string>());
    if (!parsed.is_array()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A chart id stored as a number is turned into text too: 12 gives "12", which lacks the prefix and
// so is no user chart.
std::string chart_ref_text(const Json& widget) {
  const Json* ref = member_of(widget, "data-chart-id");
  return ref ? py::str(*ref) : std::string();
}

// Two lower-case digits per byte, high half first: byte 175 gives "af", so a 32-byte digest
// becomes 64 characters.
std::string hex(const unsigned char* bytes, unsigned int n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

std::string request_scope(const std::optional<std::string>& query_scope, const std::optional<std::string>& form_scope) {
  std::string scope = "dashboard";
  // Emptiness is tested before the strip below, so a query scope of blanks still wins over the
  // form.
  if (query_scope && !query_scope->empty()) scope = *query_scope;
  else if (form_scope && !form_scope->empty()) scope = *form_scope;
  return py::lower(py::strip(scope));
}

std::string request_scope(const web::Request& request) {
  std::optional<std::string> query = filled_text(request.args(), "scope");
  // The form is read only when the query has no scope (a JSON body has no form).
  std::optional<std::string> form;
  if (!query) form = filled_text(request.form(), "scope");
  return request_scope(query, form);
}

// The role is compared as a JSON text and in exact case, while the scope must already be
// lower-cased, as request_scope returns it.
bool is_manager_scope_admin(const PackageSession& session, const std::string& scope) {
  return scope == "manager" && session.role && *session.role == Json("admin") && !session.view_as_user;
}

bool is_manager_scope_admin(const PackageSession& session, const web::Request& request) {
  return is_manager_scope_admin(session, request_scope(request));
}

bool may_take_dashboard(const Json& dashboard, const PackageSession& session, const std::string& scope) {
  if (is_manager_scope_admin(session, scope)) return true;
  // A missing or null owner is refused before the comparison, so a dashboard without an owner
  // cannot match by its text form.
  const Json* owner = member_of(dashboard, "owner_user_id");
  if (!owner || owner->is_null() || !session.user_id) return false;
  // Compared as text because the two ids may be stored in different types: owner 7 matches user
  // "7".
  return py::str(*owner) == py::str(*session.user_id);
}

bool can_export_dashboard(const Json& dashboard, const PackageSession& session, const web::Request& request) {
  return may_take_dashboard(dashboard, session, request_scope(request));
}

bool can_overwrite_dashboard(const Json& dashboard, const PackageSession& session, const web::Request& request) {
  return may_take_dashboard(dashboard, session, request_scope(request));
}

// Does not throw for a value int_of cannot read, so a bad interval leaves the rest of the import
// intact. For example 12.9 gives 12, "30" gives 30 and "12.5" gives 0. Negative numbers pass
// through unchanged.
std::int64_t package_refresh_interval(const Json& value) {
  if (!py::truthy(value)) return 0;
  // NaN and the infinities have no whole part to cut to.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return 0;
  if (value.is_string()) {
    // A whole decimal number only: no underscores between the digits.
    if (value.get<std::string>().find('_') != std::string::npos) return 0;
  }
  try {
    return py::int_of(value);
  } catch (const std::exception&) {
    return 0;
  }
}

Json sanitize_dashboard_for_import(const Json& raw_dashboard, const std::string& unnamed) {
  static const char* const kPassed[] = {"subject_id", "css", "css_preset", "is_default", "is_template", "intro_text", "saved_insights"};
  Json out = Json::object();
  const Json* name = member_of(raw_dashboard, "name");
  // A name that is not a text counts as missing.
  out["name"] = py::strip(name && name->is_string() && !name->get<std::string>().empty() ? name->get<std::string>()
                                                                                          : unnamed);
  // These fields are copied whatever their type, null included; only the fields handled separately
  // have their type checked or converted.
  for (const char* key : kPassed)
    if (const Json* value = member_of(raw_dashboard, key)) out[key] = *value;
  // A layout of the wrong type becomes an empty list, so code that walks the imported dashboard
  // can rely on an array here and an object for the matrix.
  const Json* layout = member_of(raw_dashboard, "layout");
  out["layout"] = layout && layout->is_array() ? *layout : Json::array();
  const Json* matrix = member_of(raw_dashboard, "interaction_matrix");
  out["interaction_matrix"] = matrix && matrix->is_object() ? *matrix : Json::object();
  const Json* interval = member_of(raw_dashboard, "refresh_interval");
  out["refresh_interval"] = interval ? package_refresh_interval(*interval) : 0;
  return out;
}

std::string dashboard_sha256(const Json& dashboard) {
  // The digest is taken over this text, not over the package file, so indentation and member order
  // in the file do not affect it. Changing either option changes the digest of dashboards it
  // touches.
  json::DumpOptions options;
  options.sort_keys = true;
  options.ensure_ascii = false;
  const std::string canonical = json::dumps(dashboard, options);
  // Sized for the largest digest OpenSSL can give; EVP_Digest sets `n` to the bytes really
  // written, and only those are turned into hex.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int n = 0;
  if (EVP_Digest(canonical.data(), canonical.size(), digest.data(), &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest.data(), n);
}

std::string dashboard_package_text(const Json& package) {
  json::DumpOptions options;
  options.indent = 2;
  options.ensure_ascii = false;
  return json::dumps(package, options);
}

Json build_dashboard_export_payload(const Json& dashboard, const Json& session_user_id, Json dependency_user_charts,
                                    const std::optional<std::string>& now_utc) {
  Json copy = dashboard;
  // The id belongs to the source system, so it leaves the dashboard and survives only as text in
  // the manifest.
  if (copy.is_object()) copy.erase("id");
  const Json* id = member_of(dashboard, "id");
  const Json* name = member_of(dashboard, "name");
  Json manifest = Json::object();
  manifest["format"] = kDashboardPackageFormat;
  manifest["schema_version"] = kDashboardPackageSchemaVersion;
  manifest["exported_at"] = now_utc ? *now_utc : py::isoformat(py::utcnow()) + "Z";
  manifest["exported_by_user_id"] = session_user_id;
  manifest["source_dashboard_id"] = id ? py::str(*id) : std::string();
  manifest["source_dashboard_name"] = name ? *name : Json("");
  // The digest is added after the dashboard copy is in place, so it covers the copy without its
  // id. It lies in the manifest and therefore covers neither the manifest nor the user charts.
  Json package = Json::object();
  package["manifest"] = std::move(manifest);
  package["dashboard"] = std::move(copy);
  package["dependencies"] = Json{{"user_charts", std::move(dependency_user_charts)}};
  package["manifest"]["dashboard_sha256"] = dashboard_sha256(package["dashboard"]);
  return package;
}

// Being a set, the result names a chart once however many widgets show it, in ascending order.
std::set<std::int64_t> extract_user_chart_ids_from_layout(const Json* layout) {
  std::set<std::int64_t> ids;
  if (!layout || !layout->is_array()) return ids;
  // References without the prefix or with an unreadable id are passed over silently.
  auto take = [&ids](const std::string& ref) {
    if (std::optional<std::int64_t> id = user_ref_id(ref)) ids.insert(*id);
  };
  for (const Json& widget : *layout) {
    if (!widget.is_object()) continue;
    const std::string type = widget_type(widget);
    if (type == "Chart") {
      take(chart_ref_text(widget));
    } else if (type == "Slideshow") {
      if (std::optional<Json> list = slideshow_list(widget))
        for (const Json& element : *list) take(py::str(element));
    }
  }
  return ids;
}

void remap_user_chart_ids_in_layout(Json* layout, const Json& id_map) {
  if (!layout || !layout->is_array()) return;
  // Looks up the whole reference text, prefix included, and returns a pointer into `id_map`, so
  // nothing is copied until a widget is rewritten. A target that is not a text counts as no
  // mapping.
  auto mapped = [&id_map](const std::string& ref) -> const Json* {
    const Json* to = id_map.is_object() ? member_of(id_map, ref.c_str()) : nullptr;
    return to && to->is_string() ? to : nullptr;
  };
  for (Json& widget : *layout) {
    if (!widget.is_object()) continue;  // passed through unchanged
    const std::string type = widget_type(widget);
    if (type == "Chart") {
      if (const Json* to = mapped(chart_ref_text(widget))) widget["data-chart-id"] = *to;
    } else if (type == "Slideshow") {
      // Starts empty and is written back even when the list could not be read. Elements come back
      // as texts: with "user_3" mapped to "user_41", the list ["user_3", 5] becomes ["user_41",
      // "5"].
      Json refs = Json::array();
      if (std::optional<Json> list = slideshow_list(widget))
        for (const Json& element : *list) {
          const std::string ref = py::str(element);
          const Json* to = mapped(ref);
          refs.push_back(to ? *to : Json(ref));
        }
      json::DumpOptions options;
      options.ensure_ascii = false;
      widget["data-slideshow-charts"] = json::dumps(refs, options);
    }
  }
}

std::string dashboard_package_file_name(const Json& dashboard) {
  const Json* name = member_of(dashboard, "name");
  // This default covers a missing or false name; the one passed below covers a name with nothing
  // left after cleaning.
  std::string text = name && py::truthy(*name) ? py::str(*name) : std::string("dashboard");
  return text::download_file_name(text, "dashboard") + kDashboardPackageExtension;
}

}  // namespace vx::dashboards
