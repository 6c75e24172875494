// The upload of a CSV or Excel file into the browser's playground session and the background
// build of its store table.
#include "ai/playground/handlers.h"
#include "ai/playground/sessions.h"
#include "data/etl/steps.h"
#include "data/query_builder/csv_source.h"
#include "data/query_builder/number_forms.h"
#include "data/etl/writer.h"
#include "data/store/store.h"
#include "data/tasks/auto_etl_steps.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/write_failure.h"
#include "platform/frame/csv.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/file_limits.h"
#include "platform/frame/xls_reader.h"
#include "platform/frame/xlsx_reader.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/os/random.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/files.h"
#include "platform/web/multipart.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vx::playground {
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kAllowedExtensions = {".csv", ".xls", ".xlsx"};

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string extension_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : lower_ascii(name.substr(dot));
}

// Date-times read from the file (a workbook's date cells, "28.11.2023" texts) are dates: DATE
// when every one is a midnight, else TIMESTAMP.
std::string schema_type(const frame::Column& column) {
  const std::string_view dtype = column.dtype();
  if (dtype == "int64") return "INTEGER";
  if (dtype == "float64") return "REAL";
  if (column.type() == frame::Type::datetime) {
    constexpr std::int64_t kNsPerDay = 86'400'000'000'000;
    for (std::size_t r = 0; r < column.size(); ++r) {
      const std::int64_t ns = column.ints()[r];
      if (ns != frame::kNaT && ns % kNsPerDay != 0) return "TIMESTAMP";
    }
    return "DATE";
  }
  return "TEXT";
}

std::string preview_text(const frame::Column& column, std::size_t row) {
  const Json cell = column.json_at(row);
  if (cell.is_null()) return "";
  if (cell.is_string()) return cell.get<std::string>() == "nan" ? "" : cell.get<std::string>();
  if (cell.is_number_float()) {
    const double v = cell.get<double>();
    return std::isnan(v) ? "" : json::float_repr(v);
  }
  if (cell.is_boolean()) return cell.get<bool>() ? "True" : "False";
  return cell.dump();
}

void print(const std::string& line) { foundation::print_sink()(line); }

}  // namespace

// Uploads are read the way the data source form reads them: the same encodings and separators
// for CSV files, then the numbers and dates written as text ("68.044,86", "28.11.2023") read as
// the form proposes them, so a Turkish export sums here as it does as a dataset.
std::optional<frame::Frame> _read_file(const std::string& file_path, const std::string& ext,
                                       frame::SkippedLines* skipped) {
  if (ext == ".xlsx") {
    std::vector<frame::Worksheet> sheets = frame::read_xlsx_sheets(file_path, 1, static_cast<std::size_t>(-1));
    return sheets.empty() ? frame::Frame() : query_builder::apply_proposed_types(sheets.front().data);
  }
  if (ext == ".xls") {
    std::vector<frame::Worksheet> sheets = frame::read_xls(file_path);
    return sheets.empty() ? frame::Frame() : query_builder::apply_proposed_types(sheets.front().data);
  }
  if (ext != ".csv") return std::nullopt;
  frame::check_csv_width(file_path);
  query_builder::CsvSourceRead read;
  try {
    read = query_builder::read_csv_source(file_path, {}, [](const std::string&) {});
  } catch (const frame::FileLimitError&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;  // no encoding and separator read it
  }
  if (skipped) *skipped = read.skipped;
  return query_builder::apply_proposed_types(read.frame);
}

