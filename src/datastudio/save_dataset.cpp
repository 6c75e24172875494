/*
 * Checks a save request, starts a background task and answers at once with the task's id. The task
 * reads the subjects, resolves the saved query, streams its result through the steps into a new
 * table and then adds a record to the subject. The table comes before the record, so a failed
 * build leaves no record that points to it. After the answer has gone out, success and failure are
 * reported only through the task status.
 */
#include "datastudio/save_dataset.h"

#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "data/etl/table_name.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/text/replace.h"
#include "platform/py/str.h"

#include <stdexcept>

namespace vx::datastudio {
namespace {

void run_save(const std::string& task_id, const Json& name, const Json& subject_id, const Json& query_id, const Json& steps,
              const Json& user_id, const foundation::Translator& t) {
  tasks::update_task_status(task_id, "running");
  tasks::update_task_progress(task_id, 10, text_of(t, "progress_modal.loading_etl_info"));
  const Json subjects = subjects::load_subjects();
  // The subject is looked up before the query runs, so an unknown one fails without the cost of a
  // build.
  if (!subjects::find_subject_in(subjects, subject_id)) {
    tasks::update_task_status(task_id, "failed", text_of(t, "progress_modal.subject_not_found"));
    return;
  }
  std::string problem;
  const auto source = task_source(subjects, query_id, problem);
  if (!source) {
    tasks::update_task_status(task_id, "failed", problem);
    return;
  }
  // The text goes after the name of what runs ("<name> query is running").
  tasks::update_task_progress(task_id, 30, py::str(name) + " " + text_of(t, "progress_modal.running_sql"));
  const auto [etl_id, table] = etl::build_etl_table_name(subject_id);
  tasks::update_task_progress(task_id, 50, text_of(t, "progress_modal.writing_to_db"));
  // A null step list is treated as no steps, and the same list is both run and stored, so the
  // record matches what built the table.
  const Json effective_steps = steps.is_null() ? Json::array() : steps;
  const etl::EtlWriteResult written = stream_into_table(*source, table, Json(etl_id), effective_steps, task_id, t);
  if (!written.success) {
    tasks::update_task_status(task_id, "failed", text_of(t, "progress_modal.db_write_error"));
    return;
  }
  // One time is taken for both fields, so a new dataset's creation and last refresh are equal.
  const std::string now = now_text();
  Json record = Json::object();
  record["id"] = etl_id;
  record["name"] = name;
  record["source_query_id"] = query_id;
  record["steps"] = effective_steps;
  record["duckdb_table"] = table;
  record["row_count"] = written.row_count;
  record["created_at"] = now;
  record["created_by"] = user_id;
  record["last_refreshed"] = now;
  // The subject may have changed or gone while the query ran, so the patch works on the subject
  // passed in, not on the list read at the start. A missing or null list is created; another type
  // throws, and _save_dataset_bg turns that into a failed task.
  const subjects::WriteOutcome saved = subjects::update_subject(subject_id, [&](Json& subject) {
    if (!subject.contains("etl") || subject["etl"].is_null()) subject["etl"] = Json::array();
    if (!subject["etl"].is_array()) throw std::runtime_error("the subject's datasets are not a list");
    subject["etl"].push_back(record);
  });
  if (saved == subjects::WriteOutcome::not_found) {
    tasks::update_task_status(task_id, "failed", text_of(t, "progress_modal.subject_not_found"));
    return;
  }
  if (saved != subjects::WriteOutcome::saved) {
    tasks::update_task_status(task_id, "failed", text_of(t, "common.save_failed"));
    return;
  }
  // The status is set last, so a task seen as completed already has its progress at 100 and its
  // record saved.
  tasks::update_task_progress(task_id, 100, text_of(t, "progress_modal.completed_title"));
  tasks::update_task_status(task_id, "completed", std::nullopt, Json{{"etl_id", etl_id}, {"row_count", written.row_count}});
}

}  // namespace

void _save_dataset_bg(const std::string& task_id, const Json& name, const Json& subject_id, const Json& query_id,
                      const Json& steps, const Json& /*preview_id*/, const Json& user_id, const std::string& lang) {
  const foundation::Translator t = foundation::get_translator(lang);
  try {
    run_save(task_id, name, subject_id, query_id, steps, user_id, t);
  } catch (...) {
    // The exception is held in a pointer because it is used twice, for the readable message and
    // for the trace.
    const std::exception_ptr failure = std::current_exception();
    tasks::update_task_status(task_id, "failed",
                              foundation::failure_message(failure, text_of(t, "datastudio.unknown_error")) + "\n" + foundation::failure_trace(failure));
  }
}

web::Response save_dataset(web::Request& request) {
  const Json& body = request.get_json_object();
  auto field = [&](const char* key) { return body.contains(key) ? body[key] : Json(nullptr); };
  const Json name = field("name");
  const Json subject_id = field("subject_id");
  const Json query_id = field("query_id");
  const Json steps = body.contains("steps") ? body["steps"] : Json::array();
  const Json session = field("ds_session_id");
  if (!py::truthy(name) || !py::truthy(query_id)) return error_answer(reader_text("datastudio.name_and_query_required"), 400);
  // The preview session must be present in the request even though the build runs the query again
  // and does not read it.
  if (!py::truthy(session)) return error_answer(reader_text("datastudio.session_missing"), 400);
  // An absent step list has already become an empty one, but an explicit null is refused here.
  if (!steps.is_array()) return error_answer(reader_text("datastudio.steps_not_list"), 400);
  // The language and the user are read now, while the request is being handled, and handed to the
  // task as plain values.
  const std::string lang = request_language();
  const Json user_id = users::current_user().id.value_or(Json(nullptr));
  const std::string task_id = tasks::create_task("etl_save", text::replace_all(reader_text("datastudio.save_task_name"), "{name}", py::str(name)), 4);
  // Everything is captured by copy, because this function can return while the task is still
  // running.
  tasks::run_in_background(task_id, [=] { _save_dataset_bg(task_id, name, subject_id, query_id, steps, session, user_id, lang); });
  return web::jsonify(Json{{"success", true},
                           {"task_id", task_id},
                           {"message", reader_text("datastudio.save_started")}});
}

}  // namespace vx::datastudio
