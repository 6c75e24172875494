// File uploads into the upload folder, and the column preview of an uploaded workbook or CSV
// file with a suggested SQL type per column.
#include "data/sources/admin/handlers.h"

#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "data/query_builder/date_forms.h"
#include "data/query_builder/number_forms.h"
#include "data/query_builder/upload_paths.h"
#include "data/sources/providers/file_providers.h"
#include "platform/frame/file_limits.h"
#include "platform/frame/text_form.h"
#include "platform/frame/workbook.h"
#include "platform/os/random.h"
#include "platform/text/replace.h"
#include "platform/text/file_name.h"

#include <cmath>
#include <exception>
#include <filesystem>

namespace vx::sources::admin {
namespace {

namespace fs = std::filesystem;
using Json = vx::json::Json;

constexpr const char* kUploadExtensions[] = {".db", ".sqlite", ".sqlite3", ".xlsx", ".xls", ".csv"};
constexpr std::size_t kPreviewRows = 5;

web::Response error(std::string text, int status) { return web::jsonify(Json{{"error", std::move(text)}}, status); }

bool accepted_extension(const std::string& ext) {
  for (const char* e : kUploadExtensions)
    if (ext == e) return true;
  return false;
}

// "{accepted}" of a refusal: the extensions taken, as the chooser of the form lists them.
std::string with_accepted(std::string message, std::initializer_list<const char*> extensions) {
  std::string list;
  for (const char* e : extensions) list += (list.empty() ? "" : ", ") + std::string(e);
  return text::replace_all(std::move(message), "{accepted}", list);
}

bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// DATE for date-times that are all midnights (a workbook's date cells), else TIMESTAMP.
std::string stamped_date_type(const frame::Column& col, std::size_t rows) {
  constexpr std::int64_t kNsPerDay = 86'400'000'000'000;
  for (std::size_t i = 0; i < std::min(rows, col.size()); ++i) {
    const std::int64_t ns = col.ints()[i];
    if (ns != frame::kNaT && ns % kNsPerDay != 0) return "TIMESTAMP";
  }
  return "DATE";
}

// INTEGER, REAL, TIMESTAMP or TEXT for a column as a reader types the rows read: whole numbers
// without a gap are integers, numbers with a fraction or a gap are real, date-times are
// timestamps, everything else is text. The CSV
// reader types the rows it read; the workbook reader types a column from the whole sheet, so
// for a workbook the numbers are looked at again over the rows shown.
std::string suggested_type(const frame::Column& col, std::size_t rows, bool whole_sheet_types) {
  using frame::Type;
  if (!whole_sheet_types) {
    if (col.type() == Type::int64) return "INTEGER";
    if (col.type() == Type::datetime) return "TIMESTAMP";
    return col.type() == Type::float64 ? "REAL" : "TEXT";
  }
  switch (col.type()) {
    case Type::int64:
      return "INTEGER";
    case Type::float64: {
      bool gap = false, fraction = false;
      const auto& v = col.floats();
      for (std::size_t i = 0; i < rows; ++i) {
        if (col.is_null(i)) gap = true;
        else if (!whole(v[i])) fraction = true;
      }
      return rows > 0 && !gap && !fraction ? "INTEGER" : "REAL";
    }
    case Type::object: {
      bool numbers = rows > 0, gap = false, fraction = false;
      for (std::size_t i = 0; i < rows && numbers; ++i) {
        if (col.is_null(i)) {
          gap = true;
          continue;
        }
        const Json& cell = col.objects()[i];
        if (!cell.is_number() || cell.is_boolean()) numbers = false;
        else if (cell.is_number_float() && !whole(cell.get<double>())) fraction = true;
      }
      if (!numbers) return "TEXT";
      return gap || fraction ? "REAL" : "INTEGER";
    }
    case Type::datetime:
      return "TIMESTAMP";
    default:
      return "TEXT";
  }
}

Json schema_of(const frame::Frame& head, bool whole_sheet_types) {
  Json entries = Json::array();
  const std::size_t rows = head.num_rows();
  for (std::size_t c = 0; c < head.num_columns(); ++c) {
    const frame::Column& col = head.column_at(c);
    Json entry{{"name", head.columns()[c]},
               {"suggested_type", suggested_type(col, rows, whole_sheet_types)},
               {"sample", rows == 0 ? std::string() : frame::CellText(col)(0)}};
    // Numbers written as text ("68.044,86") and dates written as text ("28.11.2023"), or a
    // workbook's date cells: the form offers to store them as numbers or dates.
    if (entry["suggested_type"] == "TEXT") {
      if (query_builder::reads_as_numbers(col, rows)) entry["proposed_type"] = "REAL";
      else if (const auto dated = query_builder::proposed_date_type(col, rows)) entry["proposed_type"] = *dated;
    } else if (entry["suggested_type"] == "TIMESTAMP" && col.type() == frame::Type::datetime) {
      entry["proposed_type"] = stamped_date_type(col, rows);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string unreadable(const std::string& path) {
  return text::replace_all(common::tr("datasource.upload_unreadable"), "{file}", query_builder::uploaded_file_name(path));
}

std::string file_limit_text(const frame::FileLimitError& e) {
  const bool inflation = e.kind() == frame::FileLimitError::Kind::inflation;
  std::string text = common::tr(inflation ? "limits.workbook_too_large" : "limits.csv_too_wide");
  const std::size_t at = text.find("{file}");
  if (at != std::string::npos) text.replace(at, 6, e.file());
  return text;
}

}  // namespace

web::Response upload_db_file(web::Request& request) {
  const web::FileStorage* file = request.files().find("file");
  if (!file) return error(common::tr("datasource.upload_file_missing"), 400);
  if (file->filename.empty()) return error(common::tr("datasource.upload_no_file"), 400);
  const std::string filename = text::download_file_name(file->filename, "");
  if (!accepted_extension(providers::lower_extension(filename))) return error(with_accepted(common::tr("datasource.upload_unsupported"),
                                                                                                 {".xlsx", ".xls", ".csv", ".db", ".sqlite", ".sqlite3"}), 400);

  const fs::path uploads = fs::path(foundation::directories().BASE_DIR) / "DataSet" / "uploads";
  fs::create_directories(uploads);
  const fs::path file_path = uploads / (os::uuid4_hex() + "_" + filename);
  try {
    file->save(file_path);
    return web::jsonify(Json{{"success", true}, {"path", file_path.string()}, {"filename", filename}});
  } catch (...) {
    return error(text::fill_placeholders(common::tr("datasource.upload_error"), {{"cause", foundation::failure_message(std::current_exception())}}), 500);
  }
}

web::Response get_file_schema(web::Request& request) {
  const Json& body = request.get_json();
  if (!body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
  const Json path_value = body.value("path", Json(nullptr));
  const std::string path = path_value.is_string() ? path_value.get<std::string>() : std::string();
  // Only files inside the upload folders are read; any other path is not there.
  const auto file = path.empty() ? std::nullopt : query_builder::resolve_upload_path(path);
  if (!file) return error(common::tr("datasource.upload_file_missing"), 404);
  const std::string ext = providers::lower_extension(path);
  try {
    if (ext == ".xlsx" || ext == ".xls") {
      const frame::Frame head = frame::read_workbook_head(*file, kPreviewRows);
      return web::jsonify(Json{{"success", true}, {"schema", schema_of(head, true)}});
    }
    if (ext == ".csv") {
      const std::optional<frame::CsvTable> head = providers::read_csv_head_table(*file, kPreviewRows);
      if (!head) return error(unreadable(path), 400);
      Json answer{{"success", true},
                  {"schema", schema_of(head->frame, false)},
                  {"delimiter", std::string(1, head->delimiter)}};
      // The save leaves such lines out and says so; the preview of the first rows alike.
      if (head->skipped.count > 0) {
        answer["skipped_lines"] = head->skipped.count;
        answer["skipped_line_numbers"] = head->skipped.first_lines;
      }
      return web::jsonify(answer);
    }
    return error(with_accepted(common::tr("datasource.upload_unsupported_short"), {".xlsx", ".xls", ".csv"}), 400);
  } catch (const frame::FileLimitError& e) {
    return error(file_limit_text(e), 400);
  } catch (const std::runtime_error& e) {
    // The readers' failures: a damaged workbook is named as the save and the test name it.
    foundation::print_sink()("[DataSource] " + path + " cannot be read: " + e.what());
    return error(unreadable(path), 400);
  } catch (...) {
    return error(foundation::failure_message(std::current_exception(), "unknown error"), 500);
  }
}

}  // namespace vx::sources::admin
