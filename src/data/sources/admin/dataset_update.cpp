// Updating a dataset from a source table: the subject's dataset list, the column check before an
// update (a sample of 10 rows through the dataset's steps) and the background upsert by key
// columns.
#include "app/common/counts_text.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "data/etl/steps.h"
#include "data/etl/writer.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_identifiers.h"
#include "data/query_builder/source_query.h"
#include "data/sources/admin/dataset_update.h"
#include "data/sources/admin/handlers.h"
#include "data/sources/admin/request_values.h"
#include "data/steps/engine.h"
#include "data/store/catalogue.h"
#include "data/store/frame_prep.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/py/datetime.h"
#include "platform/py/format.h"
#include "platform/py/str.h"
#include "platform/pybridge/bridge.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <cmath>

namespace vx::sources::admin {
namespace {

using Json = vx::json::Json;

web::Response error(const std::string& text, int status) { return web::jsonify(Json{{"error", text}}, status); }

// Null becomes empty text, so callers can test for a missing value with empty(). Other values take
// their text form, which makes the number 5 and the text "5" equal when ids are compared through
// it.
std::string text_form(const Json& value) { return value.is_null() ? std::string() : py::str(value); }

// A body that is not an object is replaced by an empty one, so the handlers end in their
// missing-parameter answers instead of failing on a lookup. The empty object is static because a
// reference to it is returned.
const Json& body_of(web::Request& request) {
  static const Json empty = Json::object();
  const Json& raw = request.get_json();
  return raw.is_object() ? raw : empty;
}

// A missing key and a stored null look the same to callers. The result is a copy, so it stays
// valid when the object it came from is gone.
Json member(const Json& obj, const char* key) { return obj.contains(key) ? obj[key] : Json(nullptr); }


// The first dataset whose id equals `etl_id` in the subjects whose id reads `subject_id`.
std::optional<Json> find_target(const std::string& subject_id, const Json& etl_id, bool first_subject_only) {
  // The two ids are compared differently: the subject's as text, the dataset's as a JSON value, so
  // a dataset id sent as "5" does not match a stored number 5. The dataset is returned as a copy,
  // independent of the loaded list.
  for (const Json& subject : subjects::load_subjects()) {
    if (!subject.is_object() || text_form(member(subject, "id")) != subject_id) continue;
    const Json etls = member(subject, "etl");
    if (etls.is_array())
      for (const Json& etl : etls)
        if (etl.is_object() && member(etl, "id") == etl_id) return etl;
    // With first_subject_only the search ends at the first subject with this id, even when a later
    // one with the same id holds the dataset.
    if (first_subject_only) return std::nullopt;
  }
  return std::nullopt;
}

// The first table name as the source's dialect quotes it, read whole (`limit` rows at most when
// given; SQL Server with TOP).
std::string source_select(const std::string& connection_id, const std::string& table, std::optional<int> limit) {
  // A connection without a provider goes on with an empty provider name.
  const std::string provider = query_builder::get_connection_params(connection_id).provider.value_or("");
  if (!limit) return query_builder::select_all_statement(provider, table);
  // The row limit stands in a different place for each dialect: a limit of 10 gives "SELECT TOP 10
  // * FROM ..." here and a trailing " LIMIT 10" in the general case below.
  if (provider == "mssql")
    return "SELECT TOP " + std::to_string(*limit) + " * FROM " + query_builder::quote_source_table(provider, table);
  return query_builder::select_all_statement(provider, table) + " LIMIT " + std::to_string(*limit);
}

// Python's truth rules apply: null, empty text, zero and an empty list all count as missing.
bool required(const Json& v) { return py::truthy(v); }

// Column names as the store names them, each once, in their order.
std::vector<std::string> store_names(const std::vector<std::string>& labels) {
  // Two labels that the store would name alike leave a single entry, at the place of the first
  // one.
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    std::string n = store::safe_column_name(label);
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  }
  return out;
}

// The values both the update check and the update need; nullopt when one is missing (the
// check's and the update's "Eksik parametre").
struct UpdateRequest {
  Json etl_id;
  std::string subject_id;
  std::string connection_id;
  Json tables;
};
std::optional<UpdateRequest> update_request(const Json& body) {
  // A missing "tables" becomes an empty list, which the check below refuses like any other empty
  // list. After a successful return tables[0] therefore exists.
  UpdateRequest r{member(body, "etl_id"), text_form(member(body, "subject_id")), text_form(member(body, "connection_id")),
                  body.contains("tables") ? body["tables"] : Json::array()};
  // The connection id is tested as it was posted and not as text, because the number 0 would read
  // "0" and pass as non-empty. The subject id is tested only as text, so 0 is accepted there.
  if (!required(r.etl_id) || !required(member(body, "connection_id")) || !r.tables.is_array() || r.tables.empty() ||
      r.subject_id.empty())
    return std::nullopt;
  return r;
}

// The mutex guards the object returned by observer(). Both are function-local statics, created on
// first use, so no start-up order between files matters.
std::mutex& observer_lock() {
  static std::mutex m;
  return m;
}
// Read and replace this object only while observer_lock() is held; a background run may be reading
// it while another thread sets it.
UpdateProgressObserver& observer() {
  static UpdateProgressObserver o;
  return o;
}

// The task registry is updated first, so an observer that looks the task up finds the progress it
// is being told about.
void report(const std::string& task_id, int progress, const std::string& message) {
  tasks::update_task_progress(task_id, progress, message);
  UpdateProgressObserver o;
  {
    // The observer is copied under the lock and called after its release. A call under the lock
    // would block for good if the observer set a new one, since std::mutex is not recursive.
    std::lock_guard guard(observer_lock());
    o = observer();
  }
  if (o) o(task_id, progress, message);
}

}  // namespace

