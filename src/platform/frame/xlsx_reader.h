// XLSX workbooks (zip of XML parts) read with minizip and a streaming expat parse.
#pragma once

#include "platform/frame/workbook.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx::frame {

// Every worksheet in workbook order (chart sheets are not worksheets). Throws
// std::runtime_error "File is not a zip file" and the like for damaged files.
std::vector<Worksheet> read_xlsx(const std::filesystem::path& path);
// At most `max_sheets` worksheets, each read up to (not including) row `max_rows` (from 0, the
// header row among them): the parse of a sheet stops there. Every read first refuses a zip
// bomb (check_zip_inflation).
std::vector<Worksheet> read_xlsx_sheets(const std::filesystem::path& path, std::size_t max_sheets, std::size_t max_rows);
// The first worksheet's header and first `rows` data rows.
Frame read_xlsx_head(const std::filesystem::path& path, std::size_t rows);
std::vector<std::string> xlsx_sheet_names(const std::filesystem::path& path);

// True when a number format code shows a date or time (letters d, m, y, h or s outside
// quoted text, escapes and bracketed colour or condition sections).
bool is_date_format_code(std::string_view code) noexcept;
// The built-in number formats Excel shows as dates or times.
bool is_builtin_date_format(int id) noexcept;

}  // namespace vx::frame
