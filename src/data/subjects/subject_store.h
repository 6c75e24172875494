// The subject store, subjects.json of the configuration store: {"subjects": [SubjectRecord...]}.
// The only reader and writer of the file; other areas call these functions. Every change runs
// as a load-change-save cycle under the file's lock on the file as it is at that moment, so
// that a long run (a dataset save) and a page edit running at the same time both survive: a
// writer changes only its own record, found by id, never a copy read earlier.
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <memory>
#include <optional>

namespace vx::subjects {

using vx::json::Json;

inline constexpr const char* kSubjectsFile = "subjects.json";

// The whole file as it is ({"subjects": []} when it is absent), a new value on every call.
Json load_subjects_data();

// The list under "subjects", in stored order; an empty list when the file or the list is absent.
Json load_subjects();
// The same list shared and never changed, without a copy of the kept parse: for callers that
// only read it.
std::shared_ptr<const Json> load_subjects_document();

// Whole-file saves, for callers that built the whole content themselves. False when the file
// was not written (the configuration store printed why). Prefer the update functions below.
bool save_subjects_data(const Json& data);
// Replaces the subject list; other top-level keys of the file stay.
bool save_subjects(const Json& subjects);

enum class WriteOutcome { saved, not_found, failed };

// Loads the subject list, lets `change` edit it and saves it, under the file's lock. `change`
// returns false when it found nothing to change: nothing is written (not_found). A failure
// thrown by `change` writes nothing and propagates. `failed`: the file was not written, or it
// holds a "subjects" value that is not a list (never replaced).
WriteOutcome update_subjects(const std::function<bool(Json& subjects)>& change);

// The same on the first subject whose id has the text form of `subject_id`.
WriteOutcome update_subject(const Json& subject_id, const std::function<void(Json& subject)>& change);

// The same on the first dataset (an entry of a subject's "etl" list), over all subjects in
// stored order, whose id has the text form of `etl_id`.
WriteOutcome update_dataset(const Json& etl_id, const std::function<void(Json& etl, Json& subject)>& change);

// Copies of the first subject whose id has the text form of `subject_id`.
std::optional<Json> find_subject(const Json& subject_id);

struct DatasetRecord {
  Json subject;  // the subject that holds it
  Json etl;      // the EtlRecord
};
// The first dataset whose id has the text form of `etl_id`, over all subjects in stored order.
std::optional<DatasetRecord> find_dataset(const Json& etl_id);

// The same two searches over a subject list already read (a filtered one, for instance).
std::optional<Json> find_subject_in(Json subjects, const Json& subject_id);
std::optional<DatasetRecord> find_dataset_in(const Json& subjects, const Json& etl_id);

// The datasets of one subject as {id, name, duckdb_table, row_count} (null table and 0 rows
// when the record has none): the first subject whose id has the text form of `subject_id` and
// that has an "etl" key. Empty when none.
Json get_subject_etls(const Json& subject_id);

// Two ids name the same record when their text forms are equal (3 and "3").
bool same_id(const Json& a, const Json& b);

}  // namespace vx::subjects
