// Reading an uploaded CSV file whose encoding and separator are unknown: encodings and
// separators are tried in a fixed order on the first rows, then the whole file is read.
#pragma once

#include "platform/frame/frame.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vx::query_builder {

using DebugLog = std::function<void(const std::string&)>;

// The encodings tried, in order.
const std::vector<std::string>& csv_encodings();

// Throws std::runtime_error "Okunabilir bir CSV formatı bulunamadı." when no encoding and
// separator give two or more columns. `text_columns` are read as text.
vx::frame::Frame read_csv_source(const std::filesystem::path& path, const std::vector<std::string>& text_columns,
                                 const DebugLog& debug);

}  // namespace vx::query_builder
