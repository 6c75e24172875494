// Semantic models of a dataset: one named profile of business dimensions (columns with a label,
// a type, a description and synonyms) and measures (an aggregation of a column). Whatever their
// shape, models are brought to the canonical SemanticModel here before they are stored, shown
// or handed to a language model.
//
// SemanticModel keys, in order: "etl_id", "profile_id", "label", "description",
// "default_time_dimension", "dimensions", "measures", "updated_at".
// SemanticDimension: "id", "column", "label", "semantic_type", "description", "synonyms".
// SemanticMeasure: "id", "label", "column", "aggregation", "description", "filters"; each
// filter "column", "operator", "value".
// Ids are identifiers (a-z, 0-9 and "_", neither first nor last "_"), unique within their list.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vx::charts {

using Json = vx::json::Json;
using SemanticModel = Json;

// Lower-cased names of a dataset's columns; empty means no column list is at hand.
using ColumnSet = std::unordered_set<std::string>;

// The trimmed text form of a value: "" for null, false, 0, "", [] and {}; "2024", "2.0",
// "True", the text itself, or the printed form of a list or record.
std::string _safe_text(const Json& value);

// The non-empty texts of a list, first spelling of each kept (compared lower-cased); anything
// but a list gives an empty list (a comma-separated text is not split).
Json _safe_list(const Json& values);

// The identifier form of a text ("Net Sales (TL)" -> "net_sales_tl"), or `fallback` unchanged
// when nothing of it is left.
std::string _normalize_identifier(const Json& text, std::string_view fallback = "item");

// The empty model of a dataset.
SemanticModel _default_model(const Json& etl_id = "", const Json& profile_id = "default_profile");

// One dimension or measure, or nullopt when it has no column or (with `available_columns` not
// empty) names a column the dataset does not have.
std::optional<Json> _normalize_dimension(const Json& item, const ColumnSet& available_columns = {});
std::optional<Json> _normalize_measure(const Json& item, const ColumnSet& available_columns = {});

// The lower-cased, trimmed, non-empty names of `available_columns` (a list of names; null or
// empty for none). Throws vx::py::TypeError for a number or true, which name no columns.
ColumnSet column_set_of(const Json& available_columns);

// The canonical model. `etl_id` stands in when the model has no id of its own. With a column
// list, items on other columns are dropped and an unknown default time dimension is cleared.
// An item whose id an earlier item of its list took gets the first free "<id>_2", "<id>_3", ...
// Throws vx::py::TypeError when "dimensions" or "measures" is a number or true.
SemanticModel normalize_semantic_model(const Json& model, const Json& etl_id = "",
                                       const Json& available_columns = nullptr);

}  // namespace vx::charts
