// Dashboard pictures.
#include "dashboards/widgets/dashboard_images.h"

#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"
#include "platform/web/files.h"

#include <system_error>

namespace vx::dashboards {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

web::Response error(const std::string& text, int status) { return web::jsonify({{"error", text}}, status); }

std::string picture_url(const std::string& name) { return web::url_for("dashboard_assets", {{"filename", name}}); }

web::Response listing() {
  Json entries = Json::array();
  std::error_code ec;
  const fs::path folder = dashboard_images_folder();
  if (fs::is_directory(folder, ec))
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (is_image_name(name)) entries.push_back({{"name", name}, {"url", picture_url(name)}});
    }
  return web::jsonify(entries);
}

web::Response upload(const web::Request& request) {
  const web::FileStorage* file = request.files().find("file");
  if (!file) return error(common::tr("dashboard.image_no_file"), 400);
  if (file->filename.empty()) return error(common::tr("dashboard.image_no_selected_file"), 400);
  const std::string name = web::secure_filename(file->filename);
  if (name.empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  // Only pictures are kept: anything else served from this origin could run as a page.
  if (!is_image_name(name)) return error(common::tr("dashboard.image_unsupported_type"), 400);
  file->save(dashboard_images_folder() / name);
  return web::jsonify({{"success", true}, {"filename", name}, {"url", picture_url(name)}});
}

web::Response remove(const web::Request& request) {
  const Json& body = request.get_json();
  const Json filename = body.is_object() ? body.value("filename", Json()) : Json();
  if (!filename.is_string() || filename.get<std::string>().empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  const std::string name = web::secure_filename(filename.get<std::string>());
  if (name.empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  const fs::path path = dashboard_images_folder() / name;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return error(common::tr("dashboard.image_not_found"), 404);
  fs::remove(path);
  return web::jsonify({{"success", true}});
}

}  // namespace

fs::path dashboard_images_folder() { return fs::path(foundation::directories().BASE_DIR) / "dashboard_images"; }

bool is_image_name(std::string_view name) {
  const std::string lower = py::lower(name);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp"})
    if (lower.ends_with(ext)) return true;
  return false;
}

web::Response manage_dashboard_images(web::Request& request) {
  if (request.method == "POST") return upload(request);
  if (request.method == "DELETE") return remove(request);
  return listing();
}

web::Response dashboard_assets(web::Request& request) {
  const std::string name = request.view_args.value("filename", std::string());
  web::SendFileOptions options;
  const bool picture = is_image_name(name);
  if (!picture) {
    options.mimetype = "application/octet-stream";
    options.as_attachment = true;
  }
  web::Response answer = web::send_from_directory(dashboard_images_folder(), name, options);
  answer.headers.set("X-Content-Type-Options", "nosniff");
  if (py::lower(name).ends_with(".svg")) answer.headers.set("Content-Security-Policy", "sandbox");
  return answer;
}

}  // namespace vx::dashboards
