// Binding a dataset the user may read to the playground session: nothing is copied, the
// session names the dataset's own store table.
#include "ai/playground/handlers.h"
#include "ai/playground/sandbox.h"
#include "ai/playground/sessions.h"
#include "data/subjects/subject_store.h"
#include "data/store/store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str.h"

namespace vx::playground {

namespace {

// Lists the datasets a user may open in the playground, records the chosen one in the session's
// metadata, and later decides whether the table recorded there may be read. Selection writes
// "duckdb_table" to the metadata and session_table_readable reads the same key back, so the two
// must agree on it. Dataset records are loose JSON: the helpers turn missing or mistyped members
// into fallbacks, so a malformed record is passed over and does not fail the request. Both
// handlers search only the allowed subjects.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The fallback covers a record that is not an object and a key that is absent. A key present with
// null comes back as null, so callers still test the type of what they get.
Json member(const Json& record, const char* key, Json fallback) {
  if (!record.is_object()) return fallback;
  const auto it = record.find(key);
  return it == record.end() ? fallback : *it;
}

// The store table of a dataset record as a session names it (every "-" as "_"); "" for none.
std::string table_of(const Json& etl) {
  const Json stored = member(etl, "duckdb_table", "");
  std::string table = stored.is_string() ? stored.get<std::string>() : "";
  for (char& c : table)
    if (c == '-') c = '_';
  return table;
}

// Whether a dataset of one of `subjects` reads `table`.
bool held_by(const Json& subjects, const std::string& table) {
  if (!subjects.is_array()) return false;
  for (const Json& subject : subjects) {
    const Json etls = member(subject, "etl", Json::array());
    if (!etls.is_array()) continue;
    for (const Json& etl : etls)
      if (table_of(etl) == table) return true;
  }
  return false;
}

}  // namespace

// Searches the allowed subjects first and all stored subjects only if that fails. A table held
// only by a subject outside the allowed list is found in the second search and gives false; a name
// no dataset holds gives true. A table held by both kinds of subject is readable, since the first
// search answers.
bool session_table_readable(const Json& meta) {
  const Json table = meta.value("duckdb_table", Json());
  // With no table bound there is nothing to refuse. The early return also matters for held_by:
  // table_of gives "" for a dataset without a table, which an empty name would match.
  if (!table.is_string() || table.get<std::string>().empty()) return true;
  const std::string name = prompt_table_name(table.get<std::string>());
  if (held_by(subjects::get_allowed_subjects(), name)) return true;
  // Not a table of any stored dataset: the session's own upload.
  return !held_by(subjects::load_subjects(), name);
}

web::Response api_list_etls(web::Request&) {
  Json entries = Json::array();
  const Json subjects = subjects::get_allowed_subjects();
  for (const Json& subject : subjects) {
    const Json etls = member(subject, "etl", Json::array());
    if (!etls.is_array()) continue;
    for (const Json& etl : etls) {
      const Json table = member(etl, "duckdb_table", Json());
      if (!table.is_string() || table.get<std::string>().empty()) continue;
      // A record alone does not prove that its data is loaded, so a dataset whose table is not in
      // the store is not offered.
      if (!store::table_exists(table.get<std::string>())) continue;
      entries.push_back({{"etl_id", member(etl, "id", Json())},
                         {"etl_name", member(etl, "name", Json())},
                         {"subject_name", member(subject, "name", Json())},
                         {"duckdb_table", table},
                         {"row_count", member(etl, "row_count", 0)},
                         {"last_refreshed", member(etl, "last_refreshed", "")}});
    }
  }
  return web::jsonify(entries);
}

web::Response api_select_etl(web::Request& request) {
  const Json body = body_object(request);
  const Json etl_id = member(body, "etl_id", Json());
  if (!py::truthy(etl_id)) return error_answer(tr_in(session_lang(), "playground.etl_id_required"));
  std::optional<Json> found, holder;
  for (const Json& subject : subjects::get_allowed_subjects()) {
    const Json etls = member(subject, "etl", Json::array());
    if (!etls.is_array()) continue;
    for (const Json& etl : etls) {
      if (member(etl, "id", Json()) == etl_id) {
        // Copied, because etls lives only for this pass of the outer loop while both records are
        // needed after it.
        found = etl;
        holder = subject;
        // Leaves the inner loop only. Within a subject the first match counts; if a later subject
        // lists the same id, that one replaces it.
        break;
      }
    }
  }
  // A dataset outside the allowed subjects gets the same answer as one that does not exist.
  if (!found) return error_answer(tr_in(session_lang(), "playground.etl_not_found"), 404);
  const Json stored = member(*found, "duckdb_table", "");
  std::string table = stored.is_string() ? stored.get<std::string>() : "";
  for (char& c : table)
    if (c == '-') c = '_';
  // Tested before the session is touched, so a failed selection leaves the current binding as it
  // was.
  if (table.empty() || !store::table_exists(table)) return error_answer(tr_in(session_lang(), "playground.etl_not_loaded"));

  const std::string current = current_session_id();
  // The id that comes back, not the one passed in, is stored and used from here on.
  const std::string session_id =
      create_or_refresh_session(current_owner(), current.empty() ? std::nullopt : std::optional<std::string>(current)).first;
  set_current_session_id(session_id);
  // Kept as text whatever its JSON type: 7 becomes "7", and a string stays without added quotes.
  // etl_id, in contrast, keeps the type it was posted with.
  const std::string subject_id = text_of(member(*holder, "id", Json()));
  const Json row_count = member(*found, "row_count", 0);
  if (!update_session_metadata(session_id, Json{{"duckdb_table", table},
                                                {"etl_id", etl_id},
                                                {"subject_id", subject_id},
                                                {"source", "etl"},
                                                {"etl_name", member(*found, "name", Json())},
                                                {"subject_name", member(*holder, "name", Json())},
                                                {"row_count", row_count},
                                                {"column_count", member(*found, "column_count", 0)}}))
    return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  return web::jsonify(Json{{"ok", true},
                           {"row_count", row_count},
                           {"etl_name", member(*found, "name", Json())},
                           {"subject_name", member(*holder, "name", Json())},
                           {"subject_id", subject_id},
                           {"etl_id", etl_id}});
}

}  // namespace vx::playground
