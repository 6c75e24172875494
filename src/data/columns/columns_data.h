// The columns of a dataset as the dashboard designer, the drill-down rules and the chart
// interaction metadata read them: each store column with a simple type ("number", "date" or
// "string"), its store type and the business names of the dataset's semantic model.
//
// Column entry: {"name", "type", "raw_type"}. EtlColumnsData: {"columns" (names in table
// order), "columns_data" (entries with "semantic_label", "semantic_type",
// "semantic_description", "semantic_synonyms", "display_name" added), "semantic_model",
// "semantic_summary"}.
//
// The subjects and the store are handed in, so that the rules here stay plain functions;
// local_column_sources() gives the application's own.
#pragma once

#include "data/store/catalogue.h"
#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::dashboards {

using Json = vx::json::Json;

// Answers the list of SubjectRecords.
using SubjectsLoader = std::function<Json()>;
// Answers the columns and store types of a store table, or nullopt when it cannot be read.
using SchemaReader = std::function<std::optional<vx::store::TableSchemaInfo>(std::string_view table_name)>;

struct ColumnSources {
  SubjectsLoader load_subjects;
  SchemaReader get_table_schema_info;
};

// The subject store's loader and the local store's schema read.
ColumnSources local_column_sources();

// "number" when the upper-cased store type contains INT, DOUBLE, FLOAT, DECIMAL, NUMERIC, REAL
// or LONG; else "date" when it contains DATE, TIMESTAMP or TIME; else "string". An empty or
// absent type counts as VARCHAR.
std::string normalize_simple_type(const Json& raw_type);

// Plain column entries of a loose list: a text becomes {name, "string", "VARCHAR"}, a record
// keeps its "name" (""), "type" ("string") and "raw_type" ("") as they are, and "date_like": true
// when it has it (a text column holding dates, see date_like.h); anything else is left out.
Json normalize_columns_data(const Json& columns_data);

// The "duckdb_table" of the first dataset, over all subjects in order, whose id has the text
// form of `etl_id`; null when none has (or the matched dataset stores no table).
Json resolve_etl_table_name(const SubjectsLoader& load_subjects_fn, const Json& etl_id);

// Column entries of a table schema; a missing type is "VARCHAR", surplus types are ignored.
Json build_columns_data_from_table_info(const std::optional<vx::store::TableSchemaInfo>& table_info);

// The EtlColumnsData of a dataset; the empty result for an unknown dataset, a dataset without a
// table, a table that cannot be read or any failure around the semantic model. Only a failure of
// `load_subjects_fn` reaches the caller.
Json get_etl_columns_data(const SubjectsLoader& load_subjects_fn, const SchemaReader& get_table_schema_info,
                          const Json& etl_id);
inline Json get_etl_columns_data(const ColumnSources& sources, const Json& etl_id) {
  return get_etl_columns_data(sources.load_subjects, sources.get_table_schema_info, etl_id);
}

// {"columns": [], "columns_data": [], "semantic_model": {}, "semantic_summary": <of {}>}.
Json empty_etl_columns_data();

}  // namespace vx::dashboards
