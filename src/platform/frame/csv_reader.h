// CSV files into frames: one header line, double-quoted fields (line breaks allowed inside),
// lines with more fields than the header left out (and reported), shorter lines padded with
// missing cells, and a type inferred per column from the texts (integers, floats, booleans,
// text).
//
// Large inputs are parsed by several threads: the text is split at line breaks, each piece is
// tokenized on its own, and a piece whose start turns out to lie inside a quoted field is
// parsed again from where the piece before it really ended. The result never depends on the
// number of threads.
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
  // Reads at most this many data rows after the header (always on one thread).
  std::optional<std::size_t> nrows;
  // Columns (by final header name) kept as text: no type inference, missing texts still missing.
  std::vector<std::string> text_columns;
  // Threads of the parse; 0 chooses from the machine and the size of the input.
  unsigned threads = 0;
};

// Lines left out of the table because they hold more fields than the header.
struct SkippedLines {
  static constexpr std::size_t kLineNumbersKept = 10;
  std::size_t count = 0;
  // Line numbers in the file (the header's first line is 1; a quoted line break counts), in
  // file order, at most kLineNumbersKept of them.
  std::vector<std::size_t> first_lines;
};

struct CsvTable {
  Frame frame;
  char delimiter = ',';
  SkippedLines skipped;
};

// Throws std::runtime_error for a file that cannot be opened, a byte sequence the encoding
// does not define, a quoted field left open at the end of the file, and "No columns to parse
// from file" for a file without a header line. A UTF-8 file is parsed straight from the file in
// blocks; other encodings are decoded whole first.
CsvTable read_csv(const std::filesystem::path& path, const CsvReadOptions& options = {});
// The same over bytes already in memory (still in `options.encoding`).
CsvTable read_csv_bytes(std::string_view bytes, const CsvReadOptions& options = {});

// The separator among ',', ';', tab, '|' and ':' that splits the first lines (quotes
// respected) into the same number of fields most often; on a tie more fields win, and ':'
// (times of day) loses to the others; ',' when none occurs.
char detect_delimiter(std::string_view text);

// Field counts of the header and of the first `records` records (blank lines skipped), quotes
// respected, for the separator search over the first rows of a file. `text` is UTF-8. Throws
// "No columns to parse from file" and the quoted-field error like the reader.
struct CsvFieldCounts {
  std::size_t header = 0;
  std::vector<std::size_t> records;
};
CsvFieldCounts csv_field_counts(std::string_view text, char delimiter, std::size_t records);

// Header names as the reader delivers them: an empty name becomes "Unnamed: <position>", a
// repeated name gets ".1", ".2", ..., skipping every name that stands in the header or was
// given before (`a,a,,a.1,a` gives a, a.2, Unnamed: 2, a.1, a.3).
std::vector<std::string> unique_header_names(std::vector<std::string> names);

// Texts read as missing values ("", "NA", "NULL", "nan", "#N/A", ...).
bool is_missing_text(std::string_view s) noexcept;

}  // namespace vx::frame
