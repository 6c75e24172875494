// CSV files into frames: one header line, double-quoted fields (line breaks allowed inside),
// lines with more fields than the header dropped, shorter lines padded with missing cells,
// and a type inferred per column from the texts (integers, floats, booleans, text).
#pragma once

#include "platform/frame/frame.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::frame {

struct CsvReadOptions {
  std::string encoding = "utf-8";
  // The field separator; none: detected from the first lines (detect_delimiter).
  std::optional<char> delimiter;
  // Reads at most this many data rows after the header.
  std::optional<std::size_t> nrows;
  // Columns (by final header name) kept as text: no type inference, missing texts still missing.
  std::vector<std::string> text_columns;
};

// Throws std::runtime_error for a file that cannot be opened, a byte sequence the encoding
// does not define, a quoted field left open at the end of the file, and "No columns to parse
// from file" for a file without a header line.
Frame read_csv(const std::filesystem::path& path, const CsvReadOptions& options = {});
// The same over bytes already in memory (still in `options.encoding`).
Frame read_csv_bytes(std::string_view bytes, const CsvReadOptions& options = {});

// The separator among ',', ';', tab, '|' and ':' that splits the first lines (quotes
// respected) into the same number of fields most often, more fields winning a tie; ','
// when none occurs.
char detect_delimiter(std::string_view text);

// Header names as the reader delivers them: an empty name becomes "Unnamed: <position>", a
// repeated name gets ".1", ".2", ... (skipping suffixes already taken).
std::vector<std::string> unique_header_names(std::vector<std::string> names);

// Texts read as missing values ("", "NA", "NULL", "nan", "#N/A", ...).
bool is_missing_text(std::string_view s) noexcept;

}  // namespace vx::frame
