// The store table of one dataset of a subject, as the chart endpoints, the static chart figure,
// the chart wizard's preview and the PDF exporters find it.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// The trimmed "duckdb_table" of the first entry of the subject's "etl" list whose id has the
// text form of `etl_id` (the first entry itself for the health-check fixture subject and
// dataset); nullopt when `subject_obj` is not an object, `etl_id` is empty, no entry matches or
// the matching entry's table is blank. A later entry with the same id is never looked at.
std::optional<std::string> _resolve_etl_table_name_from_subject(const Json& subject_obj, const Json& etl_id);

// Whether the subject's "etl" list holds an entry whose id has the text form of `etl_id` (the
// health-check fixture dataset counts as held by the fixture subject).
bool subject_holds_dataset(const Json& subject_obj, const Json& etl_id);

// The table a chart of subject `subject_obj` draws for the current user: its subject's dataset,
// else, when the subject holds no dataset `etl_id`, that dataset in any subject the user may
// see (administrators and unrestricted users see every subject), logged as found there.
std::optional<std::string> chart_dataset_table(const Json& subject_obj, const Json& etl_id);

}  // namespace vx::charts
