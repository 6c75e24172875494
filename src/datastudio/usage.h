// Which charts and dashboard widgets use a dataset, and the report that refuses its deletion.
#pragma once

#include "app/foundation/translator.h"
#include "platform/json/json.h"

namespace vx::datastudio {

using vx::json::Json;

// A chart reference's text form, trimmed; the empty text for null, false, 0, "" and a missing
// value. No prefix is added or removed.
std::string _normalize_chart_ref(const Json& chart_ref);

// {"system_charts", "user_charts", "dashboard_widgets"}: the titles ("Untitled" without a
// `title` key) of the system and user charts drawing from the dataset, and "<dashboard>
// (<widget type>)" of every widget showing it directly or through a chart or a slideshow.
// Each list holds an entry once, at its first place.
Json _collect_etl_usage_dependencies(const Json& etl_id);

// The same over stores already read (the chart lists and the dashboards' content).
Json collect_usage_in(const Json& etl_id, const Json& system_charts, const Json& user_charts, const Json& dashboards);

// True when any of the three lists holds an entry.
bool has_usage(const Json& dependencies);

// {"error": plain-text report, "error_html": the same as an escaped HTML fragment}.
Json _build_etl_dependency_error_payload(const Json& dependencies, const foundation::Translator& t);

}  // namespace vx::datastudio
