// Rebuilding a dataset from its source query: the refresh inside the request with the stored
// steps, and the step update in a background task with new steps. The table is written
// first; the record (found again by id under the store's lock) changes only after a write
// that succeeded, so a failed write leaves the steps and the table as they were.
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/text/replace.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"

namespace vx::datastudio {
namespace {

// The first dataset whose id equals `etl_id` exactly; null when none.
Json find_exact(const Json& subjects, const Json& etl_id) {
  // A store that is no array, a subject without an `etl` array and a dataset without an `id` are
  // passed over instead of raising, so one malformed entry doesn't hide the good ones behind it.
  if (!subjects.is_array()) return nullptr;
  for (const Json& s : subjects) {
    if (!s.is_object() || !s.contains("etl") || !s["etl"].is_array()) continue;
    // Ids are compared as JSON values, not by their text forms. The match is returned by value, so
    // the caller holds a snapshot that later changes to the store don't touch.
    for (const Json& etl : s["etl"])
      if (etl.is_object() && etl.contains("id") && etl["id"] == etl_id) return etl;
  }
  return nullptr;
}

// Sets the fields on the record of that id, first match in stored order, under the lock.
subjects::WriteOutcome patch_record(const Json& etl_id, const std::function<void(Json&)>& change) {
  // The lambda's result says whether a record was changed: true at the first match, false when no
  // dataset carries the id.
  return subjects::update_subjects([&](Json& subjects) {
    for (Json& s : subjects) {
      if (!s.is_object() || !s.contains("etl") || !s["etl"].is_array()) continue;
      for (Json& etl : s["etl"])
        if (etl.is_object() && etl.contains("id") && etl["id"] == etl_id) {
          // The change works on the stored element itself, so the fields it doesn't set keep what
          // the store holds now, including edits made while the table was being written.
          change(etl);
          return true;
        }
    }
    return false;
  });
}

// A missing name and a null one both give the empty text; any other value is turned into text.
std::string table_of(const Json& record) {
  const Json t = record.value("duckdb_table", Json(nullptr));
  return t.is_null() ? std::string() : py::str(t);
}

// Runs in the background task and reports only through the task's progress and status. Each early
// return sets "failed" first, so a task doesn't stay "running" after the work has ended.
// Exceptions are left to the lambda in update_etl_dataset, which turns them into a failed status.
void run_update(const std::string& task_id, const Json& etl_id, const Json& steps, const foundation::Translator& t) {
  tasks::update_task_status(task_id, "running");
  tasks::update_task_progress(task_id, 10, text_of(t, "progress_modal.loading_etl_info"));
  const Json subjects = subjects::load_subjects();
  const Json record = find_exact(subjects, etl_id);
  if (record.is_null()) {
    tasks::update_task_status(task_id, "failed", text_of(t, "progress_modal.etl_not_found"));
    return;
  }
  std::string problem;
  // `problem` is read only when no source came back, and then becomes the failure text of the
  // task.
  const auto source = task_source(subjects, record.value("source_query_id", Json(nullptr)), problem);
  if (!source) {
    tasks::update_task_status(task_id, "failed", problem);
    return;
  }
  // The text goes after the name of what runs ("<name> query is running").
  tasks::update_task_progress(task_id, 30, (record.contains("name") ? py::str(record["name"]) + " " : std::string()) +
                                               text_of(t, "progress_modal.running_sql"));
  tasks::update_task_progress(task_id, 50, text_of(t, "progress_modal.writing_to_db"));
  // The new steps shape the table here, not the ones in the record. The refresh passes an empty
  // task id to the same call because it has no task.
  const etl::EtlWriteResult written = stream_into_table(*source, table_of(record), etl_id, steps, task_id, t);
  if (!written.success) {
    // The full disk or the store's memory limit, when that was the cause, before the writer's text.
    const std::string reason =
        foundation::failed_write_cause(t).value_or(written.error ? *written.error : text_of(t, "progress_modal.db_write_error"));
    log::root_logger().error("[ETL] update failed for " + py::str(etl_id) + ": " + reason);
    tasks::update_task_status(task_id, "failed", reason);
    return;
  }
  // Steps, row count and time are set in one store update, so a reader doesn't find the new steps
  // beside the row count of the previous run.
  const subjects::WriteOutcome saved = patch_record(etl_id, [&](Json& etl) {
    etl["steps"] = steps;
    etl["row_count"] = written.row_count;
    etl["last_refreshed"] = now_text();
  });
  // The table already holds the new rows at this point. `not_found` means the dataset left the
  // store between the load above and this update; any other outcome is reported as a failed save.
  if (saved != subjects::WriteOutcome::saved) {
    tasks::update_task_status(task_id, "failed",
                              saved == subjects::WriteOutcome::not_found ? text_of(t, "progress_modal.etl_not_found")
                                                                         : text_of(t, "common.save_failed"));
    return;
  }
  const std::string name = record.contains("name") ? py::str(record["name"]) : std::string();
  const std::string message = name + " " + text_of(t, "datastudio.updated_success");
  tasks::update_task_progress(task_id, 100, text_of(t, "progress_modal.completed_title"));
  // The third argument, which carries the error text on failure, stays empty here, and the result
  // goes in the fourth.
  tasks::update_task_status(task_id, "completed", std::nullopt, Json{{"message", message}, {"row_count", written.row_count}});
}

}  // namespace

// Does the whole rebuild before answering. An unknown dataset or source query gives 404, a query
// without a usable connection 400, and a failed write, a failed save or an exception inside the
// try block 500.
web::Response refresh_etl_dataset(web::Request& request) {
  const Json etl_id = view_arg(request, "etl_id");
  const Json subjects = subjects::load_subjects();
  const Json record = find_exact(subjects, etl_id);
  if (record.is_null()) return error_answer(reader_text("datastudio.dataset_record_not_found"), 404);
  try {
    const Json query = find_saved_query(subjects, record.value("source_query_id", Json(nullptr)));
    if (query.is_null()) return error_answer(reader_text("datastudio.source_query_missing"), 404);
    const auto source = query_source(query);
    if (!source) return error_answer(reader_text("datastudio.query_connection_missing"), 400);
    // Missing and null steps both become an empty list, so a dataset without steps is rebuilt from
    // its query alone.
    const Json steps = record.contains("steps") && !record["steps"].is_null() ? record["steps"] : Json::array();
    const foundation::Translator t = foundation::get_translator(request_language());
    const etl::EtlWriteResult written = stream_into_table(*source, table_of(record), etl_id, steps, "", t);
    if (!written.success)
      return error_answer(foundation::failed_write_cause(t).value_or(reader_text("datastudio.store_update_failed")), 500);
    // Steps are left out on purpose of this change: if an update stored new ones meanwhile, they
    // are not overwritten with the older ones read above.
    const subjects::WriteOutcome saved = patch_record(etl_id, [&](Json& etl) {
      etl["row_count"] = written.row_count;
      etl["last_refreshed"] = now_text();
    });
    if (saved != subjects::WriteOutcome::saved)
      return error_answer(text_of(foundation::get_translator(request_language()), "common.save_failed"), 500);
    const std::string name = record.contains("name") ? py::str(record["name"]) : std::string();
    return web::jsonify(Json{
        {"success", true},
        {"message", text::replace_all(text::replace_all(reader_text("datastudio.refreshed"), "{name}", name), "{count}",
                                      std::to_string(written.row_count))}});
  } catch (...) {
    return error_answer(foundation::failure_message(std::current_exception(), reader_text("datastudio.unknown_error")), 500);
  }
}

// Checks the input, starts the task and answers with its id. The dataset isn't looked up here, so
// an unknown id still gets a success answer and the failure shows up in the task's status.
web::Response update_etl_dataset(web::Request& request) {
  const Json& body = request.get_json_object();
  const Json session = body.value("ds_session_id", Json(nullptr));
  const Json steps = body.contains("steps") ? body["steps"] : Json::array();
  if (!py::truthy(session)) return error_answer(reader_text("datastudio.session_missing"), 400);
  // A body without `steps` passes as an empty list, while an explicit null or an object is refused
  // with 400.
  if (!steps.is_array()) return error_answer(reader_text("datastudio.steps_not_list"), 400);
  const Json etl_id = view_arg(request, "etl_id");
  const std::string lang = request_language();
  const std::string task_id = tasks::create_task("etl_update", text::replace_all(reader_text("datastudio.update_task_name"), "{name}", py::str(etl_id)), 4);
  // Captures are copies because the lambda can run after this function has returned. The language
  // travels as text and the translator is built inside the task.
  tasks::run_in_background(task_id, [=] {
    const foundation::Translator t = foundation::get_translator(lang);
    try {
      run_update(task_id, etl_id, steps, t);
    } catch (...) {
      // The failure text reads first, with the trace below it, in both the log and the task's
      // status.
      const std::exception_ptr failure = std::current_exception();
      const std::string text = foundation::failure_message(failure, text_of(t, "datastudio.unknown_error"));
      const std::string trace = foundation::failure_trace(failure);
      log::root_logger().error("[ETL] _update_dataset_bg exception for " + py::str(etl_id) + ": " + text + "\n" + trace);
      tasks::update_task_status(task_id, "failed", text + "\n" + trace);
    }
  });
  return web::jsonify(Json{{"success", true}, {"task_id", task_id}, {"message", reader_text("datastudio.update_started")}});
}

}  // namespace vx::datastudio