web::Response api_upload(web::Request& request) {
  std::string session_id = current_session_id();
  if (!current_session_meta()) {
    // No session of this user's yet (or the cookie names one that is gone or not theirs).
    session_id = create_or_refresh_session(current_owner()).first;
    set_current_session_id(session_id);
  }
  const web::FileStorage* file = request.files().find("file");
  if (!file) return error_answer(tr_in(session_lang(), "playground.file_not_found"));
  if (file->filename.empty()) return error_answer(tr_in(session_lang(), "playground.no_file_chosen"));
  const std::string file_name = web::secure_filename(file->filename);
  const std::string ext = extension_of(file_name);
  if (std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), ext) == kAllowedExtensions.end())
    return error_answer(tr_in(session_lang(), "playground.unsupported_format"));

  const fs::path dir = get_session_dir(session_id);
  fs::create_directories(dir);
  const Json meta = load_session_metadata(session_id).value_or(Json::object());
  if (const Json old = meta.value("file_path", Json()); old.is_string() && !old.get<std::string>().empty()) {
    std::error_code ec;
    if (fs::is_regular_file(old.get<std::string>(), ec)) fs::remove(old.get<std::string>(), ec);
  }
  const fs::path stored = dir / ("data" + ext);
  try {
    file->save(stored);
  } catch (const std::exception& e) {
    // The system's own reason goes to the log; the reader is told what it means for them.
    print("[Playground] " + file_name + " cannot be stored: " + e.what());
    const bool full = foundation::lacks_space(std::current_exception());
    return error_answer(tr_in(session_lang(), full ? "limits.upload_no_space" : "playground.upload_error"), 500);
  }
  std::optional<frame::Frame> df;
  frame::SkippedLines skipped;
  try {
    df = _read_file(stored.string(), ext, &skipped);
  } catch (const frame::FileLimitError& e) {
    const bool inflation = e.kind() == frame::FileLimitError::Kind::inflation;
    return error_answer(text::replace_all(tr_in(session_lang(), inflation ? "limits.workbook_too_large" : "limits.csv_too_wide"),
                                          "{file}", file_name));
  } catch (const std::exception& e) {
    // The reader's own reason goes to the log; the reader of the page is told which file.
    print("[Playground] " + file_name + " cannot be read: " + e.what());
    return error_answer(text::replace_all(tr_in(session_lang(), "playground.file_unreadable"), "{file}", file_name));
  }
  if (!df || df->empty()) return error_answer(tr_in(session_lang(), "playground.file_empty"));

  Json schema = Json::array(), preview = Json::array(), columns = Json::array();
  for (std::size_t c = 0; c < df->num_columns(); ++c) {
    schema.push_back({{"name", df->columns()[c]}, {"type", schema_type(df->column_at(c))}});
    columns.push_back(df->columns()[c]);
  }
  for (std::size_t r = 0; r < std::min<std::size_t>(6, df->num_rows()); ++r) {
    Json row = Json::object();
    for (std::size_t c = 0; c < df->num_columns(); ++c) row[df->columns()[c]] = preview_text(df->column_at(c), r);
    preview.push_back(std::move(row));
  }
  // The data cache: the table as read, so that the build parses nothing again.
  const fs::path cache = dir / "data_cache.csv";
  frame::CsvOptions csv;
  csv.index = false;
  os::atomic_write_file(cache, frame::to_csv(*df, csv), 0600);

  const bool recorded = update_session_metadata(
      session_id, Json{{"file_path", stored.string()}, {"file_name", file_name}, {"parquet_path", cache.string()},
                       {"row_count", df->num_rows()}, {"columns", columns}, {"duckdb_table", nullptr},
                       {"etl_id", nullptr}});
  if (!recorded) return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  Json answer{{"success", true},
              {"session_id", session_id},
              {"file_name", file_name},
              {"row_count", df->num_rows()},
              {"column_count", df->num_columns()},
              {"schema", schema},
              {"preview", preview}};
  // Lines with more fields than the header are left out, never silently.
  if (skipped.count > 0) {
    answer["skipped_lines"] = skipped.count;
    answer["skipped_line_numbers"] = skipped.first_lines;
  }
  return web::jsonify(answer);
}

