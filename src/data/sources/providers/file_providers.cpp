// SQLite and Excel/CSV: forms and the file tests. Posted paths are accepted only as files inside
// the upload folders; anything else is answered as a file that is not there.
#include "data/sources/providers/file_providers.h"

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "data/query_builder/csv_source.h"
#include "data/query_builder/upload_paths.h"
#include "data/sources/providers/first_value.h"
#include "data/sources/providers/form_markup.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/file_limits.h"
#include "platform/frame/workbook.h"
#include "platform/py/str.h"
#include "platform/sql/sqlite_client.h"
#include "platform/sql/sqlite_database.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

namespace vx::sources::providers {
namespace {

namespace fs = std::filesystem;

const LangTexts kSqliteTexts{{"sqlite"}};

const LangTexts kExcelTexts{{"excel"}};

struct FileForm {
  const char* label_key;
  const char* input_id;
  const char* accept;
  const char* onchange;
  const char* icon;
  const char* path_id;
  const char* status_id;
};

constexpr FileForm kSqliteForm{"database_file",        "sqlite_file_upload", ".db,.sqlite,.sqlite3",
                               "uploadDbFile('sqlite_file_upload', 'database_path')", "fas fa-hdd",
                               "database_path",        "sqlite_upload_status"};
constexpr FileForm kExcelForm{"excel_file",        "excel_file_upload", ".xlsx,.xls,.csv",
                              "uploadDbFile('excel_file_upload', 'excel_db_path')", "fas fa-file-excel",
                              "excel_db_path",     "excel_upload_status"};

std::string file_form(const Json& config, const TextTable& t, const FileForm& f) {
  std::string out;
  name_group(out, config, t, false);
  out += "<div class=\"mb-3\">\n";
  out += "  <label class=\"form-label\">" + text(t, f.label_key) + "</label>\n";
  out += "  <div class=\"input-group mb-2\">\n";
  out += std::string("    <input type=\"file\" class=\"form-control\" id=\"") + f.input_id + "\" accept=\"" + f.accept +
         "\" onchange=\"" + f.onchange + "\">\n";
  out += "  </div>\n";
  out += "  <div class=\"input-group\">\n";
  out += std::string("    <span class=\"input-group-text bg-light text-muted\"><i class=\"") + f.icon + "\"></i></span>\n";
  out += std::string("    <input type=\"text\" class=\"form-control bg-light\" name=\"database\" id=\"") + f.path_id +
         "\" value=\"" + prefill(config, "database") + "\" readonly placeholder=\"" + text(t, "path_placeholder") + "\" required>\n";
  out += "  </div>\n";
  out += std::string("  <div class=\"form-text\" id=\"") + f.status_id + "\">" + text(t, "select_file") + "</div>\n";
  out += "</div>\n";
  return out;
}

}  // namespace

const std::vector<std::string>& csv_test_encodings() {
  static const std::vector<std::string> list = {"utf-8", "iso-8859-9", "latin1", "cp1254", "cp1252", "ISO-8859-1"};
  return list;
}

std::optional<frame::CsvTable> read_csv_head_table(const std::filesystem::path& file, std::size_t rows) {
  try {
    query_builder::CsvSourceRead read = query_builder::read_csv_source(file, {}, [](const std::string&) {}, rows);
    return frame::CsvTable{std::move(read.frame), read.delimiter, std::move(read.skipped)};
  } catch (const frame::FileLimitError&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;  // no encoding and separator read it
  }
}

std::optional<frame::Frame> read_csv_head(const std::filesystem::path& file, std::size_t rows) {
  std::optional<frame::CsvTable> table = read_csv_head_table(file, rows);
  if (!table) return std::nullopt;
  return std::move(table->frame);
}

std::string lower_extension(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t first_other = base.find_first_not_of('.');
  if (first_other == std::string_view::npos) return {};
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot < first_other) return {};
  std::string ext(base.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string sqlite_form_html(const Json& config, std::string_view lang) {
  return file_form(config, kSqliteTexts.pick(lang), kSqliteForm);
}

std::string excel_form_html(const Json& config, std::string_view lang) {
  return file_form(config, kExcelTexts.pick(lang), kExcelForm);
}

std::string sqlite_file_not_found_text() {
  const std::string lang = foundation::session_lang_provider ? foundation::session_lang_provider().value_or("tr") : "tr";
  return text(kSqliteTexts.pick(lang), "file_not_found");
}

ProviderTestResult sqlite_test_connection(const Json& params, std::string_view lang) {
  const TextTable& t = kSqliteTexts.pick(lang);
  try {
    const std::string path = param(params, "database").value_or("");
    if (path.empty()) return test_failure(text(t, "no_file"));
    const auto file = query_builder::resolve_upload_path(path);
    if (!file) return test_failure(text(t, "file_not_found"));
    sql::sqlite::OpenOptions options;
    options.mode = sql::sqlite::OpenMode::ReadOnly;
    auto connection = sql::client::sqlite_connection(sql::sqlite::Database(*file, options));
    const FirstValue version = first_value(*connection, "SELECT sqlite_version()");
    // sqlite_version() does not touch the file: reading its schema makes a file that is not a
    // database fail here ("file is not a database").
    first_value(*connection, "SELECT count(*) FROM sqlite_master");
    connection->close();
    return test_success(text(t, "success"), Json{{"sqlite_version", version.text.value_or("")},
                                                 {"database", fs::path(path).filename().string()}});
  } catch (const std::exception& e) {
    return test_failure(text(t, "error") + " " + e.what());
  }
}

ProviderTestResult excel_test_connection(const Json& params) {
  const foundation::Translator t = foundation::get_translator();
  try {
    const std::string path = param(params, "database").value_or("");
    if (path.empty()) return test_failure(py::str(t("db_config.file_not_specified")));
    const auto file = query_builder::resolve_upload_path(path);
    if (!file) return test_failure(py::str(t("db_config.file_not_found")));
    const std::string ext = lower_extension(path);
    if (ext == ".xlsx" || ext == ".xls") {
      const std::vector<std::string> sheets = frame::workbook_sheet_names(*file);
      std::string shown;
      for (std::size_t i = 0; i < sheets.size() && i < 3; ++i) shown += (i ? ", " : "") + sheets[i];
      if (sheets.size() > 3) shown += "...";
      return test_success(py::str(t("db_config.excel_connection_success")),
                          Json{{"sheets", shown}, {"count", sheets.size()}});
    }
    if (ext == ".csv") {
      const std::optional<frame::CsvTable> head = read_csv_head_table(*file, 10);
      if (!head) return test_failure(py::str(t("db_config.csv_read_error")));
      std::string columns;
      const auto& names = head->frame.columns();
      for (std::size_t i = 0; i < names.size(); ++i) columns += (i ? ", " : "") + names[i];
      Json details{{"columns", columns}, {"delimiter", "Otomatik"}};
      if (head->skipped.count > 0) details["skipped_lines"] = head->skipped.count;
      return test_success(py::str(t("db_config.csv_connection_success")), std::move(details));
    }
    // The extensions this provider's form takes.
    return test_failure(text::replace_all(py::str(t("datasource.upload_unsupported")), "{accepted}", ".xlsx, .xls, .csv"));
  } catch (const frame::FileLimitError& e) {
    return test_failure(py::str(t("db_config.file_read_error")) + ": " + e.what());
  } catch (const std::exception& e) {
    // The reader's own reason goes to the log; the reader of the page is told which file.
    foundation::print_sink()("[DataSource] " + param(params, "database").value_or("") + " cannot be read: " + e.what());
    return test_failure(text::replace_all(py::str(t("datasource.upload_unreadable")), "{file}",
                                          query_builder::uploaded_file_name(param(params, "database").value_or(""))));
  }
}

}  // namespace vx::sources::providers
