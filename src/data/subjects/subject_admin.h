// The changes the subject administration page makes: add, edit, delete and switch a subject,
// each one load-change-save cycle of subjects.json on the record found by id. Inputs are the
// posted texts; a value that must be a whole number and is not throws py::ValueError, which the
// page answers with an internal error before anything is written.
#pragma once

#include "data/subjects/subject_store.h"
#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::subjects {

using vx::json::Json;

// The id a new subject gets: one more than the highest non-negative whole number among the
// subject ids of `subjects` and the subject references kept elsewhere (the `subject_id`s of the
// system charts, the user charts and the dashboards, and every user's `allowed_subjects`), so
// that a new subject never inherits the charts, dashboards or rights of a deleted one. 1 when
// there is none.
std::int64_t next_subject_id(const Json& subjects);

struct SubjectChange {
  WriteOutcome outcome = WriteOutcome::failed;
  Json subject;  // the record as written (add, update, toggle)
};

// A new enabled subject {id, name, description, enabled, order, statistical_cards: []} at the
// end of the list; `order` absent: the number of subjects already stored plus 1.
SubjectChange add_subject(const Json& name, const Json& description, const std::optional<std::string>& order);

// Sets name, description, order and the whole card list (`statistical_cards` JSON text;
// absent or empty clears the cards) of the subject named by `subject_id`. The order and the
// card text are read only once the subject is found.
SubjectChange edit_subject(const std::string& subject_id, const Json& name, const Json& description,
                           const std::optional<std::string>& order, const std::optional<std::string>& statistical_cards);

// Removes every subject named by `subject_id` with what it holds (queries, datasets, cards);
// store tables, charts, dashboards and rights that name it stay.
SubjectChange remove_subject(const std::string& subject_id);

// Flips `enabled` of the subject named by `subject_id` (absent counts as enabled).
SubjectChange toggle_subject_enabled(const std::string& subject_id);

}  // namespace vx::subjects
