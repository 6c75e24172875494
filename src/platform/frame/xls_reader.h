// The older binary workbook format (.xls, BIFF) read through libfreexl.
#pragma once

#include "platform/frame/workbook.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx::frame {

// Throws std::runtime_error with the library's reason for a file it cannot read.
std::vector<Worksheet> read_xls(const std::filesystem::path& path);
std::vector<std::string> xls_sheet_names(const std::filesystem::path& path);

}  // namespace vx::frame
