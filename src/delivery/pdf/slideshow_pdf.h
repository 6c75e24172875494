// The analysis report: what a user sees in a slideshow or on the favourites page, as one A4
// landscape PDF. A cover block (the display name with "Analysis Report" and the report date),
// then one section per group: its heading, its statistics grid and its charts as pictures, a
// page break between groups. Everything comes from the browser: the charts as Plotly figure JSON,
// drawn here as pictures; nothing is read from the stores.
//
// Texts (display name, group names, chart titles) are escaped before they become paragraph
// markup, so they print as typed. Figures lose every `layout.images` source that is not a data:
// URI before they are drawn (the renderer fetches nothing). Chart pictures pass through
// temporary files /tmp/chart_<uuid>.png of the call, removed when the call ends however it ends.
#pragma once

#include "delivery/pdf/pdf_exports.h"
#include "platform/json/json.h"

#include <string>

namespace vx::delivery::pdf {

// The report's PDF bytes.
//
// This signature is stable; the analysis report routes and the AI playground's session export
// rely on it:
//   - `grouped_data`: a list of groups {"name" (required), "stats": [{"title", "value"}],
//     "charts": [{"id", "title" (required), "json": figure object or its JSON text}]};
//   - `display_name`: shown in front of the report title;
//   - `deps`: translator (`t`, English defaults without it), `figure_to_png` and `render_pdf`.
// A chart that cannot be drawn (no title, figure JSON that does not decode, a failing export) is
// left out with the log line "[WARNING] Chart export hatası (ID: <id>): <error>". Everything else
// is thrown: `grouped_data` not a list, a group that is not an object or has no `name`, a
// statistics entry that is not an object (py::TypeError), a missing renderer
// (MissingPdfDependency), a failing print.
std::string create_slideshow_pdf(const Json& grouped_data, const Json& display_name,
                                 const PdfExportDeps* deps = nullptr);

}  // namespace vx::delivery::pdf
