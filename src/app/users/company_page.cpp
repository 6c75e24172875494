// Company profile page (GET shows, POST stores the posted fields) and the logo upload into
// BASE_DIR/static/images.
#include "app/users/company_page.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "app/users/logo_type.h"
#include "app/users/profile_rules.h"
#include "platform/log/setup.h"
#include "platform/os/files.h"
#include "platform/py/whole_number.h"
#include "platform/web/context.h"

#include <filesystem>
#include <variant>

namespace vx::users {

using common::answer;
using common::field_or_null;
using common::tr;

namespace {

std::string text_field(const web::MultiDict& form, std::string_view key, std::string_view absent) {
  const std::string* value = form.find(key);
  return value ? *value : std::string(absent);
}

// The page shows the logo only when one was uploaded (no broken image to load).
bool has_company_logo() {
  std::error_code ec;
  return std::filesystem::is_regular_file(company_logo_path(), ec);
}

}  // namespace

web::Response company_profile(web::Request& request) {
  if (request.method != "POST")
    return web::html(web::render_template("company_profile.html", {{"profile", load_company_profile()},
                                                                    {"has_logo", has_company_logo()}}));

  // Checked before anything is written: a body that is not a form, a bad number or an oversized
  // text leaves the file as it was and says what is wrong.
  auto refuse = [](const std::string& message) {
    web::flash(message, "danger");
    return web::redirect("/company_profile");
  };
  if (!common::posted_as_form(request)) return refuse(common::tr("limits.body_not_form"));
  const auto& form = request.form();
  auto min_length = policy_number("password_min_length", form.find("password_min_length"), 6, kMinLengthRange);
  if (auto* message = std::get_if<std::string>(&min_length)) return refuse(*message);
  auto period = policy_number("password_change_period", form.find("password_change_period"), 90, kChangePeriodRange);
  if (auto* message = std::get_if<std::string>(&period)) return refuse(*message);
  Json policy = {{"min_length", std::get<std::int64_t>(min_length)}, {"change_period_days", std::get<std::int64_t>(period)}};
  Json theme = {{"primary_color", text_field(form, "primary_color", "#2c3e50")},
                {"footer_text", text_field(form, "footer_text", "")},
                {"font_family", text_field(form, "font_family", "DejaVuSans")}};
  if (auto too_long = overlong_text({{"name", form.get("name")},
                                     {"address", form.get("address")},
                                     {"email", form.get("email")},
                                     {"phone", form.get("phone")},
                                     {"primary_color", theme["primary_color"].get_ref<const std::string&>()},
                                     {"footer_text", theme["footer_text"].get_ref<const std::string&>()},
                                     {"font_family", theme["font_family"].get_ref<const std::string&>()}}))
    return refuse(*too_long);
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

  // The type is what the bytes say, whatever the name or the declared type claim.
  if (!image_type_of(logo->read(kImageSniffBytes)))
    return answer(false, "Unsupported file type: the logo must be a PNG, JPEG, GIF, WebP or SVG image", 400);

  const std::filesystem::path target = company_logo_path();
  std::filesystem::create_directories(target.parent_path());
  try {
    os::atomic_write_file(target, logo->read());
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