void set_update_progress_observer(UpdateProgressObserver o) {
  // A report that has already taken its copy still calls the old observer after this returns.
  std::lock_guard guard(observer_lock());
  observer() = std::move(o);
}

web::Response get_subject_etls(web::Request& request) {
  const Json& body = body_of(request);
  const std::string subject_id = text_form(member(body, "subject_id"));
  if (subject_id.empty()) return error(common::tr("datasource.update_subject_id_required"), 400);
  std::optional<Json> subject;
  for (const Json& s : subjects::load_subjects())
    if (s.is_object() && text_form(member(s, "id")) == subject_id) {
      // The first match is copied out, because the loop's reference ends with the loop.
      subject = s;
      break;
    }
  if (!subject) return error(common::tr("datasource.update_subject_not_found"), 404);
  std::vector<std::pair<Json, Json>> queries;  // id -> name; the later of two equal ids wins
  const Json qs = member(*subject, "queries");
  if (qs.is_array())
    for (const Json& q : qs)
      if (q.is_object()) queries.emplace_back(member(q, "id"), member(q, "name"));
  Json etls = Json::array();
  const std::string unknown_query = common::tr("datasource.update_unknown_query");
  const Json list = member(*subject, "etl");
  if (list.is_array()) {
    for (const Json& etl : list) {
      if (!etl.is_object()) continue;
      // The unknown-query text is the starting value and stays for a dataset without a source
      // query, for an id that no query has, and for a query with an empty name.
      Json query_name = unknown_query;
      const Json source = member(etl, "source_query_id");
      if (py::truthy(source)) {
        // Walking backwards makes the last of several equal ids win. The search stops there even
        // if that query has no name, so an earlier duplicate does not supply one.
        for (auto it = queries.rbegin(); it != queries.rend(); ++it)
          if (it->first == source) {
            if (py::truthy(it->second)) query_name = it->second;
            break;
          }
      }
      const Json table = member(etl, "duckdb_table");
      const Json rows = member(etl, "row_count");
      // A null or missing table and row count go out as empty text and 0, while a missing id or
      // name stays null.
      etls.push_back(Json{{"id", member(etl, "id")},
                          {"name", member(etl, "name")},
                          {"query_name", query_name},
                          {"duckdb_table", table.is_null() ? Json("") : table},
                          {"row_count", rows.is_null() ? Json(0) : rows}});
    }
  }
  return web::jsonify(Json{{"success", true}, {"etls", etls}});
}

