// The layout sanitiser: every layout the dashboard API stores or serves passes here first. Each
// widget gets a type, an id unique within the layout and a whole-number grid position and size;
// Chart and Slideshow widgets are checked against the chart catalog (and dropped when they name
// no chart of it) and take their dataset from it (a Chart keeps only the drill levels it was
// given; the chart's recommended hierarchy is not filled in); Filter
// widgets get a clean field list; interaction modes are normalised; a picture address that may
// not stand is emptied (picture_address_allowed). Every other attribute stays.
// Types are matched in any letter case and stored in their usual spelling ("chart" is a Chart
// widget). A widget of any other type that names a chart is dropped unless the catalog holds
// it; with a dataset check, a widget (or slide) whose dataset fails the check is dropped too.
//
// Attributes written as JSON text (lists and objects inside a widget) use ", " and ": " and keep
// characters outside ASCII as they are.
#pragma once

#include "platform/json/json.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

inline constexpr std::array<std::string_view, 3> VALID_INTERACTION_MODES{"none", "highlight", "filter"};

// `value` (or `fallback` when it is empty) as trimmed lower-case text when that is one of the
// modes; otherwise `fallback` as passed (nullopt included). An empty value with no fallback
// gives "none".
std::optional<std::string> _normalize_mode(const Json* value, const std::optional<std::string>& fallback = "highlight");

// A new list of cleaned deep copies of the layout's widgets, in their order; a layout that is
// not a list counts as empty, entries that are not objects are left out. `chart_catalog` is the
// object of _build_chart_catalog.
// Whether the dataset with this id (text form) may stand on the dashboard being saved.
using DatasetCheck = std::function<bool(const std::string& etl_id)>;

Json _sanitize_layout(const Json& layout, const Json& chart_catalog, const DatasetCheck& readable_dataset = {});
Json _sanitize_layout(const Json* layout, const Json& chart_catalog, const DatasetCheck& readable_dataset = {});

// The addresses the server is reached by (host[:port], as a Host header gives them): inside a
// request, its Host and X-Forwarded-Host and the host of VEXORANT_BASE_URL; none outside one.
std::vector<std::string> own_server_addresses();

// Why a picture address may not stand: none when it may; it is no outside address nor one of the
// server's own pictures; it names the server itself.
enum class PictureRefusal { none, not_outside, names_this_server };

// Whether a widget's picture address (`data-image-url`) may stand: empty, an outside address
// beginning with http:// or https://, or one of the server's own pictures under
// "/dashboard_assets/" whose path stays in that folder as a browser reads it. Anything else (a
// route of the server such as "/logout", "javascript:", "data:", "//host") would make every
// viewer's browser fetch it. An absolute address naming the server itself is no outside one:
// `localhost` (and its subdomains), a loopback or unspecified address in any form a browser
// reads (127.0.0.0/8, 0.0.0.0/8, "127.1", "2130706433", "0x7f.1", "0177.0.0.1", [::1], [::],
// [::ffff:127.0.0.1]), or one of `own` (host and port, a missing port being the scheme's default),
// its host read as the browser reads it (web::browser_host: "１２７。０。０。１" and "ｌｏｃａｌｈｏｓｔ"
// are 127.0.0.1 and localhost).
bool picture_address_allowed(std::string_view address, const std::vector<std::string>& own = {});
// The same, with the reason of a refusal.
PictureRefusal picture_address_refusal(std::string_view address, const std::vector<std::string>& own = {});
// The first picture address of the layout's widgets that may not stand (against
// own_server_addresses()); none when all may.
std::optional<std::string> refused_picture_address(const Json& layout);
// Empties every picture address of the layout's widgets that may not stand (stored layouts from
// before the rule); the sanitiser does the same.
void clear_refused_picture_addresses(Json& layout);

// The ids of a sanitised layout's widgets (non-empty, as text), in layout order.
Json layout_widget_ids(const Json& layout);

// The JSON text of an attribute value.
std::string attribute_json(const Json& value);

}  // namespace vx::dashboards
