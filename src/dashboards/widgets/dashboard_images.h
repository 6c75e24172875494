// Pictures for dashboards: files of one folder under the base directory, listed, uploaded and
// deleted by signed-in users and served to browsers by name. Each picture's uploader is kept in
// kDashboardImagesFile; only the uploader or an administrator replaces or deletes a picture.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <filesystem>
#include <string_view>

namespace vx::dashboards {

// The configuration file of the pictures' uploaders: {"uploaders": {<file name>: <user id>}}.
inline constexpr const char* kDashboardImagesFile = "dashboard_images.json";

// BASE_DIR/dashboard_images.
std::filesystem::path dashboard_images_folder();

// Whether the name, lower-cased, ends in .png, .jpg, .jpeg, .gif, .svg or .webp.
bool is_image_name(std::string_view name);

// GET: the listing [{"name", "url"}]; POST: the upload of the form file "file" (pictures only),
// stored under a new name ("logo-2.png", given in the answer) when the name is another person's
// picture; DELETE: {"filename"} removed, for its uploader or an administrator (403 otherwise).
web::Response manage_dashboard_images(web::Request& request);

// The file by name, never sniffed: its extension's type, an SVG in a sandbox, anything that is
// no picture as a download.
web::Response dashboard_assets(web::Request& request);

}  // namespace vx::dashboards
