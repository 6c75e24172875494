// The CSV or XLSX download of a dataset's table. The file is written under DataSet/exports
// with a random suffix (two exports of one name in one second never share a file) and deleted
// once the response, which reads the file as opened, has been built.
#include "datastudio/export_dataset.h"

#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "datastudio/handlers.h"
#include "data/store/query_export.h"
#include "data/subjects/subject_store.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/fold.h"
#include "platform/web/context.h"
#include "platform/web/files.h"

#include <filesystem>

namespace vx::datastudio {
namespace fs = std::filesystem;

namespace {

// The sequence length comes from the lead byte: 0xC5 shifted right by 5 is 6, so it starts a
// two-byte sequence. A stray continuation byte or an invalid lead counts as 1, so the caller's
// loop still moves forward.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::string export_safe_name(std::string_view raw) {
  const std::string folded = text::fold_ascii(raw);
  const std::string_view name = folded;
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    // A sequence cut off at the end of the text is limited to the bytes left, so i stops exactly
    // at the end.
    const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(name[i])), name.size() - i);
    const std::string_view cp = name.substr(i, n);
    // Whole code points are tested, not single bytes. Slashes and dots fail the test, so the name
    // adds no folder level when it is joined to a path: "Satış/2024 " gives "Satis2024".
    if (cp == " " || cp == "-" || cp == "_" || py::isalnum(cp)) out.append(cp);
    i += n;
  }
  return py::rstrip(out);
}

web::Response export_dataset(web::Request& request) {
  const Json& body = request.get_json_object();
  const Json format = body.contains("format") ? body["format"] : Json("csv");
  const Json etl_id = view_arg(request, "etl_id");
  Json record = nullptr;
  for (const Json& s : subjects::load_subjects()) {
    if (!s.is_object() || !s.contains("etl") || !s["etl"].is_array()) continue;
    for (const Json& etl : s["etl"])
      if (etl.is_object() && etl.contains("id") && etl["id"] == etl_id) {
        // The id is compared as it stands, without the trimming that _find_etl_record does, and
        // the first match is copied. The break leaves only the inner loop; the null test after it
        // ends the outer one.
        record = etl;
        break;
      }
    if (!record.is_null()) break;
  }
  if (record.is_null()) return error_answer(reader_text("datastudio.dataset_record_not_found"), 404);
  const bool csv = format == Json("csv");
  if (!csv && format != Json("excel")) return error_answer(reader_text("datastudio.invalid_export_format"), 400);
  try {
    // A null or absent table name reaches the store as nullopt; other values are turned into text.
    const Json table = record.value("duckdb_table", Json(nullptr));
    const std::optional<std::string> table_name =
        table.is_null() ? std::nullopt : std::optional<std::string>(py::str(table));
    const std::string stamp = py::strftime(py::now_local(), "%Y%m%d_%H%M%S");
    const Json name = record.contains("name") ? record["name"] : Json("dataset");
    // The base is what the user sees, such as "Satis_20240305_140709" plus the extension; the
    // random part goes only into the path on disk.
    const std::string base = export_safe_name(name.is_string() ? name.get<std::string>() : py::str(name)) + "_" + stamp;
    const std::string ext = csv ? ".csv" : ".xlsx";
    const fs::path dir = fs::path(foundation::directories().BASE_DIR) / "DataSet" / "exports";
    fs::create_directories(dir);
    const fs::path path = dir / (base + "_" + os::random_hex(8) + ext);
    // Registered before the export starts, so that a partly written file is removed after an error
    // answer too. The path is captured by value because the callback outlives this function, and
    // the error_code overload keeps a failed removal from throwing.
    web::after_this_request([path](web::Response&) {
      std::error_code ec;
      fs::remove(path, ec);
    });
    const bool written = csv ? store::export_table_to_csv(table_name, path.string())
                             : store::export_table_to_excel(table_name, path.string());
    if (!written) return error_answer(csv ? "CSV export hatası" : "Excel export hatası", 500);
    web::SendFileOptions options;
    options.as_attachment = true;
    options.download_name = base + ext;
    options.mimetype = csv ? "text/csv" : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    options.conditional = false;
    return web::send_file(path, options);
  } catch (...) {
    return error_answer(foundation::failure_message(std::current_exception(), reader_text("datastudio.unknown_error")), 500);
  }
}

}  // namespace vx::datastudio
