// The scheduled dataset refresh: the dataset's saved query streamed again through its steps into
// its store table, then the dataset's row count and refresh time and the task's run time, each
// patched by id on the file as it is at that moment.
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "data/etl/writer.h"
#include "data/query_builder/saved_query.h"
#include "data/store/catalogue.h"
#include "data/subjects/subject_store.h"
#include "delivery/jobs/job_run.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "platform/py/format.h"
#include "platform/py/str.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vx::delivery::jobs {

namespace {

void print(const std::string& line) { foundation::print_sink()(line); }

// The resident set size of this process in MiB (0 when it cannot be read).
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  if (!(statm >> pages_total >> pages_resident)) return 0.0;
  return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0 / 1024.0;
}

bool absent_text(const Json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

// The early ends: printed, and recorded as a failed run with the same text.
void end_early(JobRun& run, const std::string& reason) {
  print(reason);
  run.failed(reason);
}

}  // namespace

void execute_etl_task(const Json& task_id) {
  const std::string id = py::str(task_id);
  JobRun run("etl", id, "ETL Task " + id);
  print("[" + local_time_text() + "] Starting scheduled task: " + id + " (Thread: " + thread_number() + ")");

  const std::optional<Json> task = find_task(task_id);
  if (!task) return end_early(run, "Task " + id + " not found!");
  const Json etl_id = task->value("etl_id", Json(nullptr));
  if (absent_text(etl_id)) return end_early(run, "Task has no ETL ID");

  try {
    // First pass: the first dataset of that id names the source query.
    Json first;
    for (const Json& subject : subjects::load_subjects()) {
      if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
      for (const Json& etl : subject["etl"])
        if (etl.is_object() && etl.value("id", Json(nullptr)) == etl_id) {
          first = etl;
          break;
        }
      if (!first.is_null()) break;
    }
    if (first.is_null()) return end_early(run, "ETL " + py::str(etl_id) + " not found");
    const Json query_id = first.value("source_query_id", Json(nullptr));

    // Second pass, on the file as it is now: the last query and the last dataset of their ids.
    Json query, target;
    for (const Json& subject : subjects::load_subjects()) {
      if (!subject.is_object()) continue;
      if (subject.contains("queries") && subject["queries"].is_array())
        for (const Json& q : subject["queries"])
          if (q.is_object() && q.value("id", Json(nullptr)) == query_id) query = q;
      if (subject.contains("etl") && subject["etl"].is_array())
        for (const Json& etl : subject["etl"])
          if (etl.is_object() && etl.value("id", Json(nullptr)) == etl_id) target = etl;
    }
    if (query.is_null()) return end_early(run, "Source query " + py::str(query_id) + " not found");
    if (target.is_null()) throw std::runtime_error("ETL " + py::str(etl_id) + " was removed during the refresh");
    const std::string connection_id = query_builder::diagram_connection_id(query.value("diagram_data", Json::object()));
    const Json sql = query.value("sql", Json(nullptr));
    if (connection_id.empty() || absent_text(sql)) return end_early(run, "Query connection info missing");

    print("[" + local_time_text() + "] Starting Streaming ETL for task " + id + "...");
    const Json steps = target.contains("steps") && !target["steps"].is_null() ? target["steps"] : Json::array();
    const Json table = target.value("duckdb_table", Json(nullptr));
    const std::string table_name = table.is_null() ? std::string() : py::str(table);
    const etl::EtlWriteResult written =
        etl::write_stream_query_to_table(connection_id, py::str(sql), table_name, etl_id, steps,
                                         etl::kDefaultStreamChunkSize, task_progress_callback(task_id));
    const double elapsed_s = run.elapsed_ms() / 1000.0;
    const double memory = resident_mib();
    if (!written.success) {
      print("Task " + id + " FAILED during stream processing.");
      // The full disk or the store's memory limit, when that was the cause, in the task's language.
      const Json lang = task->value("lang", Json("tr"));
      const foundation::Translator t = foundation::get_translator(lang.is_string() ? lang.get<std::string>() : "tr");
      run.failed(foundation::failed_write_cause(t).value_or("Stream processing failed"));
      return;
    }
    // A table the store cannot describe keeps the count the writer reported.
    const auto info = store::get_table_info(table_name);
    const std::int64_t rows = info ? info->row_count : written.row_count;

    // The last dataset of that id, found again on the file as it is now.
    bool patched = false;
    subjects::update_subjects([&](Json& subjects) {
      Json* last = nullptr;
      for (Json& subject : subjects)
        if (subject.is_object() && subject.contains("etl") && subject["etl"].is_array())
          for (Json& etl : subject["etl"])
            if (etl.is_object() && etl.value("id", Json(nullptr)) == etl_id) last = &etl;
      if (!last) return false;
      (*last)["row_count"] = rows;
      (*last)["last_refreshed"] = local_iso_now();
      patched = true;
      return true;
    });
    if (!patched) throw std::runtime_error("ETL " + py::str(etl_id) + " was removed during the refresh");
    record_last_run(task_id);

    print("Task " + id + " COMPLETED in " + py::format_number(elapsed_s, ".1f") + "s. Rows: " + std::to_string(rows) +
          ", Memory: " + py::format_number(memory, ".1f") + "MB");
    run.completed("Rows: " + std::to_string(rows));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    print("Task execution failed: " + foundation::failure_message(error, "Unknown error"));
    print(foundation::failure_trace(error));
    run.failed_with(error);
  }
}

}  // namespace vx::delivery::jobs
