// Chart references ("system_7", "user_12") as the chart endpoints take them, and the chart a
// reference names for the signed-in user: system charts of subjects the user may see, and only
// the user's own user charts. A chart the user may not see is not found, exactly like an unknown
// one, so that other users' charts neither show nor leak their existence.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

struct ChartRef {
  std::string kind;  // the text before the first "_": "system" or "user" find charts
  std::int64_t id = 0;
};

// The reference split once at the first "_", the rest read as a whole number as int() reads it
// (blanks, a sign and leading zeros allowed). nullopt without "_" or with an id that is no whole
// number.
std::optional<ChartRef> parse_chart_ref(std::string_view text);

// Whether the user with `allowed` rights may see `chart`: its `subject_id` is empty or allowed
// (by text form: 7 and "7" name the same subject).
bool chart_subject_allowed(const server::AllowedSubjectIds& allowed, const Json& chart);

// The first chart of the reference's store whose `id` has the text form of the reference's id
// (system: charts_config.json; user: the signed-in user's charts), when the user may see it.
// nullopt for another kind, no such chart or a refused one. A record without `id` met on the way
// is an error (std::runtime_error).
std::optional<Json> find_chart_for_current_user(const ChartRef& ref, const server::AllowedSubjectIds& allowed);

}  // namespace vx::charts