web::Response validate_etl_update(web::Request& request) {
  const std::optional<UpdateRequest> in = update_request(body_of(request));
  if (!in) return error(common::tr("datasource.update_missing_parameter"), 400);
  const Json& etl_id = in->etl_id;
  const Json& tables = in->tables;
  const std::string& connection_id = in->connection_id;
  // All subjects with this id are searched here, whereas the background run stops at the first.
  const std::optional<Json> target = find_target(in->subject_id, etl_id, false);
  if (!target) return error(common::tr("datasource.update_etl_not_found"), 404);
  const std::string duckdb_table = text_form(member(*target, "duckdb_table"));
  // A dataset record without a store table has nothing to compare with, so the check ends before
  // the source is queried.
  if (duckdb_table.empty()) return error(common::tr("datasource.update_etl_table_missing"), 400);
  try {
    const std::optional<store::TableInfo> info = store::get_table_info(duckdb_table);
    if (!info) return error(common::tr("datasource.update_table_info_failed"), 400);
    // Table and source columns both pass through store_names, so the comparison below is not upset
    // by spellings that the store would change anyway.
    const std::vector<std::string> etl_columns = store_names(info->columns);
    const Json first = tables[0];
    if (!py::truthy(first)) return error(common::tr("datasource.update_table_name_required"), 400);
    // Ten rows are enough to learn the columns, and they keep the replay of the steps short.
    const std::string sql = source_select(connection_id, text_form(first), 10);
    query_builder::UserQueryFrame result = query_builder::execute_user_query_frame(connection_id, sql, false);
    if (result.error) return error(text::fill_placeholders(common::tr("datasource.update_file_read_failed"), {{"cause", *result.error}}), 400);
    frame::Frame sample = std::move(result.frame);
    const Json steps = member(*target, "steps");
    // An empty sample skips the steps, and the check then uses the columns as the source names
    // them.
    if (sample.num_rows() > 0 && steps.is_array() && !steps.empty()) {
      try {
        // The sample is replaced only when all the steps succeed. If one throws, the failure is
        // logged and the check goes on with the source's own columns.
        sample = steps::process_steps(sample, steps);
      } catch (const pybridge::InterpreterExit&) {
        // An interpreter exit is handed on, so it is neither logged as a step failure nor turned
        // into an error reply.
        throw;
      } catch (const std::exception& e) {
        log::root_logger().warning(std::string("Validation Step Simulation Error: ") + e.what());
      }
    }
    const std::vector<std::string> file_columns = store_names(sample.columns());
    Json missing = Json::array();
    std::string joined;
    // Only columns that the table has and the source lacks are collected; extra source columns are
    // no obstacle. With table columns id, name, total and source columns id, total, note, the list
    // is just "name".
    for (const std::string& c : etl_columns) {
      if (std::find(file_columns.begin(), file_columns.end(), c) != file_columns.end()) continue;
      // The separator depends on missing being empty, so this line must come before the push_back.
      joined += (missing.empty() ? "" : ", ") + c;
      missing.push_back(c);
    }
    // A failed comparison is a finished check, so it is sent without the error status that the
    // refusals above carry.
    if (!missing.empty())
      return web::jsonify(Json{{"valid", false}, {"missing_columns", missing}, {"error", text::fill_placeholders(common::tr("datasource.update_missing_columns"), {{"columns", joined}})}});
    return web::jsonify(Json{{"valid", true}, {"etl_columns", etl_columns}, {"file_columns", file_columns}});
  } catch (const pybridge::InterpreterExit&) {
    throw;
  } catch (...) {
    // The exception is kept as a pointer so that both the message and the trace can be drawn from
    // the same failure.
    const std::exception_ptr failure = std::current_exception();
    return error(text::fill_placeholders(common::tr("datasource.update_validation_failed"),
                                     {{"cause", foundation::failure_message(failure, "unknown error")}}) +
                     "\n" +
                     foundation::failure_trace(failure),
                 500);
  }
}

