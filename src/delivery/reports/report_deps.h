// The server's services for the PDF reports, and the dashboard report as the server makes it.
//
// _get_pdf_export_deps builds a new PdfExportDeps on every call from the live stores (loaders,
// not copies, so a report sees the stores as they are while it is made), the store chart
// builder, the analytical store and the managed Chromium. Inside a request the services answer
// only for what the signed-in user may see: charts of allowed subjects and the user's own user
// charts, datasets of allowed subjects; a refused item reads like an unknown one, so its widget
// shows its "not found" text. Outside a request (scheduled jobs) they are unrestricted.
#pragma once

#include "delivery/pdf/dashboard_pdf.h"
#include "delivery/pdf/pdf_exports.h"
#include "platform/browser/browser.h"
#include "platform/json/json.h"
#include "platform/web/handlers.h"

#include <optional>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::delivery::reports {

using vx::json::Json;

// The services. `lang`: the report's language code; nullopt takes the request's session
// language, and Turkish ("tr") outside a request.
pdf::PdfExportDeps _get_pdf_export_deps(std::optional<std::string> lang = std::nullopt);

// The dashboard report with a fresh _get_pdf_export_deps(lang) (see pdf::generate_dashboard_pdf_file),
// showing `view` (the screen's filters and drill levels; empty: the dashboard as stored).
pdf::DashboardPdfResult generate_dashboard_pdf_file(const Json& dashboard_id, const Json& intro_text = nullptr,
                                                    bool intro_merge_with_next = false,
                                                    std::optional<std::string> lang = std::nullopt,
                                                    const pdf::ReportView& view = {});

// The chart record a chart reference names: "system_<id>" among the system charts, "user_<id>"
// among the user charts of all users, any other text taken whole as a system chart id; ids
// compared as integers when both read as one, else as text. Inside a request only a chart the
// user may see is given. null when none.
Json _resolve_chart_config_for_dashboard(const Json& chart_ref);

// The server's Chromium for reports (plotly.js and the map shapes from the resources), a pool of
// report_renderers() children serving the users' jobs in turn.
browser::Browser& report_browser();

// The most characters a text field of a report request may hold (names, titles, introductions):
// a longer one is refused with 400 naming the field, before anything is drawn.
constexpr std::size_t kReportTextLimit = 10'000;
// Refuses `value` (a text; any other value by its text form; null passes) past kReportTextLimit.
void check_report_text(std::string_view field, const Json& value);

// The most characters one recipient address may hold (the longest forward path mail carries).
constexpr std::size_t kAddressLimit = 254;
// The addresses of a report request's recipient field `field`: a text of addresses separated by
// commas or semicolons, or a list of such texts. None (the route answers its own "required"
// text) when the field is absent or empty, or a text holds CR, LF or NUL. Refused with 400 naming
// the field: a field past kReportTextLimit characters, a list holding anything but texts, an
// address past kAddressLimit characters.
std::vector<std::string> report_recipients(std::string_view field, const Json& value);

// `handler` behind `check`, which refuses a request's overlong texts before the handler (and the
// heavy slot it waits for) runs: such a request never queues for the renderers.
web::Handler texts_checked_first(std::function<void(const web::Request&)> check, web::Handler handler);

// How many Chromium children render reports: VEXORANT_RENDERERS (1 to 16), else 2.
int report_renderers();

}  // namespace vx::delivery::reports
