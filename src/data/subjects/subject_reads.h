// The other roads to a subject's data beside get_subject_data (subject_data.h): the dataset,
// else the subject's first saved query run on its own source; that query alone; and chosen
// columns of a dataset under text filters with a row cap, failures as an error text.
//
// None of them checks the signed-in user's rights: request handlers resolve the subject or the
// dataset among those the user may see (dataset_access.h) before they read it here.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vx::subjects {

using vx::json::Json;

// The dataset through get_subject_data when `etl_id` is given (a frame, empty or not, is the
// answer); else, when `subject_stats` is given, the subject's first saved query narrowed by
// `filters` (column -> value or list of values, compared as texts, keys without regard to case).
std::optional<vx::frame::Frame> get_subject_data_with_fallback(const Json& subject_id, const Json& etl_id = nullptr,
                                                               const Json& subject_stats = nullptr,
                                                               const Json& filters = nullptr,
                                                               const Json& drill_filters = nullptr);

// The rows of the first saved query of the subject whose id equals `subject_id` (as a value: 3
// and "3" differ), run on the query's own connection as a source query (one statement,
// read-only, never on the store), every row. nullopt (with its printed line) when the subject,
// its queries or the connection id is missing, or the run fails.
std::optional<vx::frame::Frame> execute_subject_query(const Json& subject_id);

// The chosen columns ("a,b", a list, "*" or null; names matched exactly, unknown ones dropped,
// none left: all) of the dataset `etl_id` under text filters, at most `limit` rows (null: all).
// (frame, nullopt) or (nullopt, the error text: "Missing etl_id", "ETL not found", ...).
std::pair<std::optional<vx::frame::Frame>, std::optional<std::string>> fetch_etl_data_internal(
    const Json& etl_id, const Json& columns = nullptr, const Json& limit = 1000, const Json& filters = nullptr);

// The number of rows of the dataset fetch_etl_data_internal reads for `etl_id`; nullopt when it
// finds none or the count fails (printed as its failures are).
std::optional<std::int64_t> count_etl_rows(const Json& etl_id);

}  // namespace vx::subjects
