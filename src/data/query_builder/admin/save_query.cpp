// The save of a query and the background build of its raw dataset.
#include "data/query_builder/admin/save_query.h"

#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/foundation/write_failure.h"
#include "app/users/current_user.h"
#include "data/etl/table_name.h"
#include "data/etl/writer.h"
#include "data/query_builder/admin/handlers.h"
#include "data/query_builder/saved_query.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_identifiers.h"
#include "data/query_builder/source_query.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/auto_etl_steps.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/format.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <stdexcept>

namespace vx::query_builder::admin {
namespace {

std::string text_form(const Json& value) {
  if (value.is_null()) return {};
  return py::str(value);
}

std::string now_text() { return py::isoformat(py::now_local()); }

// The texts of one run, in the language the request had.
struct Texts {
  foundation::Translator t;
  std::string operator()(std::string_view key) const { return text_form(t(key)); }
};

bool is_true(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && py::truthy(*it);
}

// The dataset the save rebuilds: the first auto-generated one built from the query, else the
// first one built from it that waits for its first build.
const Json* dataset_to_refresh(const Json& etl_list, const std::string& saved_query_id) {
  if (!etl_list.is_array()) return nullptr;
  const Json* chosen = nullptr;
  for (const Json& etl : etl_list) {
    if (!etl.is_object() || etl.value("source_query_id", Json(nullptr)) != Json(saved_query_id)) continue;
    if (is_true(etl, "is_auto_generated")) return &etl;
    if (!chosen && is_true(etl, "needs_initial_build")) chosen = &etl;
  }
  return chosen;
}

// Stores the query in the subject; its id. A query id the subject does not hold makes a new
// query with a new id.
std::string store_query(Json& subject, const Json& query_name, const Json& sql_query, const Json& diagram_data,
                        const Json& query_id, const Json& user_id) {
  if (!subject.contains("queries")) subject["queries"] = Json::array();
  if (!subject.contains("etl")) subject["etl"] = Json::array();
  Json& queries = subject["queries"];
  if (!queries.is_array()) throw std::runtime_error("the subject's queries are not a list");
  if (py::truthy(query_id)) {
    for (Json& q : queries) {
      if (!q.is_object() || !q.contains("id") || q["id"] != query_id) continue;
      q["name"] = query_name;
      q["sql"] = sql_query;
      q["diagram_data"] = diagram_data;
      q["updated_at"] = now_text();
      q["updated_by"] = user_id;
      return text_form(q["id"]);
    }
  }
  Json q = new_saved_query(query_name, sql_query, diagram_data, user_id);
  std::string id = q["id"].get<std::string>();
  queries.push_back(std::move(q));
  return id;
}

// The failed task of a write that found no subject or could not save.
void fail_write(const std::string& task_id, subjects::WriteOutcome outcome, const Texts& tx) {
  tasks::update_task_status(task_id, "failed",
                            outcome == subjects::WriteOutcome::not_found ? tx("query_builder.subject_not_found")
                                                                         : tx("common.save_failed"));
}

void run_save(const std::string& task_id, const std::string& subject_id, const Json& query_name, const Json& sql_query,
              const Json& diagram_data, const Json& query_id, const Json& user_id, const Texts& tx) {
  tasks::update_task_status(task_id, "running");
  tasks::update_task_progress(task_id, 10, tx("query_builder.task_saving_query"));

  const std::string connection_id = diagram_connection_id(diagram_data);
  if (connection_id.empty() || !py::truthy(sql_query)) {
    tasks::update_task_status(task_id, "failed", tx("query_builder.alert_select_connection_and_query"));
    return;
  }
  const std::string sql_text = text_form(sql_query);

  // The query is stored first: it stays whatever happens to the dataset build.
  std::string saved_query_id;
  Json etl_list = Json::array();
  const subjects::WriteOutcome stored = subjects::update_subject(Json(subject_id), [&](Json& subject) {
    saved_query_id = store_query(subject, query_name, sql_query, diagram_data, query_id, user_id);
    etl_list = subject["etl"];
  });
  if (stored != subjects::WriteOutcome::saved) return fail_write(task_id, stored, tx);

  tasks::update_task_progress(task_id, 30, tx("query_builder.task_running_query"));
  const ConnectionParams params = get_connection_params(connection_id);
  const Json preview =
      execute_user_query(connection_id, preview_sql(params.provider.value_or(""), sql_text), false);
  if (preview.contains("error")) {
    tasks::update_task_status(task_id, "failed", "SQL Error: " + text_form(preview["error"]));
    return;
  }
  std::vector<std::string> columns;
  if (preview.contains("columns") && preview["columns"].is_array())
    for (const Json& c : preview["columns"]) columns.push_back(text_form(c));
  const Json auto_steps = tasks::get_auto_etl_steps(columns);
  const bool proposed = auto_steps.is_array() && !auto_steps.empty();
  tasks::update_task_progress(task_id, 50, tx("query_builder.task_processing_result") + (proposed ? "..." : ""));

  const Json* chosen = dataset_to_refresh(etl_list, saved_query_id);
  Json etl_id = nullptr;
  std::string table_name;
  Json effective_steps = auto_steps.is_array() ? auto_steps : Json::array();
  Json chosen_copy = nullptr;
  if (chosen) {
    chosen_copy = *chosen;
    etl_id = chosen->value("id", Json(nullptr));
    const Json table = chosen->value("duckdb_table", Json(nullptr));
    if (!table.is_string() || table.get<std::string>().empty())
      throw std::runtime_error("the dataset " + text_form(etl_id) + " names no store table (duckdb_table)");
    table_name = table.get<std::string>();
    const Json steps = chosen->value("steps", Json::array());
    effective_steps = steps.is_array() ? steps : Json::array();
  } else {
    auto [new_id, new_table] = etl::build_etl_table_name(Json(subject_id));
    etl_id = new_id;
    table_name = new_table;
  }

  const std::string updating = tx("query_builder.task_updating_db");
  const std::string processed = tx("progress_modal.processed_rows");
  const etl::RowProgress on_chunk = [&](std::int64_t rows, const std::string&) {
    tasks::update_task_progress(task_id, 75,
                                updating + ": " + vx::text::replace_all(processed, "{count}", py::format_number(rows, ",d")));
  };
  const etl::EtlWriteResult written =
      etl::write_stream_query_to_table(connection_id, sql_text, table_name, etl_id, effective_steps, kSaveChunkSize, on_chunk);
  if (!written.success) {
    // The old table is kept. A source that failed on the way is named in the log (a store
    // failure logs itself); the task says only that the update failed, or why it could not be
    // written.
    if (written.error && *written.error != etl::kChunkWriteFailed)
      vx::log::root_logger().warning("[SaveQuery] the source failed while the dataset table " + table_name +
                                     " was rebuilt: " + *written.error);
    // The full disk or the store's memory limit, when that was the cause.
    tasks::update_task_status(task_id, "failed", foundation::failed_write_cause(tx.t).value_or("DuckDB Update Error"));
    return;
  }
  const std::int64_t row_count = written.row_count;
  const std::string name_text = text_form(query_name);
  // The dataset's name is data once written: the suffix is the saver's language, and a dataset
  // named earlier keeps its text until it is rebuilt.
  const std::string dataset_name = name_text + " " + tx("query_builder.raw_dataset_suffix");

  tasks::update_task_progress(task_id, 90,
                              chosen_copy.is_null() ? tx("query_builder.task_saving_db") : tx("query_builder.task_updating_db"));
  const subjects::WriteOutcome recorded = subjects::update_subject(Json(subject_id), [&](Json& subject) {
    if (!subject.contains("etl")) subject["etl"] = Json::array();
    Json& etls = subject["etl"];
    if (!etls.is_array()) throw std::runtime_error("the subject's datasets are not a list");
    if (!chosen_copy.is_null()) {
      // The rebuilt dataset, found again by its id (or its table when it has none).
      for (Json& etl : etls) {
        if (!etl.is_object()) continue;
        const bool same = chosen_copy.contains("id") ? etl.contains("id") && etl["id"] == chosen_copy["id"]
                                                     : !etl.contains("id") && etl.value("duckdb_table", Json(nullptr)) == Json(table_name);
        if (!same) continue;
        if (is_true(etl, "is_auto_generated")) etl["name"] = dataset_name;
        etl["row_count"] = row_count;
        etl["steps"] = effective_steps;
        etl["last_refreshed"] = now_text();
        etl.erase("needs_initial_build");
        break;
      }
      return;
    }
    etls.push_back(new_generated_dataset(etl_id, dataset_name, saved_query_id, effective_steps, table_name,
                                         row_count, user_id));
  });
  if (recorded != subjects::WriteOutcome::saved) return fail_write(task_id, recorded, tx);

  tasks::update_task_progress(task_id, 100, tx("query_builder.task_completed"));
  tasks::update_task_status(task_id, "completed", std::nullopt, Json{{"query_id", saved_query_id}});
}

}  // namespace

void _save_query_bg(const std::string& task_id, const std::string& subject_id, const Json& query_name,
                    const Json& sql_query, const Json& diagram_data, const Json& query_id, const Json& user_id,
                    const std::string& lang) {
  const Texts tx{foundation::get_translator(lang)};
  try {
    run_save(task_id, subject_id, query_name, sql_query, diagram_data, query_id, user_id, tx);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    tasks::update_task_status(task_id, "failed",
                              foundation::failure_message(failure, "Unknown error") + "\n" + foundation::failure_trace(failure));
  }
}

web::Response save_query(web::Request& request) {
  const Json& raw = request.get_json();
  const Json body = raw.is_object() ? raw : Json::object();
  auto field = [&](const char* key) { return body.contains(key) ? body[key] : Json(nullptr); };
  const std::string subject_id = text_form(field("subject_id"));
  const Json query_name = field("name");
  if (subject_id.empty() || !py::truthy(query_name))
    return web::jsonify(
        Json{{"error", py::str(foundation::get_translator(users::session_language().value_or("tr"))(
                           "query_builder.subject_and_name_required"))}},
        400);
  const Json sql_query = field("sql");
  const Json diagram_data = field("diagram_data");
  const Json query_id = field("query_id");
  const std::string lang = users::session_language().value_or("tr");
  const Json user_id = users::current_user().id.value_or(Json(nullptr));

  const std::string task_id = tasks::create_task("save_query", "Save Query: " + text_form(query_name), 100);
  tasks::run_in_background(task_id, [=] {
    _save_query_bg(task_id, subject_id, query_name, sql_query, diagram_data, query_id, user_id, lang);
  });
  return web::jsonify(Json{{"success", true}, {"task_id", task_id}, {"message", "İşlem başlatıldı..."}});
}

}  // namespace vx::query_builder::admin
