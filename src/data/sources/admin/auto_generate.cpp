// Automatic dataset generation from source tables.
#include "data/sources/admin/auto_generate.h"

#include "app/common/counts_text.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/foundation/write_failure.h"
#include "app/users/current_user.h"
#include "data/etl/steps.h"
#include "data/etl/table_name.h"
#include "data/etl/writer.h"
#include "data/query_builder/saved_query.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_identifiers.h"
#include "data/query_builder/source_query.h"
#include "data/sources/admin/handlers.h"
#include "data/sources/admin/request_values.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/auto_etl_steps.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/os/free_memory.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <cctype>
#include <vector>

namespace vx::sources::admin {
namespace {

std::string text_form(const Json& value) {
  if (value.is_null()) return {};
  return py::str(value);
}

struct Texts {
  foundation::Translator t;
  std::string operator()(std::string_view key) const { return text_form(t(key)); }
  // " (1.234 satır)" / " (1,234 rows)": a table's rows in the reader's words and marks.
  std::string rows(std::int64_t n) const {
    const text::NumberMarks marks = common::number_marks(*this);
    return " (" + text::replace_all((*this)("progress_modal.row_count"), "{count}", text::format_count(n, marks)) + ")";
  }
};

// The records made since the last write of subjects.json.
struct Pending {
  Json queries = Json::array();
  Json etls = Json::array();
};

// Adds the pending records to the subject as the file holds it now; true when written.
subjects::WriteOutcome write_pending(const std::string& subject_id, Pending& pending) {
  const subjects::WriteOutcome outcome = subjects::update_subject(Json(subject_id), [&](Json& subject) {
    if (!subject.contains("queries")) subject["queries"] = Json::array();
    if (!subject.contains("etl")) subject["etl"] = Json::array();
    Json& queries = subject["queries"];
    Json& etls = subject["etl"];
    if (!queries.is_array() || !etls.is_array()) throw std::runtime_error("the subject's queries or datasets are not a list");
    for (const Json& q : pending.queries) queries.push_back(q);
    for (const Json& e : pending.etls) etls.push_back(e);
  });
  if (outcome == subjects::WriteOutcome::saved) pending = Pending{};
  return outcome;
}

// Percent shown once a table's rows are loaded: the larger the table, the more of the bar is
// left for writing it.
int step_size(std::int64_t rows) { return rows < 10000 ? 45 : rows < 100000 ? 25 : 20; }

// A generated dataset's name in the reader's words: "satislar (Otomatik)", and for a file source
// with the file's type, so that a CSV and a workbook of one name are told apart wherever
// datasets are listed by name: "satislar (CSV, Otomatik)".
std::string generated_name(const std::string& table, const std::string& file_type, const Texts& tx) {
  std::string name = tx(file_type.empty() ? "datasource.auto_dataset_name" : "datasource.auto_dataset_name_file");
  text::replace_all_in(name, "{table}", table);
  text::replace_all_in(name, "{type}", file_type);
  return name;
}

// Why a table's store write made no dataset, in the reader's words: the disk that is full or the
// store's memory limit, else the source's own error, else the store's.
std::string write_failure(const etl::EtlWriteResult& written, const Texts& tx) {
  if (std::optional<std::string> cause = foundation::failed_write_cause(tx.t)) return *cause;
  if (written.error && *written.error != etl::kChunkWriteFailed) return *written.error;
  return "DuckDB Update Error";
}

// What one table gave: a dataset, nothing for a table without rows, or the reason it failed.
struct TableOutcome {
  bool made = false;
  std::optional<std::string> failure;
};

// One table: its saved query, then its dataset when its rows reach the store. The rows go from the source into the store in chunks, as
// a saved query's dataset is built, the automatic steps replayed on each (on the whole result
// when they need it); the table is held whole only when its chunks disagree on a column's kind.
TableOutcome generate_one(const std::string& task_id, const std::string& connection_id, const std::string& provider,
                  const std::string& connection_name, const std::string& file_type, const std::string& subject_id,
                  const std::string& table, std::int64_t position, const Json& user_id, const Texts& tx,
                  Pending& pending, Json& made) {
  tasks::update_task_progress(task_id, 0, table + " " + tx("progress_modal.preparing"), position);
  const std::string sql = query_builder::select_all_statement(provider, table);
  Json query = query_builder::new_saved_query("Auto_" + table, sql,
                                              Json{{"connectionId", connection_id}, {"nodes", Json::array()}, {"links", Json::array()}},
                                              user_id);
  const Json query_id = query["id"];
  pending.queries.push_back(std::move(query));

  tasks::update_task_progress(task_id, 10, table + " " + tx("progress_modal.running_sql"));
  // The columns are known before any row is read: the steps proposed for them go with the rows.
  const Json preview = query_builder::execute_user_query(
      connection_id, query_builder::preview_sql(provider, sql), false);
  if (preview.contains("error")) return {.failure = text_form(preview["error"])};
  std::vector<std::string> columns;
  if (preview.contains("columns") && preview["columns"].is_array())
    for (const Json& c : preview["columns"]) columns.push_back(text_form(c));
  const Json auto_steps = tasks::get_auto_etl_steps(columns);
  const bool with_steps = auto_steps.is_array() && !auto_steps.empty();

  const std::string loaded = table + " " + tx("progress_modal.data_loaded");
  std::int64_t rows_taken = 0;
  const etl::RowProgress on_chunk = [&](std::int64_t rows, const std::string&) {
    rows_taken = rows;
    tasks::update_task_progress(task_id, 10, loaded + tx.rows(rows));
  };
  auto [etl_id, table_name] = etl::build_etl_table_name(Json(subject_id));
  Json applied_steps = with_steps ? auto_steps : Json::array();
  auto plugin_error = [&](const std::string& text) {
    // The dataset is made from the rows as loaded; only steps that ran are recorded with it.
    foundation::print_sink()("Auto ETL Plugin Error for " + table + ": " + text);
    applied_steps = Json::array();
  };
  auto stream = [&] {
    rows_taken = 0;
    return etl::write_stream_query_to_table(connection_id, sql, table_name, etl_id, applied_steps,
                                            etl::kDefaultStreamChunkSize, on_chunk);
  };
  etl::EtlWriteResult written = stream();
  if (!written.success && written.steps_failed) {
    plugin_error(written.error.value_or("unknown error"));
    written = stream();
  }
  if (!written.success && written.error == etl::kChunkWriteFailed && !foundation::last_write_lacked_space() &&
      !foundation::last_write_short_of_store_memory()) {
    // The store refused a later chunk's rows: a column of a source without fixed types (an
    // uploaded file's) changed its kind past the first chunk. Read whole, the column takes
    // the one kind that holds all of its values.
    const os::ReleaseFreeMemoryAtEnd release;
    query_builder::UserQueryFrame res = query_builder::execute_user_query_frame(connection_id, sql, false);
    if (res.error) return {.failure = *res.error};
    if (res.frame.num_rows() == 0) return {};
    rows_taken = static_cast<std::int64_t>(res.frame.num_rows());
    frame::Frame df = std::move(res.frame);
    if (!applied_steps.empty()) {
      try {
        df = etl::apply_etl_steps(df, applied_steps);
      } catch (...) {
        plugin_error(foundation::failure_message(std::current_exception(), "unknown error"));
      }
    }
    written = etl::write_dataframe_to_table(df, table_name, etl_id);
  }
  // A source that failed, a table without rows and a failed store write make no dataset.
  if (!written.success) return {.failure = write_failure(written, tx)};
  if (written.row_count == 0) return {};
  const std::int64_t row_count = rows_taken > 0 ? rows_taken : written.row_count;
  tasks::update_task_progress(task_id, 10 + step_size(row_count), loaded + tx.rows(row_count));

  const std::string name = generated_name(table, file_type, tx);
  Json dataset = query_builder::new_generated_dataset(etl_id, name, query_id, applied_steps, table_name,
                                                     written.row_count, user_id);
  // Same-named tables of two connections give datasets of one name: the label tells them apart.
  if (!connection_name.empty()) dataset["label"] = name + " · " + connection_name;
  made.push_back(Json{{"id", etl_id}, {"name", dataset.value("label", dataset["name"])}});
  pending.etls.push_back(std::move(dataset));
  tasks::update_task_progress(task_id, 100,
                              table + " " + tx("progress_modal.completed_title") + tx.rows(row_count),
                              position + 1);
  return {.made = true};
}

void run_generation(const std::string& task_id, const Json& connection_id, const std::string& subject_id,
                    const Json& tables, const Json& user_id, const Texts& tx) {
  tasks::update_task_status(task_id, "running");
  if (!subjects::find_subject(Json(subject_id))) {
    tasks::update_task_status(task_id, "failed", tx("progress_modal.subject_not_found"));
    return;
  }
  const std::string connection = text_form(connection_id);
  const query_builder::ConnectionParams params = query_builder::get_connection_params(connection);
  const std::string provider = params.provider.value_or("");
  const Json name = params.record.is_object() ? params.record.value("name", Json(nullptr)) : Json(nullptr);
  const std::string connection_name = name.is_string() ? name.get<std::string>() : std::string();
  // A workbook or CSV source: its file's type ("CSV", "XLSX").
  std::string file_type;
  if (provider == "excel" && params.record.is_object() && params.record.value("database", Json()).is_string()) {
    const std::string path = params.record["database"].get<std::string>();
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find('/', dot) == std::string::npos)
      for (char c : path.substr(dot + 1)) file_type += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  Pending pending;
  Json made = Json::array();  // {id, name} of each dataset made, for the answer
  std::int64_t created_count = 0;
  std::vector<std::string> failures;  // "table: why", one per table that made no dataset
  const std::int64_t total = tables.is_array() ? static_cast<std::int64_t>(tables.size()) : 0;
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string table = text_form(tables[static_cast<std::size_t>(i)]);
    try {
      // A table without rows makes no dataset and is no failure: there was nothing to write.
      const TableOutcome outcome = generate_one(task_id, connection, provider, connection_name, file_type, subject_id,
                                                table, i, user_id, tx, pending, made);
      if (outcome.failure)
        failures.push_back(table + ": " + *outcome.failure);
      else if (outcome.made)
        ++created_count;
      if ((i + 1) % 5 == 0) write_pending(subject_id, pending);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      const std::string text = foundation::failure_message(failure, "unknown error");
      foundation::print_sink()("Error processing table " + table + ": " + text);
      failures.push_back(table + ": " + (foundation::lacks_space(failure) ? tx("limits.save_no_space") : text));
    }
  }
  const subjects::WriteOutcome written = write_pending(subject_id, pending);
  if (written != subjects::WriteOutcome::saved) {
    tasks::update_task_status(task_id, "failed",
                              written == subjects::WriteOutcome::not_found ? tx("progress_modal.subject_not_found")
                                                                           : tx("common.save_failed"));
    return;
  }
  std::string tables_done = tx("progress_modal.tables_done");
  text::replace_all_in(tables_done, "{done}", std::to_string(created_count));
  text::replace_all_in(tables_done, "{total}", std::to_string(total));
  Json result{{"created_count", created_count}, {"total_tables", total}, {"subject_id", subject_id},
              {"datasets", std::move(made)}};
  // A run that made fewer datasets than it was asked for has failed, and says why for each
  // table; the datasets it made are kept and listed.
  if (!failures.empty()) {
    std::string why;
    for (const std::string& failure : failures) why += (why.empty() ? "" : "; ") + failure;
    tasks::update_task_progress(task_id, 100, tables_done);
    tasks::update_task_status(task_id, "failed", why, std::move(result));
    return;
  }
  tasks::update_task_progress(task_id, 100, tx("progress_modal.completed_title") + ": " + tables_done);
  tasks::update_task_status(task_id, "completed", std::nullopt, std::move(result));
}

}  // namespace