web::Response api_start_etl(web::Request&) {
  const std::string session_id = current_session_id();
  if (!is_valid_session_id(session_id)) return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  const std::optional<Json> meta = current_session_meta();
  if (!meta) return error_answer(tr_in(session_lang(), "playground.session_expired"));
  const Json cache = meta->value("parquet_path", Json());
  std::error_code ec;
  if (!cache.is_string() || cache.get<std::string>().empty() || !fs::exists(cache.get<std::string>(), ec))
    return error_answer(tr_in(session_lang(), "playground.upload_first"));
  const Json name = meta->value("file_name", Json());
  const std::string task_id =
      tasks::create_task("playground_etl", "Playground ETL: " + (name.is_string() ? name.get<std::string>() : ""), 3);
  // The session names its build, so that its progress is answered to the session's owner alone.
  if (!update_session_metadata(session_id, Json{{"etl_task_id", task_id}})) {
    tasks::update_task_status(task_id, "failed", tr_in(session_lang(), "playground.session_not_found"));
    return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  }
  const std::string path = cache.get<std::string>();
  tasks::run_in_background(task_id, [task_id, session_id, path, lang = session_lang()] { _etl_bg(task_id, session_id, path, lang); });
  return web::jsonify(Json{{"success", true}, {"task_id", task_id}});
}

void _etl_bg(const std::string& task_id, const std::string& session_id, const std::string& parquet_path,
             const std::string& lang) {
  const auto t = [&](const char* key) { return tr_in(lang, std::string("playground.") + key); };
  // Counts in the language's marks ("2.000" in Turkish).
  const std::string group_mark = tr_in(lang, "limits.digit_group_mark");
  const auto count = [&](std::int64_t n) { return text::group_thousands(n, group_mark == "limits.digit_group_mark" ? "," : group_mark); };
  try {
    tasks::update_task_status(task_id, "running");
    tasks::update_task_progress(task_id, 10, t("etl_reading"));
    // The cache holds the upload's numbers and dates in their plain forms: read as the upload was.
    frame::Frame df = query_builder::apply_proposed_types(frame::read_csv(parquet_path).frame);
    if (df.empty()) {
      tasks::update_task_status(task_id, "failed", t("etl_empty"));
      return;
    }
    tasks::update_task_progress(task_id, 35,
                                text::replace_all(t("etl_rows_loaded"), "{rows}", count(static_cast<std::int64_t>(df.num_rows()))));
    try {
      const Json steps = tasks::get_auto_etl_steps(df.columns());
      if (steps.is_array() && !steps.empty()) df = etl::apply_etl_steps(df, steps);
    } catch (const std::exception& e) {
      print(std::string("[Playground ETL] Plugin step error (non-fatal): ") + e.what());
    }
    const std::string etl_id = os::uuid4();
    const std::string table = "pg_" + session_id.substr(0, 8) + "_" + etl_id.substr(0, 8);
    tasks::update_task_progress(task_id, 70, t("etl_writing"));
    const etl::EtlWriteResult written = etl::write_dataframe_to_table(df, table, etl_id);
    if (!written.success) {
      tasks::update_task_status(task_id, "failed", t("etl_write_failed"));
      return;
    }
    const std::int64_t rows = written.row_count ? written.row_count : static_cast<std::int64_t>(df.num_rows());
    Json columns = Json::array();
    for (const std::string& c : df.columns()) columns.push_back(c);
    // The new table is in place before the session names it; the session's earlier build goes
    // only afterwards, so the chat never finds the session without a table.
    const Json before = load_session_metadata(session_id).value_or(Json::object()).value("duckdb_table", Json());
    const Json result{{"duckdb_table", table}, {"etl_id", etl_id}, {"row_count", rows}, {"columns", columns}};
    if (!update_session_metadata(session_id, result)) {
      store::drop_table(table);
      tasks::update_task_status(task_id, "failed", t("session_not_found"));
      return;
    }
    if (before.is_string() && before.get<std::string>().starts_with("pg_") && before.get<std::string>() != table)
      store::drop_table(before.get<std::string>());
    tasks::update_task_progress(task_id, 100, text::replace_all(t("etl_ready"), "{rows}", count(rows)));
    tasks::update_task_status(task_id, "completed", std::nullopt, result);
  } catch (const std::exception& e) {
    // The failure's text, then its trace; the registry keeps the record's head.
    tasks::update_task_status(task_id, "failed",
                              std::string(e.what()) + "\nTraceback (most recent call last):\n  in vx::playground::_etl_bg\n" +
                                  foundation::failure_trace(std::current_exception()));
  }
}

}  // namespace vx::playground
