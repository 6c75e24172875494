// A dataset's statistics profile as prompt text: counts, then at most three columns for each of
// time-like, most variable numeric, most variable categorical, null-heavy and high-cardinality
// columns. English for `lang` exactly "en", Turkish for every other value.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::etl {

using vx::json::Json;

// "" when `stats` is not an object. Counts are read leniently (a text "1,000" counts 0).
std::string format_etl_statistics_for_prompt(const Json& stats, const Json& lang = "tr");

}  // namespace vx::etl