void _update_etl_bg(const std::string& task_id, const Json& etl_id, const std::string& subject_id,
                    const std::string& connection_id, const Json& tables, const Json& index_columns,
                    const std::optional<std::string>& user_id, const std::string& lang) {
  // The language arrives as a parameter, read from the session while the request was being served,
  // so the run does not depend on a session of its own.
  const foundation::Translator translator = foundation::get_translator(lang);
  auto t = [&](std::string_view key) { return text_form(translator(key)); };
  // Counts in the task's language's marks ("2.001" in Turkish).
  const text::NumberMarks marks = common::number_marks(t);
  auto grouped = [&](std::int64_t n) { return text::format_count(n, marks); };
  // Like this function it returns void, so "return fail(...)" marks the task and leaves in one
  // statement.
  auto fail = [&](const std::string& text) { tasks::update_task_status(task_id, "failed", text); };
  try {
    tasks::update_task_status(task_id, "running");
    report(task_id, 0, t("progress_modal.loading_etl_info"));
    // The dataset is looked up again from its ids, since it may have changed or gone after the
    // request. Only the first subject with this id is considered.
    const std::optional<Json> target = find_target(subject_id, etl_id, true);
    if (!target) return fail(t("progress_modal.etl_not_found"));
    const std::string table_name = text_form(tables[0]);
    report(task_id, 10, t("progress_modal.validating") + " " + table_name);
    const std::string sql = source_select(connection_id, table_name, std::nullopt);
    report(task_id, 20, t("progress_modal.running_sql") + ": " + table_name);
    query_builder::UserQueryFrame result = query_builder::execute_user_query_frame(connection_id, sql, false);
    if (result.error) return fail(t("progress_modal.sql_error") + ": " + *result.error);
    // An empty result ends the run as failed before the store table is touched.
    if (result.frame.num_rows() == 0) return fail(t("progress_modal.no_data_found"));
    // This counts the rows as the source delivered them. It is taken before the frame is moved and
    // before the steps, which may add or drop rows, and the later messages and "updated_rows" keep
    // using it.
    const std::int64_t row_count = static_cast<std::int64_t>(result.frame.num_rows());
    report(task_id, 40,
                                t("progress_modal.creating_dataframe") + ": " + grouped(row_count) + " " + t("db_config.rows"));
    frame::Frame df = std::move(result.frame);
    const Json steps = member(*target, "steps");
    if (steps.is_array() && !steps.empty()) {
      report(task_id, 50, t("progress_modal.processing"));
      try {
        // Unlike in the check, a failing step ends the run here, so rows that went through only
        // some of the steps are not merged.
        df = etl::apply_etl_steps(df, steps);
      } catch (const pybridge::InterpreterExit&) {
        throw;
      } catch (const std::exception& e) {
        log::root_logger().error(std::string("Update ETL Step Error: ") + e.what());
        return fail(text::fill_placeholders(t("datasource.update_steps_failed"), {{"cause", e.what()}}));
      }
    }
    const std::string duckdb_table = text_form(member(*target, "duckdb_table"));
    if (duckdb_table.empty()) return fail(t("progress_modal.db_table_not_found"));
    report(task_id, 60,
                                t("progress_modal.upsert_start") + ": " + duckdb_table + " (" + grouped(row_count) + " " +
                                    t("db_config.rows") + ")");
    std::vector<std::string> keys;
    // Keys are taken as text and passed on in the order they were posted.
    for (const Json& k : index_columns) keys.push_back(text_form(k));
    const etl::MergeProgress progress = [&](std::int64_t current, std::int64_t total, const std::string& message) {
      if (total == 0) throw std::runtime_error("division by zero");
      // The merge fills the range from 60 to 100 that the earlier stages leave. With current 2 of
      // total 3, 2/3 * 40 is 26.67, cut to 26, and the task shows 86.
      const int p = 60 + static_cast<int>(static_cast<double>(current) / static_cast<double>(total) * 40);
      // The store names its steps in fixed words ("Chunk 2/3", "Tamamlandı"): said in the task's language.
      std::string step = message;
      unsigned index = 0, count = 0;
      char tail = 0;
      // The comparison is with the store's own fixed word, so a change of that wording there has
      // to be repeated here, or the text is shown as it came.
      if (message == "Tamamlandı") step = t("progress_modal.completed_title");
      else if (std::sscanf(message.c_str(), "Chunk %u/%u%c", &index, &count, &tail) == 2)
        step = text::fill_placeholders(t("progress_modal.chunk_of"), {{"index", grouped(index)}, {"count", grouped(count)}});
      report(task_id, p, step + " (" + grouped(current) + "/" + grouped(total) + ")");
    };
    const bool success =
        etl::upsert_dataframe_to_table(df, duckdb_table, keys, user_id, etl_id, etl::kDefaultUpsertChunkSize, progress);
    if (!success) return fail(t("progress_modal.upsert_failed"));

    // The dataset record as the file holds it now, changed by id; the table's rows after the merge.
    const std::optional<store::TableInfo> info = store::get_table_info(duckdb_table);
    // If the table's details cannot be read after the merge, the number of source rows stands in
    // for the table's row count.
    const Json stored_rows = info ? Json(info->row_count) : Json(row_count);
    bool found = false;
    // The change is made on the subject that update_subject hands over, not on the copy in target,
    // which was read before the query and the merge and may be out of date by now.
    const subjects::WriteOutcome written = subjects::update_subject(Json(subject_id), [&](Json& subject) {
      // Returning without a change leaves found false, which the check after the call reports as a
      // missing dataset.
      if (!subject.contains("etl") || !subject["etl"].is_array()) return;
      for (Json& etl : subject["etl"]) {
        if (!etl.is_object() || member(etl, "id") != etl_id) continue;
        etl["row_count"] = stored_rows;
        etl["last_refreshed"] = py::isoformat(py::now_local());
        // The flag carries the result out of the callback, since the write outcome alone does not
        // tell whether the dataset was there.
        found = true;
        return;
      }
    });
    // Two cases end here, a failed write and a dataset that is no longer there, each with its own
    // text. The merge is already done at this point, so the table holds the new rows although the
    // task is marked failed.
    if (written != subjects::WriteOutcome::saved || !found)
      return fail(written == subjects::WriteOutcome::failed ? t("common.save_failed") : t("progress_modal.etl_not_found"));
    report(task_id, 100,
                                t("progress_modal.completed_title") + ": " + grouped(row_count) + " " +
                                    t("progress_modal.rows_upserted"));
    // The status is set last, so a task that reads "completed" has its dataset record written as
    // well.
    tasks::update_task_status(task_id, "completed", std::nullopt, Json{{"updated_rows", row_count}});
  } catch (...) {
    // Whatever escapes the steps above ends as a failed task with message and trace, an
    // interpreter exit included.
    const std::exception_ptr failure = std::current_exception();
    fail(foundation::failure_message(failure, t("datastudio.unknown_error")) + "\n" + foundation::failure_trace(failure));
  }
}

