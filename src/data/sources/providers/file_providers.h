// The providers of uploaded files: SQLite databases, and Excel workbooks or CSV files. Their
// forms carry no server fields; the page uploads the chosen file and writes the server path it
// answers into the read-only `database` field, which the tests examine.
#pragma once

#include "data/sources/providers/provider.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/frame.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sources::providers {

std::string sqlite_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
// Opens the file read-only and asks for the SQLite version.
ProviderTestResult sqlite_test_connection(const Json& params, std::string_view lang = "tr");

std::string excel_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
// Messages come from the language files in the session's language.
ProviderTestResult excel_test_connection(const Json& params);

// The SQLite provider's file-not-found text in the session's language.
std::string sqlite_file_not_found_text();

// The encodings a CSV file is tried with, in order (Latin-1 appears under two names).
const std::vector<std::string>& csv_test_encodings();

// The first `rows` rows of a CSV file, found and read as the cache build reads the whole file
// (query_builder::read_csv_source: the same encodings and separators, lines with more fields
// than the header left out and counted); none when no encoding and separator read it.
std::optional<frame::Frame> read_csv_head(const std::filesystem::path& file, std::size_t rows);
// The same with the delimiter found.
std::optional<frame::CsvTable> read_csv_head_table(const std::filesystem::path& file, std::size_t rows);

// The extension of a file name, from its last dot on, lower-cased; empty without one (dots
// that only begin the name do not count).
std::string lower_extension(std::string_view file_name);

}  // namespace vx::sources::providers
