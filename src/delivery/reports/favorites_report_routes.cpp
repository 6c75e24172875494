/*
 * Turns a posted form into the favourites PDF and either answers it as a download or mails it.
 * Both handlers save the introduction through store_intro_text, then build the PDF through
 * favorites_pdf, and part ways only on how the result or its absence is told: the page flashes and
 * redirects, the mail route answers with a status. Registration wraps each handler in a sign-in
 * guard, then the field check, then the heavy slot, so a request passes them in that order before
 * anything is drawn.
 */
#include "delivery/reports/favorites_report_routes.h"

#include "app/common/date_text.h"
#include "app/common/request_helpers.h"
#include "app/foundation/config_store.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "app/users/user_store.h"
#include "delivery/pdf/favorites_pdf.h"
#include "delivery/pdf/pdf_exports.h"
#include "delivery/reports/report_deps.h"
#include "delivery/smtp_config.h"
#include "platform/json/members.h"
#include "platform/mail/message.h"
#include "platform/markdown/sanitize.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/url.h"

namespace vx::delivery::reports {

using json::member_or_null;

namespace {

constexpr const char* kFileName = "favorites_report.pdf";

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(v); }

// The introduction on the session user's record (by user code); a failure changes nothing and
// is not reported.
void store_intro_text(const Json& intro_text) {
  try {
    const users::CurrentUser user = users::current_user();
    // Without a non-empty text code there is no key to find the record by, so nothing is stored
    // and the report still goes on.
    if (!user.code || !user.code->is_string() || user.code->get<std::string>().empty()) return;
    const std::string code = user.code->get<std::string>();
    users::update_users([&](Json& all) {
      // Only a record that already exists as an object is changed, so an unknown code never adds a
      // user. A null introduction is written too and replaces the earlier one.
      if (all.is_object() && all.contains(code) && all[code].is_object()) all[code]["favorites_intro_text"] = intro_text;
    });
  } catch (const std::exception&) {
  }
}

pdf::FavoritesPdfResult favorites_pdf(const Json& intro_text) {
  // The services are held here for the whole call because the generator gets only a pointer to
  // them. No language is passed, so the session's applies.
  const pdf::PdfExportDeps deps = _get_pdf_export_deps();
  return pdf::generate_favorites_pdf_file(users::current_user().id.value_or(nullptr), intro_text, &deps);
}

}  // namespace

std::string favorites_report_email_html(const std::string& intro_html, const std::string& primary_color,
                                        const std::string& footer_text) {
  // The colour goes into the style attributes unescaped, so the result of report_primary_color is
  // used in both bands, not the argument itself.
  const std::string color = pdf::report_primary_color(primary_color);
  std::string html = "<html><body style=\"font-family: Arial, sans-serif; line-height: 1.6; color: #333; "
                     "max-width: 600px; margin: 0 auto;\">";
  html += "<div style=\"background-color: " + color +
          "; color: white; padding: 20px; text-align: center; border-radius: 5px 5px 0 0;\">";
  html += "<h2 style=\"margin:0;\">" + templates::escape_html(common::tr("dashboard.favorites_report")) + "</h2>";
  html += "<p style=\"margin:5px 0 0 0; font-size: 12px; opacity: 0.8;\">" +
          templates::escape_html(text::fill_placeholders(common::tr("dashboard.report_mail_generated_on"),
                                                         {{"date", common::date_time_text(py::now_local(), common::tr)}})) +
          "</p></div>";
  html += "<div style=\"padding: 20px; border: 1px solid #ddd; border-top: none; border-bottom: none; "
          "background-color: #fff;\">";
  // The introduction keeps its markup, so it passes the sanitizer where the other texts are
  // escaped. An empty one leaves out the block and its margin.
  if (!intro_html.empty())
    html += "<div style='margin-bottom: 20px; font-size: 14px;'>" + markdown::sanitize_html(intro_html) + "</div>";
  html += "<p style=\"color: #555;\">" + templates::escape_html(common::tr("favorites.report_mail_attached")) + "</p></div>";
  html += "<div style=\"border-top: 3px solid " + color +
          "; padding: 15px; background-color: #f9f9f9; text-align: center; font-size: 11px; color: #666; "
          "border-radius: 0 0 5px 5px;\">" +
          templates::escape_html(footer_text.empty() ? common::tr("dashboard.report_mail_footer") : footer_text) +
          "</div></body></html>";
  return html;
}

