// Ad-hoc store queries (program-composed SQL only) and table exports to CSV and XLSX.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/frame/frame.h"

namespace vx::store {

// Runs `sql` (composed by the program, never outside text) on the thread's read connection;
// only statements that read are accepted. Failures print "DuckDB sorgu hatası: ..." and give
// the empty frame. `connection_id` is accepted and not used.
frame::Frame execute_query(std::string_view sql, const std::optional<std::string>& connection_id = std::nullopt);

// COPY <table> TO '<path>' (HEADER, DELIMITER ','). False after "DuckDB CSV export hatası: ...".
bool export_table_to_csv(std::optional<std::string_view> table_name, const std::string& csv_path);

// The whole table as one worksheet (header row, data rows, no index column), written in
// constant-memory mode. False after "DuckDB Excel export hatası: ..." when the read or the
// write fails; an empty table gives a header-only workbook.
bool export_table_to_excel(std::optional<std::string_view> table_name, const std::string& excel_path);

// Writes `df` as an XLSX workbook without the index column (throws on failure).
void write_frame_to_xlsx(const frame::Frame& df, const std::string& path);

}  // namespace vx::store
