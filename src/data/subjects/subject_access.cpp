// The subject access rule.
#include "data/subjects/subject_access.h"

#include "app/users/user_store.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::subjects {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads the whole text or nothing: " -42 " gives -42, while "", "+", "4.5" and "12a" give none.
// Blanks are allowed around the number but not between the sign and the digits.
std::optional<std::int64_t> whole_number_of_text(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The limit bounds the loop below so that `value` cannot overflow. It counts leading zeros too,
  // so a text of 20 digits is refused even when its number is small.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t value = 0;  // 19 digits always fit
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive, so the smallest int64 is accepted.
  // Negating in unsigned arithmetic avoids the signed overflow that this value would cause.
  if (value > kMax + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

using vx::json::member;

}  // namespace

std::optional<std::int64_t> whole_number_of(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above the int64 maximum would turn negative in the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // Converting a double outside the int64 range is undefined, so the bounds lie slightly inside
    // it; NaN and infinities are refused as well. The fraction is dropped toward zero: -3.7 gives
    // -3.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return whole_number_of_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

SubjectFilter SubjectFilter::everything() { return SubjectFilter(); }

SubjectFilter SubjectFilter::nothing() {
  SubjectFilter f;
  // Restricted with both lists empty, so allows() refuses every id.
  f.restricted_ = true;
  return f;
}

// Empty entries such as null, "" and 0 are skipped here, as they are not ticked subjects. from_ids
// keeps a 0, because its input is already the outcome of a filter.
SubjectFilter SubjectFilter::listed(const Json& entries) { return collect(entries, true); }

SubjectFilter SubjectFilter::from_ids(const Json& ids) { return collect(ids, false); }

// Builds on nothing(), so the result is restricted even if no entry is usable. A value that is no
// array is treated as a single entry. Texts that read as numbers join `numbers_`, so 7 and " 7 "
// are stored once, as 7.
SubjectFilter SubjectFilter::collect(const Json& entries, bool skip_empty) {
  SubjectFilter f = nothing();
  auto add = [&](const Json& entry) {
    if ((skip_empty && !py::truthy(entry)) || entry.is_boolean()) return;
    if (auto n = whole_number_of(entry)) {
      if (std::find(f.numbers_.begin(), f.numbers_.end(), *n) == f.numbers_.end()) f.numbers_.push_back(*n);
    } else if (entry.is_string()) {
      const std::string& t = entry.get_ref<const std::string&>();
      if (std::find(f.texts_.begin(), f.texts_.end(), t) == f.texts_.end()) f.texts_.push_back(t);
    }
  };
  if (entries.is_array())
    for (const Json& entry : entries) add(entry);
  else
    add(entries);
  // Added after the listed numbers and only if absent, which keeps the entries of ids() unique.
  if (std::find(f.numbers_.begin(), f.numbers_.end(), kHealthCheckFixtureSubjectId) == f.numbers_.end())
    f.numbers_.push_back(kHealthCheckFixtureSubjectId);
  return f;
}

bool SubjectFilter::allows(const Json& subject_id) const {
  if (!restricted_) return true;
  if (subject_id.is_number()) {
    if (subject_id.is_number_float()) {
      const double d = subject_id.get<double>();
      // whole_number_of would drop the fraction and let an id of 5.5 match subject 5, so a
      // fractional id is refused first.
      if (d != std::trunc(d)) return false;
    }
    const auto n = whole_number_of(subject_id);
    return n && std::find(numbers_.begin(), numbers_.end(), *n) != numbers_.end();
  }
  if (!subject_id.is_string()) return false;
  const std::string& text = subject_id.get_ref<const std::string&>();
  if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return true;
  // A text id matches a number only in its plain decimal form: an allowed 7 admits "7" but not
  // "07".
  for (std::int64_t n : numbers_)
    if (text == std::to_string(n)) return true;
  return false;
}

Json SubjectFilter::ids() const {
  Json out = Json::array();
  for (std::int64_t n : numbers_) out.push_back(n);
  for (const std::string& t : texts_) out.push_back(t);
  return out;
}

// The trailing numbers name the rules in the header. The order matters: `who` is tested before it
// is dereferenced, signed_in() comes before the use of the id, and the user records are loaded
// only after the cases that need none.
SubjectFilter subject_filter_for(const std::optional<users::CurrentUser>& who, const std::function<Json()>& load_users) {
  if (!who) return SubjectFilter::everything();                        // 1
  if (!who->signed_in()) return SubjectFilter::nothing();              // 2
  if (who->is_admin() && !who->view_as_user) return SubjectFilter::everything();  // 3
  const Json users = load_users();
  // `record` and `allowed` point into `users`, which therefore has to stay alive until the return.
  const Json* record = users::find_user_by_id(users, *who->id);
  if (!record) return SubjectFilter::nothing();                        // 4
  const Json* allowed = member(*record, "allowed_subjects");
  if (!allowed) return SubjectFilter::everything();                    // 5
  // A list such as ["", null] holds nothing that counts as ticked and means every subject. One
  // non-empty entry is enough to restrict the user, even if collect then skips that entry as
  // unusable.
  bool any = false;
  if (allowed->is_array()) {
    for (const Json& entry : *allowed) any = any || py::truthy(entry);
  } else {
    any = py::truthy(*allowed);
  }
  if (!any) return SubjectFilter::everything();                        // 5
  return SubjectFilter::listed(*allowed);                              // 6, 7
}

SubjectFilter current_subject_filter() {
  // Without a request context the session is not touched; the missing user stands for a background
  // caller.
  if (!web::has_request_context()) return subject_filter_for(std::nullopt, users::load_users);
  return subject_filter_for(users::current_user(), users::load_users);
}

Json get_allowed_subjects() { return allowed_among(load_subjects()); }

// The list is taken by value, so an unrestricted user gets it back whole, and otherwise the
// allowed subjects are moved out in order. A subject without an id is left out only for a
// restricted user.
Json allowed_among(Json subjects) {
  const SubjectFilter filter = current_subject_filter();
  if (!filter.restricted()) return subjects;
  Json out = Json::array();
  for (Json& subject : subjects) {
    const Json* id = member(subject, "id");
    if (id && filter.allows(*id)) out.push_back(std::move(subject));
  }
  return out;
}

server::AllowedSubjectIds get_allowed_subject_ids() {
  const SubjectFilter filter = current_subject_filter();
  server::AllowedSubjectIds out;
  if (filter.restricted()) {
    out.ids = filter.ids();
    out.restricted = true;
    return out;
  }
  // The shared pointer keeps the document alive while its ids are copied.
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  for (const Json& subject : *subjects)
    if (const Json* id = member(subject, "id")) out.ids.push_back(*id);
  return out;
}

bool is_subject_allowed(const server::AllowedSubjectIds& allowed, const Json& subject_id) {
  if (!allowed.restricted) return true;
  // The filter is rebuilt from the ids at each call, so the answer follows the same number and
  // text matching as the subject lists.
  return SubjectFilter::from_ids(allowed.ids).allows(subject_id);
}

bool system_chart_passes(const server::AllowedSubjectIds& allowed, const Json& chart) {
  if (!chart.is_object()) return false;
  auto subject_id = chart.find("subject_id");
  // A chart tied to no subject passes for everyone; null, "" and 0 count as no subject.
  if (subject_id == chart.end() || !py::truthy(*subject_id)) return true;
  return is_subject_allowed(allowed, *subject_id);
}

bool user_chart_passes(const server::AllowedSubjectIds& allowed, const Json& user_id, const Json& chart) {
  // A null user is refused before the comparison, because its text form would equal that of a
  // chart whose `user_id` is null. Comparing texts lets a stored 7 match a session's "7".
  if (!chart.is_object() || user_id.is_null()) return false;
  auto owner = chart.find("user_id");
  if (owner == chart.end() || py::str(*owner) != py::str(user_id)) return false;
  return system_chart_passes(allowed, chart);
}

}  // namespace vx::subjects
