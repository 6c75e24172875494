// The subject access rule: which subjects the user of the current request may see. One rule
// for the whole system; every subject-scoped page, endpoint and menu asks it.
//
//  1. Outside a request (scheduled jobs, background threads): every subject.
//  2. A request whose session holds no user: no subject.
//  3. An administrator who is not viewing the application as a user: every subject.
//  4. A session user that matches no user record: no subject.
//  5. A record without `allowed_subjects`, or whose list holds no non-empty entry: every
//     subject ("no subject ticked = all subjects").
//  6. Otherwise the listed subjects. An entry that reads as a whole number (a JSON number, or a
//     text of decimal digits with an optional sign and surrounding blanks) matches the subject
//     whose id is that number or its decimal text; another text matches a subject whose id is
//     exactly that text (the UUID ids of package subjects); other entries are skipped.
//  7. The health-check fixture subject counts as allowed for every signed-in user.
#pragma once

#include "app/server/wiring_deps.h"
#include "app/users/current_user.h"
#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::subjects {

using vx::json::Json;

inline constexpr std::int64_t kHealthCheckFixtureSubjectId = -99901;

// The whole number a stored id or right stands for: a JSON number (its whole part), or a text
// of decimal digits with an optional sign and surrounding blanks. None for anything else.
std::optional<std::int64_t> whole_number_of(const Json& value);

// What the rule decided for one user.
class SubjectFilter {
 public:
  static SubjectFilter everything();
  static SubjectFilter nothing();
  // The entries of an `allowed_subjects` list (rule 6, with the fixture subject of rule 7).
  static SubjectFilter listed(const Json& entries);
  // The ids an earlier filter gave (ids()), read back.
  static SubjectFilter from_ids(const Json& ids);

  bool restricted() const noexcept { return restricted_; }
  bool allows(const Json& subject_id) const;
  // The allowed ids (numbers, then texts as listed, each once); empty when unrestricted.
  Json ids() const;

 private:
  static SubjectFilter collect(const Json& entries, bool skip_empty);
  bool restricted_ = false;
  std::vector<std::int64_t> numbers_;
  std::vector<std::string> texts_;
};

// The rule for `who` (nullopt: outside a request), reading user records through `load_users`
// only when rules 4-6 need them.
SubjectFilter subject_filter_for(const std::optional<users::CurrentUser>& who, const std::function<Json()>& load_users);

// The rule for the current request's session (rule 1 outside a request).
SubjectFilter current_subject_filter();

// The subjects of subjects.json the current user may see, whole, in stored order.
Json get_allowed_subjects();
// The same of a subject list already read.
Json allowed_among(Json subjects);

// The ids the current user may see and whether the user is held to them. Unrestricted: the id
// of every stored subject. Restricted: the allowed ids, which may name subjects that no longer
// exist.
server::AllowedSubjectIds get_allowed_subject_ids();

// Whether `subject_id` passes an answer of get_allowed_subject_ids, by the matching of rule 6.
bool is_subject_allowed(const server::AllowedSubjectIds& allowed, const Json& subject_id);

// The chart check of the data endpoints: a system chart passes when its `subject_id` is empty
// or allowed; a user chart also must be the user's own (`user_id` compared by text form).
bool system_chart_passes(const server::AllowedSubjectIds& allowed, const Json& chart);
bool user_chart_passes(const server::AllowedSubjectIds& allowed, const Json& user_id, const Json& chart);

}  // namespace vx::subjects
