// The subject administration page's changes of subjects.json.
#include "data/subjects/subject_admin.h"

#include "app/common/request_helpers.h"
#include "app/users/user_store.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <algorithm>
#include <exception>

namespace vx::subjects {
namespace {

using vx::json::member;

// A value that does not read as a whole number, or is negative, leaves `highest` as it was. With
// `highest` at 7, a 12 raises it to 12 and a 3 changes nothing.
void raise_to(std::int64_t& highest, const Json& value) {
  if (auto n = whole_number_of(value); n && *n >= 0) highest = std::max(highest, *n);
}

// A store that is not a list, and a record without a `subject_id`, add nothing; neither stops the
// id search.
void raise_by_subject_ids(std::int64_t& highest, const Json& records) {
  if (!records.is_array()) return;
  for (const Json& record : records)
    if (const Json* id = member(record, "subject_id")) raise_to(highest, *id);
}

// The posted subject id: a text id matches exactly; otherwise the text must read as a whole
// number (Python's int()), which matches subjects whose id is that number.
class PostedId {
 public:
  explicit PostedId(std::string text) : text_(std::move(text)) {
    try {
      // The failure is kept instead of thrown, because a text such as "abc" may still equal a
      // stored text id. It matters only once no subject has matched.
      number_ = py::parse_int(text_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  bool names(const Json& subject) const {
    const Json* id = member(subject, "id");
    if (!id) return false;
    // A stored text id is compared as text only, so a posted "07" matches the stored number 7 but
    // not the stored text "7".
    if (id->is_string()) return id->get_ref<const std::string&>() == text_;
    return number_ && id->is_number() && *id == Json(*number_);
  }
  // Nothing matched: an id that is no whole number is the caller's bad input.
  void throw_if_unreadable() const {
    // Does nothing when the text read as a number: a posted "12" that matches no subject ends as
    // "not found", a posted "abc" ends in the kept error.
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::string text_;
  std::optional<std::int64_t> number_;
  std::exception_ptr failure_;
};

// Runs `change` on the first subject the posted id names, inside one update of the file. It leaves
// `out.subject` null: callers copy the record out through a captured variable and set it
// afterwards. An error thrown by `change` is not turned into an outcome by update_subjects, which
// catches only its own two signals.
SubjectChange change_named(const std::string& subject_id, const std::function<void(Json& subjects, std::size_t at)>& change) {
  const PostedId posted(subject_id);
  SubjectChange out;
  out.outcome = update_subjects([&](Json& subjects) {
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      if (!posted.names(subjects[i])) continue;
      change(subjects, i);
      return true;
    }
    posted.throw_if_unreadable();
    return false;
  });
  return out;
}

}  // namespace

std::int64_t next_subject_id(const Json& subjects) {
  std::int64_t highest = 0;
  if (subjects.is_array())
    for (const Json& subject : subjects)
      if (const Json* id = member(subject, "id")) raise_to(highest, *id);
  raise_by_subject_ids(highest, load_charts_config());
  raise_by_subject_ids(highest, load_user_charts());
  raise_by_subject_ids(highest, dashboards::load_dashboards());
  // Kept in a local because the loop below holds pointers into it.
  const Json users = users::load_users();
  if (users.is_object())
    for (const auto& [code, record] : users.items()) {
      const Json* allowed = member(record, "allowed_subjects");
      if (!allowed) continue;
      // The rights may be a list or a single value; both forms count, so an id held in either one
      // is not given out again.
      if (allowed->is_array())
        for (const Json& entry : *allowed) raise_to(highest, entry);
      else
        raise_to(highest, *allowed);
    }
  // With subjects 3 and 5 stored and a chart that still refers to 9, the new id is 10.
  return highest + 1;
}

SubjectChange add_subject(const Json& name, const Json& description, const std::optional<std::string>& order) {
  SubjectChange out;
  out.outcome = update_subjects([&](Json& subjects) {
    // Read before the list is touched, so an order that is no whole number adds nothing. With four
    // subjects stored and no order posted, the position is 5.
    const std::int64_t position =
        order ? py::parse_int(*order) : static_cast<std::int64_t>(subjects.size()) + 1;
    // Allocated inside the file's lock: two additions at once never share an id.
    Json subject = {{"id", next_subject_id(subjects)},
                    {"name", name},
                    {"description", description},
                    {"enabled", true},
                    {"order", position},
                    {"statistical_cards", Json::array()}};
    // Copied before the move below empties `subject`. It is set before the save has finished, so
    // the outcome decides whether the record is really in the file.
    out.subject = subject;
    subjects.push_back(std::move(subject));
    return true;
  });
  return out;
}

SubjectChange edit_subject(const std::string& subject_id, const Json& name, const Json& description,
                           const std::optional<std::string>& order, const std::optional<std::string>& statistical_cards) {
  Json written;
  SubjectChange out = change_named(subject_id, [&](Json& subjects, std::size_t at) {
    Json& subject = subjects[at];
    if (!subject.is_object()) subject = Json::object();
    // The order is required (checked once the subject is found, so an unknown id stays "not found").
    if (!order) common::refuse_missing_field("order");
    // Order and cards are both parsed before the first field is assigned, so a bad text cannot
    // leave a half-changed record.
    const std::int64_t position = py::parse_int(*order);
    Json cards = statistical_cards && !statistical_cards->empty() ? json::loads(*statistical_cards) : Json::array();
    // Only these four keys are assigned; everything else the record holds, such as its queries and
    // datasets, stays.
    subject["name"] = name;
    subject["description"] = description;
    subject["order"] = position;
    subject["statistical_cards"] = std::move(cards);
    written = subject;
  });
  // Null when no subject was changed, since `written` is filled only inside the change.
  out.subject = std::move(written);
  return out;
}

SubjectChange remove_subject(const std::string& subject_id) {
  const PostedId posted(subject_id);
  SubjectChange out;
  out.outcome = update_subjects([&](Json& subjects) {
    Json kept = Json::array();
    for (Json& subject : subjects)
      if (!posted.names(subject)) kept.push_back(std::move(subject));
    // Moving records out does not shorten `subjects`, so equal sizes mean nothing matched. The
    // records have been moved into `kept` by then, so this branch must end in an error or in
    // false, both of which abandon the edited list.
    if (kept.size() == subjects.size()) {
      posted.throw_if_unreadable();
      return false;
    }
    subjects = std::move(kept);
    return true;
  });
  return out;
}

SubjectChange toggle_subject_enabled(const std::string& subject_id) {
  Json written;
  SubjectChange out = change_named(subject_id, [&](Json& subjects, std::size_t at) {
    Json& subject = subjects[at];
    const Json* enabled = member(subject, "enabled");
    // An absent flag becomes false, a stored 0 becomes true: whatever was stored, the result is a
    // plain boolean.
    subject["enabled"] = !(enabled ? py::truthy(*enabled) : true);
    written = subject;
  });
  out.subject = std::move(written);
  return out;
}

}  // namespace vx::subjects
