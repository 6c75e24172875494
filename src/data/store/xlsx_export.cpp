// The XLSX export of a store table, written by libxlsxwriter in constant-memory mode.
#include <xlsxwriter.h>

#include <cmath>
#include <stdexcept>

#include "data/store/internal/failure_report.h"
#include "data/store/query_export.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"

namespace vx::store {
namespace {

// Exports one store table to an .xlsx file. The table is read whole into a frame, then written as
// a header row and one sheet row per frame row, the cell kind chosen by column type. Inside the
// writer a failure is an exception; the export function logs it and turns it into false.
void check(lxw_error err, const char* what) {
  if (err != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(err));
}

}  // namespace

void write_frame_to_xlsx(const frame::Frame& df, const std::string& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = nullptr;
  // Zip64 lets the packed file pass the 4 GB limit of the plain zip format.
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) throw std::runtime_error("cannot create workbook " + path);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  lxw_format* datetime_format = workbook_add_format(workbook);
  format_set_num_format(datetime_format, "yyyy-mm-dd hh:mm:ss");
  try {
    if (!sheet) throw std::runtime_error("cannot add worksheet");
    for (std::size_t c = 0; c < df.num_columns(); ++c)
      check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), df.columns()[c].c_str(), nullptr), "header");
    // Constant-memory mode writes row by row, so cells go out in row order.
    std::string buf;
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
      // Sheet row 0 holds the column names, so frame row 0 lands on sheet row 1.
      const auto row = static_cast<lxw_row_t>(r + 1);
      for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const frame::Column& col = df.column_at(c);
        const auto cc = static_cast<lxw_col_t>(c);
        // A null writes nothing, which leaves the cell blank.
        if (col.is_null(r)) continue;
        switch (col.type()) {
          case frame::Type::int64: worksheet_write_number(sheet, row, cc, static_cast<double>(col.ints()[r]), nullptr); break;
          case frame::Type::float64:
            // NaN and the infinities have no numeric form in a sheet, so their cells stay blank
            // too.
            if (std::isfinite(col.floats()[r])) worksheet_write_number(sheet, row, cc, col.floats()[r], nullptr);
            break;
          case frame::Type::boolean: worksheet_write_boolean(sheet, row, cc, col.bools()[r], nullptr); break;
          case frame::Type::datetime: {
            // Excel serial days since 1899-12-30.
            const double days = static_cast<double>(col.ints()[r]) / 86400e9 + 25569.0;
            // The stored value counts nanoseconds from 1970-01-01, which is serial day 25569. Noon
            // on 1970-01-02 is 129600e9, so 1.5 + 25569 = 25570.5. Without the format the cell
            // would show that bare number.
            worksheet_write_number(sheet, row, cc, days, datetime_format);
            break;
          }
          case frame::Type::timedelta:
            buf = col.json_at(r).get<std::string>();
            worksheet_write_string(sheet, row, cc, buf.c_str(), nullptr);
            break;
          case frame::Type::string:
            buf.assign(col.str(r));
            worksheet_write_string(sheet, row, cc, buf.c_str(), nullptr);
            break;
          case frame::Type::object: {
            const auto& v = col.objects()[r];
            if (v.is_number()) worksheet_write_number(sheet, row, cc, v.get<double>(), nullptr);
            else if (v.is_boolean()) worksheet_write_boolean(sheet, row, cc, v.get<bool>(), nullptr);
            else {
              // Text goes out as it is, since dump() would put JSON quotes around it; arrays and
              // objects become JSON text.
              buf = v.is_string() ? v.get<std::string>() : v.dump();
              worksheet_write_string(sheet, row, cc, buf.c_str(), nullptr);
            }
            break;
          }
        }
      }
    }
  } catch (...) {
    // Closing also frees the workbook. Its result is ignored here so that the first error is the
    // one reported.
    workbook_close(workbook);
    throw;
  }
  // The file is put together at closing, so a full disk or bad path can first show here. It stands
  // outside the try block because a second close would touch a freed workbook.
  check(workbook_close(workbook), "workbook");
}

bool export_table_to_excel(std::optional<std::string_view> table_name, const std::string& excel_path) {
  try {
    auto conn = get_connection();
    auto result = conn->query("SELECT * FROM " + quote_identifier(normalize_table_reference(table_name)));
    frame::Frame df = result_to_frame(result);
    // A table with columns but no rows still gives a file, holding just the header.
    if (df.num_columns() == 0) return false;
    write_frame_to_xlsx(df, excel_path);
    return true;
  } catch (...) {
    print_failure("DuckDB Excel export hatası: ", std::current_exception());
    return false;
  }
}

}  // namespace vx::store
