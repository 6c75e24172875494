// The ERP apps routes.
#include "admin/erp_apps/routes.h"

#include "admin/erp_apps/connections.h"
#include "admin/erp_apps/keys.h"
#include "admin/erp_apps/package_build.h"
#include "admin/erp_apps/package_install.h"
#include "admin/erp_apps/registry.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "platform/json/members.h"
#include "platform/log/logger.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/files.h"
#include "platform/web/http_error.h"
#include "platform/web/response.h"

#include <filesystem>

namespace vx::erp_apps {
namespace {

// Serves the page and the JSON and form endpoints for exporting, inspecting, importing and
// upgrading subject packages. erp_apps_bp binds each handler to its path and wraps it in the admin
// guard, so a handler runs only once the guard has let the request in. Handlers first check the
// request's shape, then call the package services, mostly inside refusals_answered, which turns a
// thrown refusal or failed write into an error answer. Package text is parsed by
// parse_package_text whether it arrives as a form field or as an uploaded file, and the handlers
// keep no state between requests.
web::Response error(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }
// The route's own refusals in the reader's language; the services' refusals keep their codes,
// which the page reads.
web::Response unauthorized() { return error(common::tr("common.api_admin_only"), 401); }

// The guard of every route of the group: a signed-in session (re-checked against the user store
// on every request) whose role is "admin"; anyone else gets 401 before the request is read.
users::Access _admin_only() { return users::admin_api(unauthorized, unauthorized); }

// Refusals of the services answer 400 with their code; a failed write 500 with the saved-failed
// text (every file as it was).
template <class F>
web::Response refusals_answered(F f) {
  // Only these two exception types become answers here. Others, such as the HttpError thrown by
  // body_object, pass through to the caller.
  try {
    return f();
  } catch (const PackageRefused& refused) {
    return error(refused.what(), 400);
  } catch (const StoreWriteFailed& failed) {
    log::root_logger().warning(std::string("[ERP Apps] package not installed: ") + failed.what());
    return error(common::tr("common.save_failed"), 500);
  }
}

// The JSON body: an empty value counts as an empty object; any other value that is not an
// object is refused.
Json body_object(const web::Request& request) {
  const Json& body = request.get_json();
  if (is_empty(body)) return Json::object();
  if (!body.is_object()) throw web::HttpError(error(common::tr("limits.body_not_object"), 400));
  return body;
}

// A member that is missing or of another type becomes an empty object, so the services always
// receive an object and report an absent package in their own way.
Json object_member(const Json& body, const char* key) {
  const Json* value = json::member(body, key);
  return value && value->is_object() ? *value : Json::object();
}

web::Response missing_subject() {
  return error(text::replace_all(common::tr("limits.field_required"), "{field}", "subject_id"), 400);
}

// The id is judged by its text form, so a value of blanks only, such as "  ", is missing just like
// null. The caller still passes the original value on, not the stripped text.
bool missing_subject_id(const Json& subject_id) { return py::strip(is_empty(subject_id) ? std::string() : text_form(subject_id)).empty(); }

Json parse_package_text(const std::string& text) {
  try {
    return json::loads(text);
  } catch (const std::exception&) {
    // Any parser failure becomes a refusal code, so this must be called inside refusals_answered
    // for the client to get the 400.
    throw PackageRefused("invalid_package_json");
  }
}

// The text of JSON bytes whose encoding their first bytes show (RFC 4627): UTF-8 (a byte-order
// mark skipped), UTF-16 or UTF-32 in either byte order, with or without a mark. nullopt for
// bytes that are not valid in the encoding found.
std::optional<std::string> json_text_of(std::string_view bytes) {
  // Positions past the end give 0x100, a value no byte can have, so a short text is not mistaken
  // for one with zero bytes. The single byte "{" matches none of the zero tests and stays UTF-8.
  auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
  std::size_t unit = 1, skip = 0;
  bool big = false;
  // Order matters: the UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF FE, so
  // the longer one is tested first. Without a mark, the zero bytes around the first ASCII
  // character decide, again with the wider unit first: 7B 00 00 00 is UTF-32 and 7B 00 22 00 is
  // UTF-16, both little-endian.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") skip = 3;
  else if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) unit = 4, skip = 4;
  else if (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) unit = 4, skip = 4, big = true;
  else if (bytes.substr(0, 2) == "\xFF\xFE") unit = 2, skip = 2;
  else if (bytes.substr(0, 2) == "\xFE\xFF") unit = 2, skip = 2, big = true;
  else if (at(0) == 0 && at(1) == 0 && at(2) == 0) unit = 4, big = true;
  else if (at(0) == 0) unit = 2, big = true;
  else if (at(1) == 0 && at(2) == 0 && at(3) == 0) unit = 4;
  else if (at(1) == 0) unit = 2;
  bytes.remove_prefix(std::min(skip, bytes.size()));
  if (unit == 1) return std::string(bytes);
  // A trailing partial unit is refused here, which lets read take a whole unit at every step
  // without running past the end.
  if (bytes.size() % unit) return std::nullopt;
  auto read = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      // Bytes are taken from the most significant down. For the UTF-16 little-endian pair 3D D8, k
      // = 0 picks index 1 and k = 1 picks index 0, giving 0xD83D.
      const std::uint32_t b = static_cast<unsigned char>(bytes[i + (big ? k : unit - 1 - k)]);
      v = (v << 8) | b;
    }
    return v;
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += unit) {
    std::uint32_t cp = read(i);
    if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a second unit after it. The size is a multiple of two, so passing
      // this test means that unit is complete.
      if (i + 2 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = read(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Joins the surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The extra step of i then keeps the low half from being read again as a
      // character of its own.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      // What remains is a lone low surrogate, any surrogate in UTF-32, or a value beyond Unicode's
      // last code point; none of them can be written as UTF-8.
      return std::nullopt;
    }
    py::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

// The uploaded package file "package_file": a name ending ".vexorant" (any case), its bytes read
// as json_text_of tells.
Json _parse_uploaded_package(const web::Request& request) {
  const web::FileStorage* file = request.files().find("package_file");
  if (!file || file->filename.empty()) throw PackageRefused("missing_package_file");
  const std::string name = py::lower(file->filename);
  // The suffix has nine characters, and the length test comes first so that the subtraction cannot
  // wrap below zero. "Demo.VEXORANT" is lowered, then compared from position 4.
  if (name.size() < 9 || name.compare(name.size() - 9, 9, ".vexorant") != 0) throw PackageRefused("invalid_package_extension");
  const std::optional<std::string> text = json_text_of(file->read());
  if (!text) throw PackageRefused("invalid_package_json");
  return parse_package_text(*text);
}

web::Response index(web::Request&) {
  const Json subjects_data = load_subjects_data();
  const Json* subjects = json::member(subjects_data, "subjects");
  Json context = Json::object();
  // The template gets a list in every case, even when the stored member is absent or is not an
  // array.
  context["subjects"] = subjects && subjects->is_array() ? *subjects : Json::array();
  context["registry"] = load_erp_apps_registry();
  context["available_connections"] = list_available_connections();
  context["export_profiles"] = get_export_profiles();
  context["package_store_url"] = get_package_store_url();
  return web::html(web::render_template("erp_apps.html", context));
}

web::Response api_registry(web::Request&) {
  Json registry = load_erp_apps_registry();
  return web::jsonify(Json{{"success", true}, {"registry", std::move(registry)}, {"available_connections", list_available_connections()}});
}

web::Response api_export_subject_package(web::Request& request) {
  const Json body = body_object(request);
  const Json subject_id = json::member_or_null(body, "subject_id");
  if (missing_subject_id(subject_id)) return missing_subject();
  return refusals_answered([&] {
    Json package = build_subject_package(subject_id, json::member_or_null(body, "app_info"));
    return web::jsonify(Json{{"success", true}, {"package", std::move(package)}});
  });
}

web::Response export_package_download(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  const Json subject_id = common::field_or_null(form, "subject_id");
  if (missing_subject_id(subject_id)) return missing_subject();
  Json app_info = Json::object();
  // Each of the five keys is set even when the form lacks the field, so the package build and the
  // saved profile work from the same set of details.
  for (const char* key : {"app_id", "name", "vendor", "erp_family", "version"}) app_info[key] = common::field_or_null(form, key);
  return refusals_answered([&] {
    const Json package = build_subject_package(subject_id, app_info);
    // Everything the answer needs is formed before the profile is written.
    const std::string file_name = subject_package_file_name(package);
    web::Response response(subject_package_text(package), 200, "application/json; charset=utf-8");
    response.headers.set("Content-Disposition", web::content_disposition("attachment", file_name));
    // A false result is raised as an exception so that refusals_answered gives the 500 answer; the
    // package is handed out only once its profile has been stored.
    if (!save_export_profile(subject_id, app_info)) throw StoreWriteFailed("erp_apps.json was not written");
    return response;
  });
}

web::Response api_preflight_package(web::Request& request) {
  const Json body = body_object(request);
  return web::jsonify(Json{{"success", true},
                           {"preflight", preflight_package(object_member(body, "package"), object_member(body, "connection_bindings"))}});
}

web::Response inspect_import(web::Request& request) {
  return refusals_answered([&] {
    const std::string* text = request.form().find("package_payload_json");
    // Pasted text takes precedence: the uploaded file is looked at only when the field is absent
    // or empty.
    const Json package = text && !text->empty() ? parse_package_text(*text) : _parse_uploaded_package(request);
    if (!package.is_object()) throw PackageRefused("invalid_package");
    const Json* manifest = json::member(package, "manifest");
    // A package without a manifest goes on to the preflight with a null app_id, while a manifest
    // that is present but not an object is refused at once.
    if (manifest && !manifest->is_object()) throw PackageRefused("invalid_package");
    const Json app_id = manifest ? json::member_or_null(*manifest, "app_id") : Json(nullptr);
    const Json registry = load_erp_apps_registry();
    Json existing = Json::array();
    const Json* installed = json::member(registry, "installed_apps");
    // Without an app_id nothing is compared, so records lacking one are not reported as earlier
    // installations. An app installed several times yields one entry for each matching record.
    if (!is_empty(app_id) && installed && installed->is_array())
      for (const Json& record : *installed)
        if (json::member(record, "app_id") && record["app_id"] == app_id) existing.push_back(record);
    Json preflight = preflight_package(package, Json::object());
    Json answer = Json::object();
    answer["success"] = true;
    answer["package"] = package;
    answer["preflight"] = std::move(preflight);
    answer["available_connections"] = list_available_connections();
    answer["existing_installations"] = std::move(existing);
    return web::jsonify(answer);
  });
}

web::Response api_import_package(web::Request& request) {
  const Json body = body_object(request);
  // The name is checked before the import starts, so a request refused here has not touched any
  // store.
  common::check_fields(body, {common::name_field("subject_name")});
  const users::CurrentUser user = users::current_user();
  return refusals_answered([&] {
    Json result = import_subject_package(object_member(body, "package"), object_member(body, "connection_bindings"),
                                         user.id.value_or(nullptr), json::member_or_null(body, "subject_name"));
    return web::jsonify(Json{{"success", true}, {"result", std::move(result)}});
  });
}

web::Response import_upload(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("subject_name")});
  const users::CurrentUser user = users::current_user();
  return refusals_answered([&] {
    const std::string* text = form.find("package_payload");
    if (!text || py::strip(*text).empty()) throw PackageRefused("missing_package_payload");
    const Json package = parse_package_text(*text);
    Json bindings = Json::object();
    for (const auto& [name, value] : form.items()) {
      // "binding__" is nine characters long, so a field "binding__main" gives the key "main".
      // Blank values are skipped, leaving that key out of the bindings altogether.
      if (name.rfind("binding__", 0) != 0 || py::strip(value).empty()) continue;
      const std::string key = name.substr(9);
      // When a field is repeated, the first value that is not blank is kept.
      if (!bindings.contains(key)) bindings[key] = value;
    }
    const std::string upgrade_id = py::strip(form.get("upgrade_instance_id"));
    // A non-blank upgrade_instance_id selects the upgrade of that installation, and the form's
    // subject_name is then not passed on. A missing or blank one means a new subject.
    Json result = !upgrade_id.empty()
                      ? upgrade_subject_package(upgrade_id, package, bindings, user.id.value_or(nullptr))
                      : import_subject_package(package, bindings, user.id.value_or(nullptr), common::field_or_null(form, "subject_name"));
    return web::jsonify(Json{{"success", true}, {"result", std::move(result)}});
  });
}

}  // namespace

web::RouteGroup erp_apps_bp() {
  const std::filesystem::path templates =
      std::filesystem::path(foundation::directories().RESOURCE_DIR) / "app" / "erp_apps" / "templates";
  web::RouteGroup bp("erp_apps", "/erp_apps", templates);
  const users::Access admin = _admin_only();
  // Registering through this helper is what puts the guard on a handler; a route added directly on
  // bp would not have it.
  auto add = [&](const char* rule, const char* method, const char* endpoint, web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(admin, std::move(handler)));
  };
  add("/", "GET", "index", index);
  add("/api/registry", "GET", "api_registry", api_registry);
  add("/api/export_subject_package", "POST", "api_export_subject_package", api_export_subject_package);
  add("/export", "POST", "export_package_download", export_package_download);
  add("/api/preflight_package", "POST", "api_preflight_package", api_preflight_package);
  add("/inspect_import", "POST", "inspect_import", inspect_import);
  add("/api/import_package", "POST", "api_import_package", api_import_package);
  add("/import_upload", "POST", "import_upload", import_upload);
  return bp;
}

}  // namespace vx::erp_apps
