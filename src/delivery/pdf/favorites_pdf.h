// The favourites report: every chart a user has starred, drawn afresh from the analytical store
// over its whole dataset, one chart per A4 landscape page under the company's header band
// ("Favorites Report", the logo) and footer (the footer text, "Page N"), after the user's
// introduction when there is one.
//
// Charts come in the order of the user's favourites, each once: "user_<id>" names one of the
// user's own charts, "system_<id>" (and the older bare "<id>") a system chart. Only the user's
// own user charts are candidates; which system charts the user may see is the services' decision
// (the request's services list only the allowed ones). A chart that cannot be drawn shows its
// error paragraph on its page and the report goes on.
//
// Titles and descriptions are escaped before they become paragraph markup; the introduction
// passes the HTML allow-list first. Chart pictures pass through BASE_DIR/static/temp/fav_<uuid>.png,
// removed when the call ends however it ends.
#pragma once

#include "delivery/pdf/dashboard_pdf.h"
#include "delivery/pdf/pdf_exports.h"
#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::delivery::pdf {

// The PDF bytes and no message, or no PDF and the translated "favorites.user_not_found",
// "favorites.no_favorites_title" or "favorites.no_valid_charts".
using FavoritesPdfResult = DashboardPdfResult;

// The report of the user whose `id` equals `user_id` (compared by text form). `deps` needs the
// stores (company profile, users, system and user charts, subjects), the table resolver, the
// chart builder, both renderers and the translator; a missing entry throws MissingPdfDependency.
// Store and renderer failures are thrown.
FavoritesPdfResult generate_favorites_pdf_file(const Json& user_id, const Json& intro_text = nullptr,
                                               const PdfExportDeps* deps = nullptr);

// The figure of one favourite chart from its metric spec over its whole dataset: (figure,
// nullopt) or (nullopt, "Invalid chart configuration", "Chart configuration missing
// metric_spec", "Subject not found", "ETL table not found", "Chart SQL render failed",
// "Chart render error: <error>").
std::pair<std::optional<Json>, std::optional<std::string>> _build_favorite_chart_figure_for_pdf(
    const Json& chart_config, const PdfExportDeps* deps);

// The favourites as chart references in stored order without repeats: {"user", id text} or
// {"system", id text} ("system_<id>" and a bare id are the same chart).
std::vector<std::pair<std::string, std::string>> favorite_chart_refs(const Json& favorites);

}  // namespace vx::delivery::pdf
