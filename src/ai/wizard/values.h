// The small value rules the dashboard wizard's run leans on when it repairs what a model wrote:
// style presets per dashboard type, interaction modes, list attributes, numeric samples, pivot
// dimensions, lookup of a dataset entry by id, and attribute texts.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::ai::wizard {

using vx::json::Json;

// "optimal" -> "powerbi", "report" -> "tableau", "monitor" -> "aurora", "custom" -> "powerbi"
// (the type's text lower-cased; null or empty counts as ""); any other type "powerbi".
std::string default_css_preset_for_type(const Json& dtype);

// Whether `preset` is one of the nine style presets (exact text).
bool is_allowed_css_preset(const Json& preset);

// `mode` when it is exactly "filter", "highlight" or "none" (a text), else `fallback`.
Json normalize_mode(const Json& mode, const Json& fallback = "highlight");

// A list attribute as texts: a list's items by their text form (blank ones left out, kept ones
// untrimmed); a text trimmed, then read as a JSON array, else split at commas (pieces trimmed,
// blanks dropped), else the one trimmed text; anything else the empty list.
std::vector<std::string> _coerce_list(const Json& value);

// Whether one sample value says its column holds numbers: numbers and booleans yes; a text when,
// trimmed and without commas, it reads as a float; anything else no.
bool _is_numeric_sample(const Json& value);

// The first column not in `exclude` whose lower-cased name holds a dimension word (std_, country,
// ulke, şehir, sehir, city, name, kategori, category, type, month, year, date, tarih), else the
// first column not excluded, else "".
std::string _pick_dimension(const std::vector<std::string>& valid_cols, const std::vector<std::string>& exclude = {});

// The first record of `entries` whose "id" has the text form `wanted`; nullptr when none.
const Json* find_by_id_text(const Json& entries, const std::string& wanted);

// The column names of a dataset entry's "columns": texts as they are, records by their non-empty
// "name"; anything else left out.
std::vector<std::string> column_names_of(const Json& columns);

// A list or record as the attribute text the wizard writes: JSON with ", " and ": ", non-ASCII
// kept.
std::string attribute_json(const Json& value);

}  // namespace vx::ai::wizard
