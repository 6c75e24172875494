// The dashboard report on demand: /export_dashboard_pdf/<dashboard_id> (GET, POST) answers the
// PDF as a download, /send_dashboard_email/<dashboard_id> (POST) mails it under an HTML cover
// letter in the company's report theme. Both store the posted introduction on the dashboard
// and refuse a dashboard the user may not see exactly like an unknown one. Both take the optional
// form field `view_state`, the screen's filters and drill levels, which the PDF then shows.
#pragma once

#include "app/users/route_guard.h"
#include "delivery/pdf/dashboard_pdf.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <string>

namespace vx::delivery::reports {

web::Response export_dashboard_pdf(web::Request& request);
web::Response send_dashboard_email(web::Request& request);

// The cover letter: the dashboard's name (HTML-escaped) in a band of `primary_color`, the
// introduction (user HTML through the allow-list), the attachment line and the footer text.
std::string dashboard_report_email_html(const json::Json& dashboard_name, const std::string& intro_html,
                                        const std::string& primary_color, const std::string& footer_text);

// The report's file name: the dashboard's name folded to a safe ASCII file name, then ".pdf";
// when nothing of the name is left, "dashboard_<id>.pdf" with CR, LF, NUL, '"' and '\' of the id
// as "_".
std::string dashboard_pdf_file_name(const std::string& dashboard_id, const std::string& dashboard_name = {});

// The `view_state` field: a JSON object {"current_filters": {column: value}, "drill": {widget id:
// {"drill_filters": [{"col", "op", "val"}, ...], "next_col", "next_op"}}, "widget_filters": {widget
// id: {column: value}}, "forecast": [widget id, ...]}, the filters, drill steps and chart-click
// filters in the form the chart data endpoint reads them, and the chart widgets drawn with their
// forecast. Absent, null or empty: the empty view.
// Anything else that is not of that shape is refused with 400 ("dashboard.report_view_invalid").
pdf::ReportView read_report_view(const json::Json& field);

// Hands both handlers with their guards to the main URL map.
void register_dashboard_report_routes(const users::ProvideHandler& provide);

}  // namespace vx::delivery::reports