web::Response update_etl(web::Request& request) {
  const Json& body = body_of(request);
  const std::optional<UpdateRequest> in = update_request(body);
  // Without "index_columns" the list is empty and the request is refused below, because the merge
  // has no key to match rows by.
  const Json index_columns = body.contains("index_columns") ? body["index_columns"] : Json::array();
  if (!in || !index_columns.is_array() || index_columns.empty()) return error(common::tr("datasource.update_missing_parameter"), 400);
  // Language and user are read here, while the request's session is at hand, and go to the
  // background run as plain values.
  const std::string lang = users::session_language().value_or("tr");
  const Json user = users::current_user().id.value_or(Json(nullptr));
  const std::optional<std::string> user_id = user.is_null() ? std::nullopt : std::optional<std::string>(text_form(user));
  const std::string task_id = tasks::create_task(
      "etl_update", text::fill_placeholders(common::tr("datastudio.update_task_name"), {{"name", text_form(in->tables[0])}}), 1);
  // The lambda holds copies of all it uses. body refers to data of the request, which may be gone
  // when the run starts, so r is copied from *in and nothing is captured by reference.
  tasks::run_in_background(task_id, [=, r = *in] {
    _update_etl_bg(task_id, r.etl_id, r.subject_id, r.connection_id, r.tables, index_columns, user_id, lang);
  });
  // The reply says only that the run was started; its outcome is found through the task id.
  return web::jsonify(Json{{"success", true}, {"task_id", task_id}, {"message", t("db_config.etl_update_started")}});
}

}  // namespace vx::sources::admin