web::Response export_favorites_pdf(web::Request& request) {
  const Json intro_text = common::field_or_null(common::posted_form(request), "intro_text");
  // Stored before the PDF is made, so the user's text is kept even when the report then fails.
  store_intro_text(intro_text);
  const pdf::FavoritesPdfResult result = favorites_pdf(intro_text);
  if (!result.pdf) {
    web::flash(result.error.value_or(common::tr("favorites.report_no_charts")), "danger");
    return common::redirect_to("favorites_page");
  }
  web::Response response(*result.pdf, 200, "application/pdf");
  response.headers.set("Content-Disposition", std::string("attachment; filename=") + kFileName);
  return response;
}

web::Response send_favorites_email(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  // One or several addresses; one with a line break is treated as absent.
  const std::vector<std::string> recipients = report_recipients("email", common::field_or_null(form, "email"));
  // Answered before the introduction is stored or the PDF drawn, so a request without a usable
  // address leaves the user's record as it was.
  if (recipients.empty()) return common::answer(false, common::tr("dashboard.report_mail_email_required"), 400);
  const Json intro_text = common::field_or_null(form, "intro_text");
  store_intro_text(intro_text);
  const pdf::FavoritesPdfResult result = favorites_pdf(intro_text);
  if (!result.pdf) return common::answer(false, result.error.value_or(common::tr("favorites.report_no_charts")), 500);
  try {
    const Json raw = foundation::load_config_json(kSmtpConfigFile, Json::object());
    // The server name is looked up in the raw file first, so a missing setup gets its own message
    // instead of a general sending error.
    if (!py::truthy(member_or_null(raw, "smtp_server"))) return common::answer(false, common::tr("favorites.report_smtp_missing"), 500);
    const Json config = load_smtp_config();  // the same file, its password decrypted
    const Json profile = users::load_company_profile();
    const Json& theme_raw = member_or_null(profile, "report_theme");
    // A theme that is not an object becomes an empty one, so the lookups below find null.
    const Json theme = theme_raw.is_object() ? theme_raw : Json::object();
    const Json& footer = member_or_null(theme, "footer_text");
    mail::Message message;
    message.from = text_of(member_or_null(config, "from_email"));
    message.to = recipients;
    message.subject = common::tr("dashboard.favorites_report");
    // Only a text introduction enters the letter; any other value becomes empty there, though the
    // PDF got it unchanged. A falsy footer is passed as empty, which selects the translated
    // default.
    message.html = favorites_report_email_html(intro_text.is_string() ? intro_text.get<std::string>() : std::string(),
                                               text_of(member_or_null(theme, "primary_color")),
                                               py::truthy(footer) ? text_of(footer) : std::string());
    message.attachments.push_back({kFileName, "application/octet-stream", *result.pdf});
    send_with_config(config, std::move(message), SmtpDefaults{.port = std::nullopt, .sender_fallback = false});
  } catch (const std::exception& e) {
    return common::answer(false, text::fill_placeholders(common::tr("dashboard.report_email_error"), {{"error", e.what()}}),
                          500);
  }
  return common::answer(true, common::tr("dashboard.report_email_sent"));
}

void register_favorites_report_routes(const users::ProvideHandler& provide) {
  // The parsed recipients are dropped here, since only a refusal matters; the handler parses them
  // again. A text with a line break gives an empty list, passes this check and gets the handler's
  // 400.
  const auto check_report_fields = [](const web::Request& request) {
    const web::MultiDict& form = common::posted_form(request);
    check_report_text("intro_text", common::field_or_null(form, "intro_text"));
    report_recipients("email", common::field_or_null(form, "email"));
  };
  provide("export_favorites_pdf", users::signed_in_page(),
          texts_checked_first(check_report_fields, users::within_heavy_slot(export_favorites_pdf)));
  provide("send_favorites_email", users::signed_in_api(users::json_refusal_key("common.api_sign_in_required", 401)),
          texts_checked_first(check_report_fields, users::within_heavy_slot(send_favorites_email)));
}

}  // namespace vx::delivery::reports
