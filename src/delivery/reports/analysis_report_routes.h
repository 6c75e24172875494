// The analysis report on demand: the slideshow and favourites views post what they show
// (groups of statistics and chart figures) and get the report as a one-time download or as a
// mail, after an optional preview of the mail's body.
//
//   /export_pdf_slideshow, /export_pdf_favorites (POST)  -> {"success", "download_url"}
//   /download_pdf/<filename> (GET)                       -> the report, once; then it is gone
//   /preview_email_slideshow, /preview_email_favorites   -> {"success", "preview_html"}
//   /send_email_slideshow, /send_email_favorites         -> {"success", "message"}
//   /export_pdf (GET)                                    -> to the dashboard page
//
// Report files live in the shared folder /tmp (the setting VEXORANT_REPORT_DIR names another) as "<prefix>%Y%m%d_%H%M%S.pdf", created exclusively
// (mode 0600, no link followed); a name already taken moves the stamp on by a second. Any
// signed-in user may download any report by its name; a report never fetched stays.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <filesystem>
#include <string>

namespace vx::delivery::reports {

// The mail body of an analysis report: a title band with `display_name`, "Tarih:" and the day
// (dd.mm.yyyy), per group its name, its statistics as tiles and its charts' titles; every value
// HTML-escaped. Throws for a group without `name`, a statistic without `title` or `value`, a chart
// without `title`, `charts` present but not a list, and entries that are not objects.
std::string create_email_html(const json::Json& grouped_data, const json::Json& display_name);

// Whether `name` is one the export routes make: "slideshow_report_" or "favorites_report_",
// eight digits, "_", six digits, ".pdf".
bool is_report_file_name(const std::string& name);

// The folder of the report files: the setting VEXORANT_REPORT_DIR, else "/tmp".
std::filesystem::path analysis_report_dir();

web::Response export_pdf_slideshow(web::Request& request);
web::Response export_pdf_favorites(web::Request& request);
web::Response download_pdf(web::Request& request);
web::Response export_pdf(web::Request& request);
web::Response preview_email_slideshow(web::Request& request);
web::Response preview_email_favorites(web::Request& request);
web::Response send_email_slideshow(web::Request& request);
web::Response send_email_favorites(web::Request& request);

// Hands the handlers with their guards to the main URL map.
void register_analysis_report_routes(const users::ProvideHandler& provide);

}  // namespace vx::delivery::reports
