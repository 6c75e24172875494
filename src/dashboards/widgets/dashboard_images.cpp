// Dashboard pictures.
#include "dashboards/widgets/dashboard_images.h"

#include "app/common/request_helpers.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/users/current_user.h"
#include "platform/os/named_mutex.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"
#include "platform/web/files.h"

#include <memory>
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

bool is_picture_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool is_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string id_text(const Json& id) { return id.is_string() ? id.get<std::string>() : py::str(id); }

// The uploaders by picture name, held under the file's lock for one change, so that the check of
// a name and the write of its picture are one step for every upload and deletion.
class HeldUploaders {
 public:
  // None when the file holds something other than an object: it is never replaced.
  Json* uploaders() {
    if (!document_.is_object()) return nullptr;
    Json& uploaders = document_["uploaders"];
    if (!uploaders.is_object()) uploaders = Json::object();
    return &uploaders;
  }
  bool save() const { return foundation::save_config_json_held(kDashboardImagesFile, document_); }

 private:
  std::unique_ptr<os::FileLock> turn_ = foundation::config_file_lock(foundation::get_config_path(kDashboardImagesFile));
  Json document_ = foundation::load_config_json_held(kDashboardImagesFile, Json::object());
};

// Whether the signed-in user may replace or delete the picture `name`: an administrator every
// one; anyone else one they uploaded (a picture stored before uploaders were kept has none).
bool may_change_picture(const Json& uploaders, const std::string& name) {
  const users::CurrentUser user = users::current_user();
  if (user.is_admin()) return true;
  const auto uploader = uploaders.find(name);
  return uploader != uploaders.end() && user.id && id_text(*uploader) == id_text(*user.id);
}

// `name` with "-2", "-3", ... before its extension: the first that names no file and no
// uploader.
std::string free_name(const std::string& name, const Json& uploaders, const fs::path& folder) {
  const std::size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (std::size_t n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + ext;
    if (!uploaders.contains(candidate) && !is_taken(folder / candidate)) return candidate;
  }
}

web::Response upload(const web::Request& request) {
  const web::FileStorage* file = request.files().find("file");
  if (!file) return error(common::tr("dashboard.image_no_file"), 400);
  if (file->filename.empty()) return error(common::tr("dashboard.image_no_selected_file"), 400);
  std::string name = web::secure_filename(file->filename);
  if (name.empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  // Only pictures are kept: anything else served from this origin could run as a page.
  if (!is_image_name(name)) return error(common::tr("dashboard.image_unsupported_type"), 400);
  const fs::path folder = dashboard_images_folder();
  HeldUploaders held;
  Json* uploaders = held.uploaders();
  if (!uploaders) return error(common::tr("common.save_failed"), 500);
  // Another person's picture keeps its bytes: the upload takes a name of its own.
  if (is_taken(folder / name) && !may_change_picture(*uploaders, name)) name = free_name(name, *uploaders, folder);
  (*uploaders)[name] = users::current_user().id.value_or(nullptr);
  // The uploader is kept before the bytes, so that no picture is ever stored without one.
  if (!held.save()) return error(common::tr("common.save_failed"), 500);
  file->save(folder / name);
  return web::jsonify({{"success", true}, {"filename", name}, {"url", picture_url(name)}});
}

web::Response remove(const web::Request& request) {
  const Json& body = request.get_json();
  const Json filename = body.is_object() ? body.value("filename", Json()) : Json();
  if (!filename.is_string() || filename.get<std::string>().empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  const std::string name = web::secure_filename(filename.get<std::string>());
  if (name.empty()) return error(common::tr("dashboard.image_filename_required"), 400);
  const fs::path path = dashboard_images_folder() / name;
  HeldUploaders held;
  Json* uploaders = held.uploaders();
  if (!is_picture_file(path)) return error(common::tr("dashboard.image_not_found"), 404);
  if (!uploaders || !may_change_picture(*uploaders, name)) return error(common::tr("dashboard.image_not_yours"), 403);
  fs::remove(path);
  // A record left by a failed write names no file: the name's next upload takes it over.
  uploaders->erase(name);
  held.save();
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
