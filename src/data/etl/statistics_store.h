// The dataset statistics store: the latest profile of every dataset, one row per dataset id,
// in the store table ai_etl_statistics. Every write rewrites the whole table from the rows it
// keeps plus the new one, serialised by one lock, so two refreshes of different datasets never
// lose each other's row; reads take no lock.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <mutex>
#include <optional>
#include <vector>

namespace vx::etl {

using vx::json::Json;

inline constexpr const char* kStatsTable = "ai_etl_statistics";
inline constexpr const char* kStatsCreateStatement =
    "CREATE TABLE IF NOT EXISTS ai_etl_statistics ( etl_id VARCHAR PRIMARY KEY, table_name VARCHAR, "
    "updated_at TIMESTAMP, row_count BIGINT, column_count INTEGER, sample_size INTEGER, "
    "numeric_column_count INTEGER, categorical_column_count INTEGER, identifier_candidate_count INTEGER, "
    "stats_json TEXT )";
// The ten columns, in table order.
inline constexpr const char* kStatsColumns[] = {"etl_id",
                                                "table_name",
                                                "updated_at",
                                                "row_count",
                                                "column_count",
                                                "sample_size",
                                                "numeric_column_count",
                                                "categorical_column_count",
                                                "identifier_candidate_count",
                                                "stats_json"};

// One stored row: the ten values in column order (texts, null, or whole numbers).
using StatsRow = std::vector<Json>;

// Creates the table when it is missing. Failures pass to the caller.
void ensure_etl_stats_table();

// The profile of a dataset (by id; by table name, the newest row, only when no id is given):
// the parsed `stats_json` (an empty object when it is not valid JSON) with `etl_id`,
// `table_name` and `updated_at` set from the row's columns. Nullopt without a row, and without
// either argument (the store untouched). Read failures pass to the caller.
std::optional<Json> get_etl_statistics(const Json& etl_id = nullptr, const Json& table_name = nullptr);

// Removes the rows of the dataset id and of the table name. True when the table was rewritten
// (whether or not a row matched); false without either argument (store untouched) or when the
// read or the rewrite failed (the table then unchanged).
bool delete_etl_statistics(const Json& etl_id = nullptr, const Json& table_name = nullptr);

// Replaces the dataset's row by `row_payload` (a mapping of the ten columns; none removes the
// row). A payload missing a column, or whose counts are no whole numbers, throws before
// anything changes. When the other rows cannot be read the replacement is abandoned: logged,
// nothing rewritten, and the failure passes on.
void _replace_etl_stats_row(const Json& etl_id, const std::optional<Json>& row_payload);

// Rewrites the table with exactly `rows` (the swap of the finished table is atomic: a failed
// rewrite leaves the previous rows). Throws when the rewrite failed. The caller holds
// stats_write_lock().
void _rebuild_etl_stats_table(const std::vector<StatsRow>& rows);

// The frame of the ten columns (texts for etl_id, table_name, updated_at, stats_json; whole
// numbers for the six counts) holding `rows`.
frame::Frame _stats_table_frame(const std::vector<StatsRow>& rows);

// Serialises every write of the table (refresh and deletion).
std::mutex& stats_write_lock();

}  // namespace vx::etl