void _auto_generate_etl_bg(const std::string& task_id, const Json& connection_id, const std::string& subject_id,
                           const Json& tables, const Json& user_id, const std::string& lang) {
  const Texts tx{foundation::get_translator(lang)};
  try {
    run_generation(task_id, connection_id, subject_id, tables, user_id, tx);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    tasks::update_task_status(task_id, "failed",
                              foundation::failure_message(failure, "Unknown error") + "\n" + foundation::failure_trace(failure));
  }
}

web::Response auto_generate_etl(web::Request& request) {
  const Json& raw = request.get_json();
  const Json body = raw.is_object() ? raw : Json::object();
  const Json connection_id = body.contains("connection_id") ? body["connection_id"] : Json(nullptr);
  const std::string subject_id = body.contains("subject_id") ? text_form(body["subject_id"]) : std::string();
  const Json tables = body.contains("tables") ? body["tables"] : Json::array();
  if (!py::truthy(connection_id) || subject_id.empty() || !tables.is_array() || tables.empty())
    return web::jsonify(Json{{"error", t("common.missing_info")}}, 400);

  const std::string lang = users::session_language().value_or("tr");
  const Json user_id = users::current_user().id.value_or(Json(nullptr));
  const std::string count = std::to_string(tables.size());
  const std::string task_id =
      tasks::create_task("auto_etl", "Auto ETL: " + count + " tablo", static_cast<std::int64_t>(tables.size()));
  tasks::run_in_background(task_id, [=] { _auto_generate_etl_bg(task_id, connection_id, subject_id, tables, user_id, lang); });

  std::string message = t(tables.size() == 1 ? "db_config.auto_etl_success_msg_one" : "db_config.auto_etl_success_msg");
  vx::text::replace_all_in(message, "{count}", count);
  return web::jsonify(Json{{"success", true}, {"task_id", task_id}, {"message", message}});
}

}  // namespace vx::sources::admin
