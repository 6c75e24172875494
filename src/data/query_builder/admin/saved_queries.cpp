// The saved query endpoints, the schema browser and the run of a query.
#include "data/query_builder/admin/handlers.h"

#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "data/query_builder/source_query.h"
#include "data/query_builder/source_schema.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::query_builder::admin {
namespace {

using Json = vx::json::Json;

// The 404 text of load_query and delete_query; it is fixed and does not pass through tr, so it
// stays the same in every session language.
constexpr const char* kNotFound = "Kayıt bulunamadı";

// Gives a route argument as text. The handlers wrap it in a Json string again, so a stored id is
// compared with a JSON string and not with a number.
std::string view_arg(const web::Request& request, const char* name) {
  const Json& v = request.view_args[name];
  return py::str(v);
}

// The language is looked up on each call, because it belongs to the session of the current
// request; a session without one gets "tr".
std::string tr(std::string_view key) {
  const Json text = foundation::get_translator(users::session_language().value_or("tr"))(key);
  return py::str(text);
}

// The pointer refers into `subject`, so it must not outlive it. nullptr means "not an object" or
// "no such key"; the value found may still be something other than an array, which the caller has
// to check.
const Json* queries_of(const Json& subject) {
  if (!subject.is_object()) return nullptr;
  auto it = subject.find("queries");
  return it == subject.end() ? nullptr : &*it;
}

// The text a request value stands for: a text as it is, another value in its text form, none
// for absent, null or an empty text.
std::string request_text(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  return py::str(*it);
}

}  // namespace

web::Response list_queries(web::Request&) { return web::jsonify(subjects::load_subjects_data()); }

// Scans the subjects in stored order and answers with the first query whose id matches. The answer
// also names the subject holding it, with a null subject_id when that subject has no id.
web::Response load_query(web::Request& request) {
  const Json query_id = view_arg(request, "query_id");
  for (const Json& subject : subjects::load_subjects()) {
    const Json* queries = queries_of(subject);
    if (!queries || !queries->is_array()) continue;
    for (const Json& query : *queries) {
      if (query.is_object() && query.contains("id") && query["id"] == query_id)
        return web::jsonify(Json{{"success", true}, {"query", query}, {"subject_id", subject.value("id", Json(nullptr))}});
    }
  }
  return web::jsonify(Json{{"error", kNotFound}}, 404);
}

// Removes the query from the first subject that holds it, unless datasets of that subject are
// built from it; the file is changed under its lock, as it is at that moment.
web::Response delete_query(web::Request& request) {
  const Json query_id = view_arg(request, "query_id");
  // Filled inside the update callback and read after it. The callback returns false both for "in
  // use" and for "not found", and this list is what tells the two apart.
  std::vector<std::string> users_of_query;
  const subjects::WriteOutcome outcome = subjects::update_subjects([&](Json& subjects) {
    for (Json& subject : subjects) {
      if (!subject.is_object() || !subject.contains("queries") || !subject["queries"].is_array()) continue;
      Json& queries = subject["queries"];
      bool holds = false;
      for (const Json& q : queries) holds = holds || (q.is_object() && q.contains("id") && q["id"] == query_id);
      if (!holds) continue;
      // The datasets are looked at only in the subject that holds the query, and all of them are
      // collected, so that the refusal can name each one.
      if (subject.contains("etl") && subject["etl"].is_array()) {
        for (const Json& etl : subject["etl"]) {
          if (etl.is_object() && etl.contains("source_query_id") && etl["source_query_id"] == query_id)
            users_of_query.push_back(etl.contains("name") ? py::str(etl["name"]) : std::string());
        }
      }
      // Leaves before anything in the subject has been changed; the moves below happen only on the
      // path that returns true and gets saved.
      if (!users_of_query.empty()) return false;
      // Every entry with this id is dropped, so duplicates inside the subject go together, while
      // entries that are not objects or have no id are kept in their order.
      Json kept = Json::array();
      for (Json& q : queries)
        if (!(q.is_object() && q.contains("id") && q["id"] == query_id)) kept.push_back(std::move(q));
      queries = std::move(kept);
      return true;
    }
    return false;
  });
  // Has to come before the switch: a refused delete would otherwise be answered as a 404 by the
  // not_found case.
  if (!users_of_query.empty()) {
    std::string names;
    for (const std::string& n : users_of_query) names += (names.empty() ? "" : ", ") + n;
    return web::jsonify(Json{{"error", tr("query_builder.query_in_use_error") + " " + names}}, 400);
  }
  switch (outcome) {
    case subjects::WriteOutcome::saved:
      return web::jsonify(Json{{"success", true}, {"message", tr("query_builder.query_deleted_success")}});
    case subjects::WriteOutcome::not_found: return web::jsonify(Json{{"error", kNotFound}}, 404);
    case subjects::WriteOutcome::failed: break;
  }
  return web::jsonify(Json{{"error", tr("common.save_failed")}}, 500);
}

web::Response get_schema(web::Request& request) { return web::jsonify(get_schema_info(view_arg(request, "connection_id"))); }

// Both values are needed, and a numeric connection_id such as 3 is accepted as "3". An answer of
// execute_user_query that carries an "error" key goes out with the default status, so the caller
// has to look at the body.
web::Response execute(web::Request& request) {
  const Json& body = request.get_json();
  const std::string connection_id = request_text(body, "connection_id");
  const std::string sql_query = request_text(body, "sql_query");
  if (connection_id.empty() || sql_query.empty()) return web::jsonify(Json{{"error", tr("query_builder.update_missing_parameter")}}, 400);
  return web::jsonify(execute_user_query(connection_id, sql_query, true));
}

}  // namespace vx::query_builder::admin
