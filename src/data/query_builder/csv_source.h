// Reading an uploaded CSV file whose encoding and separator are unknown: encodings and
// separators are tried in a fixed order on the first rows, then the whole file is read.
#pragma once

#include "platform/frame/csv_reader.h"
#include "platform/frame/frame.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::query_builder {

using DebugLog = std::function<void(const std::string&)>;

// The encodings tried, in order.
const std::vector<std::string>& csv_encodings();

struct CsvSourceRead {
  vx::frame::Frame frame;
  std::string encoding;
  char delimiter = ',';
  // Lines left out because they hold more fields than the header: whoever reports the read
  // to a person passes the count on.
  vx::frame::SkippedLines skipped;
};

// Throws std::runtime_error "Okunabilir bir CSV formatı bulunamadı." when no encoding and
// separator give two or more columns. `text_columns` are read as text.
//
// A fixed separator is taken when the header splits into two or more fields, each of the first
// ten rows into exactly as many, and no later separator of the list splits them evenly into
// more fields (a header such as "Fiyat (TL, KDV dahil)" in a semicolon file splits on ","
// too).
//
// `rows`, when given, reads only that many data rows once the pair is found: the column
// preview and the connection test read the file's head the way the cache build reads the
// whole file, so that the three agree.
CsvSourceRead read_csv_source(const std::filesystem::path& path, const std::vector<std::string>& text_columns,
                              const DebugLog& debug, std::optional<std::size_t> rows = std::nullopt);

}  // namespace vx::query_builder
