// Company profile page (GET shows, POST stores the posted fields) and the logo upload into
// BASE_DIR/static/images.
#include "app/users/company_page.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "platform/log/setup.h"
#include "platform/os/files.h"
#include "platform/py/whole_number.h"
#include "platform/web/context.h"

#include <filesystem>

namespace vx::users {

using common::answer;
using common::field_or_null;
using common::tr;

namespace {

std::int64_t number_field(const web::MultiDict& form, std::string_view key, std::int64_t absent) {
  const std::string* value = form.find(key);
  return value ? py::int_of(Json(*value)) : absent;
}

std::string text_field(const web::MultiDict& form, std::string_view key, std::string_view absent) {
  const std::string* value = form.find(key);
  return value ? *value : std::string(absent);
}

}  // namespace

web::Response company_profile(web::Request& request) {
  if (request.method != "POST")
    return web::html(web::render_template("company_profile.html", {{"profile", load_company_profile()}}));

  const auto& form = request.form();
  // Converted before anything is written: a bad number leaves the file as it was.
  Json policy = {{"min_length", number_field(form, "password_min_length", 6)},
                 {"change_period_days", number_field(form, "password_change_period", 90)}};
  Json theme = {{"primary_color", text_field(form, "primary_color", "#2c3e50")},
                {"footer_text", text_field(form, "footer_text", "")},
                {"font_family", text_field(form, "font_family", "DejaVuSans")}};
  bool saved = update_company_profile([&](Json& profile) {
    for (const char* key : {"name", "address", "email", "phone"}) profile[key] = field_or_null(form, key);
    profile["password_policy"] = policy;
    profile["report_theme"] = theme;
  });
  if (saved)
    web::flash(tr("company_profile.save_success"), "success");
  else
    web::flash(tr("common.save_failed"), "danger");
  return web::redirect("/company_profile");
}

web::Response upload_logo(web::Request& request) {
  const web::FileStorage* logo = request.files().find("logo");
  if (!logo) return answer(false, "No file part", 400);
  if (logo->filename.empty()) return answer(false, "No selected file", 400);

  const std::filesystem::path target = company_logo_path();
  std::filesystem::create_directories(target.parent_path());
  try {
    os::atomic_write_file(target, logo->data);
  } catch (const std::exception& e) {
    // An error record of the application log, as standard error gives once it is captured.
    vx::log::print_error(std::string("Logo upload failed: ") + e.what());
    return answer(false, e.what(), 500);
  }
  Json body = {{"success", true},
               {"message", "Logo uploaded"},
               {"url", web::url_for("static", {{"filename", "images/company_logo.png"}})}};
  return web::jsonify(body);
}

}  // namespace vx::users
