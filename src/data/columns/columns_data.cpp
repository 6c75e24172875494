// Dataset column types and column data.
#include "data/columns/columns_data.h"

#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <array>

namespace vx::dashboards {

namespace {

using json::member_or_null;

// Describes a dataset's columns for the dashboards: the dataset id is resolved to a store table,
// the table's schema becomes column entries with simple types, and the semantic model then
// enriches them. Each step that finds nothing leads to the same empty result, so callers always
// get the same four keys. The loader and schema reader are passed in as functions.
Json names_json(const std::vector<std::string>& names) {
  Json out = Json::array();
  for (const auto& n : names) out.push_back(n);
  return out;
}

}  // namespace

ColumnSources local_column_sources() {
  return {[] { return vx::subjects::load_subjects(); },
          [](std::string_view table) { return vx::store::get_table_schema_info(table); }};
}

std::string normalize_simple_type(const Json& raw_type) {
  // The upper-casing lets the substring tests below ignore the case of the type.
  const std::string t = py::upper(py::truthy(raw_type) ? py::str(raw_type) : std::string("VARCHAR"));
  static constexpr std::array<std::string_view, 7> kNumber = {"INT",     "DOUBLE", "FLOAT", "DECIMAL",
                                                              "NUMERIC", "REAL",   "LONG"};
  static constexpr std::array<std::string_view, 3> kDate = {"DATE", "TIMESTAMP", "TIME"};
  // Matching is by substring, so sizes and variants need no entries of their own: "BIGINT" and
  // "DECIMAL(18,2)" are numbers, "TIMESTAMP WITH TIME ZONE" is a date. Numbers are tested first,
  // so a type that matches both lists is a number.
  for (std::string_view k : kNumber)
    if (t.find(k) != std::string::npos) return "number";
  for (std::string_view k : kDate)
    if (t.find(k) != std::string::npos) return "date";
  return "string";
}

Json normalize_columns_data(const Json& columns_data) {
  Json out = Json::array();
  if (!columns_data.is_array()) return out;
  for (const Json& item : columns_data) {
    if (item.is_string()) {
      out.push_back({{"name", item}, {"type", "string"}, {"raw_type", "VARCHAR"}});
    } else if (item.is_object()) {
      Json entry = {{"name", item.value("name", Json(""))},
                    {"type", item.value("type", Json("string"))},
                    {"raw_type", item.value("raw_type", Json(""))}};
      // A text column the store reads as dates keeps its mark for the drill-down rules.
      if (item.value("date_like", Json()) == true) entry["date_like"] = true;
      out.push_back(std::move(entry));
    }
  }
  return out;
}

Json resolve_etl_table_name(const SubjectsLoader& load_subjects_fn, const Json& etl_id) {
  const Json subjects = load_subjects_fn();
  // Ids are compared as text, so a stored 7 matches a requested "7".
  const std::string wanted = py::str(etl_id);
  if (!subjects.is_array()) return nullptr;
  for (const Json& subject : subjects) {
    const Json& etls = member_or_null(subject, "etl");
    if (!etls.is_array()) continue;
    for (const Json& etl : etls) {
      const Json& id = member_or_null(etl, "id");
      // The check for the key keeps a dataset without an id from matching a null `etl_id`, since
      // both would have the same text form. The first match ends the search even if its table is
      // null.
      if (etl.is_object() && etl.contains("id") && py::str(id) == wanted) return member_or_null(etl, "duckdb_table");
    }
  }
  return nullptr;
}

Json build_columns_data_from_table_info(const std::optional<vx::store::TableSchemaInfo>& table_info) {
  Json out = Json::array();
  if (!table_info) return out;
  const auto& cols = table_info->columns;
  const auto& types = table_info->types;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    // The two lists are paired by index; with three columns and two types, the third column is
    // taken as "VARCHAR".
    const std::string raw = i < types.size() ? types[i] : std::string("VARCHAR");
    out.push_back({{"name", cols[i]}, {"type", normalize_simple_type(raw)}, {"raw_type", raw}});
  }
  return out;
}

Json empty_etl_columns_data() {
  // The summary is computed from an empty model instead of written out, so it keeps the shape of a
  // real one.
  return {{"columns", Json::array()},
          {"columns_data", Json::array()},
          {"semantic_model", Json::object()},
          {"semantic_summary", vx::charts::semantic_model_summary(Json::object())}};
}

Json get_etl_columns_data(const SubjectsLoader& load_subjects_fn, const SchemaReader& get_table_schema_info,
                          const Json& etl_id) {
  // Stays outside the try block so that a failing loader reaches the caller instead of looking
  // like a dataset without columns.
  const Json target_table = resolve_etl_table_name(load_subjects_fn, etl_id);
  // Covers both an unknown dataset, which gives null, and an empty table name.
  if (!py::truthy(target_table)) return empty_etl_columns_data();
  try {
    const auto info = get_table_schema_info(py::str(target_table));
    if (!info) return empty_etl_columns_data();
    const Json columns_data = build_columns_data_from_table_info(info);
    const Json columns = names_json(info->columns);
    Json model = vx::charts::load_semantic_model(etl_id, columns);
    Json enriched = vx::charts::enrich_columns_data(columns_data, model);
    // The summary and the enriched entries both read the model, so they must be made before it is
    // moved into the answer.
    Json summary = vx::charts::semantic_model_summary(model);
    return {{"columns", columns},
            {"columns_data", std::move(enriched)},
            {"semantic_model", std::move(model)},
            {"semantic_summary", std::move(summary)}};
  } catch (...) {
    // Catches everything, so a broken semantic model also empties the plain column list.
    return empty_etl_columns_data();
  }
}

}  // namespace vx::dashboards
