// Subjects visible to a user outside that user's request.
#include "delivery/owner_subjects.h"

#include "app/users/user_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"

namespace vx::delivery {

using vx::json::Json;

namespace {
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }
}  // namespace

Json subjects_visible_to_user(const Json& user_id) {
  const Json users = users::load_users();
  // The owner's record by the text form of the id, so 7 and "7" name the same user.
  const std::string wanted = text_of(user_id);
  std::string code;
  // Points into `users`, which lives to the end of the function; the key beside it becomes the
  // user's code.
  const Json* record = nullptr;
  if (users.is_object())
    for (const auto& [key, user] : users.items())
      if (user.is_object() && user.contains("id") && text_of(user["id"]) == wanted) {
        record = &user;
        code = key;
        break;
      }
  // An unknown user gets an empty list, never the unfiltered one below.
  if (!record) return Json::array();
  users::CurrentUser who;
  who.id = record->contains("id") ? (*record)["id"] : user_id;
  who.code = Json(code);
  if (record->contains("role")) who.role = (*record)["role"];
  // The filter is asked for a user put together from the stored record, as no request is there to
  // supply one. The callback hands it the list already loaded, so lookup and filter work on the
  // same users.
  const subjects::SubjectFilter filter = subjects::subject_filter_for(who, [&users] { return users; });
  Json subjects = subjects::load_subjects();
  // Without a restriction the list is returned as loaded. Under one, a subject without an id is
  // left out.
  if (!filter.restricted() || !subjects.is_array()) return subjects;
  Json out = Json::array();
  for (Json& subject : subjects)
    if (subject.is_object() && subject.contains("id") && filter.allows(subject["id"])) out.push_back(std::move(subject));
  return out;
}

}  // namespace vx::delivery
