// Dataset column profiling: per-column facts (kind, null share, distinct share, spread or
// range) measured on a small sample, the dataset's totals and the most varied columns. The AI
// features describe a dataset to a model from it; every dataset write refreshes it.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>

namespace vx::etl {

using vx::json::Json;

inline constexpr std::int64_t kDefaultSampleSize = 100;

// Numbers as the profile stores them; never fail. A missing value (null, NaN) gives the
// default; texts are read as numbers ("2.50"); _to_int cuts floats toward zero, reads a text
// only when it spells a whole number, and gives the default for an infinite value.
double _to_float(const Json& value, double default_value = 0.0);
std::int64_t _to_int(const Json& value, std::int64_t default_value = 0);

// Normalised entropy of the distribution of the values' text forms, 4 decimals: 1.0 when all
// distinct texts are equally frequent, near 0 when one dominates, 0.0 below two texts.
double _categorical_variability_score(const frame::Column& values);

// The profile of a sample: row_count (the argument), column_count, sample_size,
// numeric_column_count, categorical_column_count, identifier_candidate_count,
// top_numeric_by_std, top_categorical_by_variability, columns.
Json _analyze_columns(const frame::Frame& sample_df, std::int64_t row_count);

// The profile of a frame in memory (its first `sample_size` rows); nothing is stored.
Json build_etl_statistics_snapshot(const frame::Frame& df, std::int64_t sample_size = kDefaultSampleSize);

// Whether a profile carries the column list and the two top lists the AI prompts use.
bool has_detailed_etl_statistics(const Json& stats);

// Profiles the dataset (the frame handed in when it has rows and columns, else the first
// `sample_size` rows of its store table) and stores it as the dataset's row. Returns the
// profile with etl_id, table_name and updated_at; nullopt, with nothing written, when `etl_id`
// is empty or the table name blank. Other failures pass to the caller.
// `row_count`, when given, is the dataset's row count and `df` its first rows.
std::optional<Json> refresh_etl_statistics(const Json& etl_id, const Json& table_name,
                                           const frame::Frame* df = nullptr,
                                           std::int64_t sample_size = kDefaultSampleSize,
                                           std::optional<std::int64_t> row_count = std::nullopt);

}  // namespace vx::etl
