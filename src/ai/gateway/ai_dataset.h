// What the chart-assistant endpoints make of a request's subject and dataset: the identifiers
// as trimmed text, the dataset's frame (read only among the datasets the signed-in user may
// see, through the reader init_ai_provider was handed), its statistics profile for prompts,
// its semantic context, and the JSON-safe sample of its leading rows.
#pragma once

#include "data/subjects/subject_data.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vx::ai {

using vx::json::Json;

// A subject's dataset as a frame, nullopt for none: (subject or null, dataset id).
using SubjectDataReader = std::function<std::optional<frame::Frame>(const Json& subject, const std::string& etl_id)>;

// The text forms, trimmed; null gives "".
std::pair<std::string, std::string> _normalize_dataset_identifiers(const Json& subject_id, const Json& etl_id);

struct AiDataset {
  std::optional<frame::Frame> df;
  std::string sid, eid;
};

// Tries the reader with the raw subject, the trimmed one, no subject and "" (each once, in
// that order), stopping at the first frame (an empty one included); without a dataset id, or
// without a reader, no frame.
AiDataset _load_ai_dataset(const Json& subject_id, const Json& etl_id, const SubjectDataReader& reader);

// The first `rows` rows of the dataset (in the table's order, typed as the whole table's frame)
// with its row count, the store table read and the missing cells of each column, read as
// _load_ai_dataset reads the dataset (the same readers, in the same order) but without its other
// rows. No head when no reader finds the dataset.
// The rows the chart assistant's prompts read of a dataset: the statistics profile's sample.
inline constexpr std::int64_t kPromptHeadRows = 100;

struct AiDatasetHead {
  std::optional<frame::Frame> head;
  std::int64_t total_rows = 0;
  std::string table;
  std::vector<std::int64_t> missing;
  std::string sid, eid;
};
// Without `typed` the head keeps the types of its own rows and `missing` stays empty, so that
// nothing but those rows is read (a request refused on what the head shows reads no more); then
// _type_ai_dataset_head measures the missing cells and types the head as the whole table.
AiDatasetHead _load_ai_dataset_head(const Json& subject_id, const Json& etl_id, std::int64_t rows, bool typed = true);
void _type_ai_dataset_head(AiDatasetHead& loaded);
// The same head of a dataset the caller has already found and checked (its subject's id and the
// dataset id), typed as the whole table; for work that runs outside the user's request.
AiDatasetHead _read_dataset_head(const Json& subject_id, const Json& etl_id, std::int64_t rows);

// What a prompt says of the dataset `loaded` (a head of _load_ai_dataset_head) without reading its
// other rows: the first rows as the model sees them (masked by mask_identifier_values_for_ai with
// `mask_columns` when `masked`), one "- name (type)" line per column, and the data summary of the
// whole table measured in the store.
struct AiDatasetView {
  frame::Frame model_head;
  std::string cols_text, sample;
};
AiDatasetView _ai_dataset_view(const AiDatasetHead& loaded, bool masked, const std::vector<std::string>& mask_columns);

// The dataset's stored profile when detailed; else a fresh one stored under the dataset's store
// table (the fixture's table for the fixture); else an in-memory snapshot. Null for an empty id.
// `row_count`, when given, is the dataset's row count and `df` its first rows. The log lines
// start with `log_tag`, the caller's own.
Json _get_or_refresh_etl_stats(const std::string& etl_id, const frame::Frame* df, std::int64_t sample_size = 100,
                               std::optional<std::int64_t> row_count = std::nullopt,
                               std::string_view log_tag = "[AI_DATASET_PREVIEW]");

// {"model", "summary", "prompt_text"} of the dataset's semantic model; an empty model when the
// id is empty or the load fails (logged as [AI_SEMANTIC] load_failed).
Json _get_semantic_context(const std::string& etl_id, const Json& available_columns, const std::string& lang = "tr");

// {"columns_info": [{"name", "type"}], "sample_rows": [...]} of the first `max_rows` rows;
// date and time columns as text.
Json _build_dataset_preview_payload(const frame::Frame& df, std::int64_t max_rows = 8);

// The request's `mask_columns`: a list (nulls dropped, other values by their text form) or one
// text; nothing for a missing or empty value.
std::vector<std::string> _mask_columns_of(const Json& body);

// A copy with NaN and infinities as null, keys as text, mappings and lists rebuilt.
Json _sanitize_for_json(const Json& value);

// The reader the application hands over: the health-check fixture for everyone; any other
// dataset only from a subject the signed-in user may see (the subject named first, then the
// first allowed subject holding it).
std::optional<frame::Frame> read_allowed_subject_data(const Json& subject, const std::string& etl_id);
// The same read shaped by `shape` (its head, total_rows and table_read; its dataset is etl_id).
std::optional<frame::Frame> read_allowed_subject_data_shaped(const Json& subject, const std::string& etl_id,
                                                             const subjects::SubjectDataRequest& shape);

}  // namespace vx::ai
