// Table names of the file source cache, formed from a sheet name or an uploaded file name.
#pragma once

#include <string>
#include <string_view>

namespace vx::query_builder {

// Every character but ASCII letters, digits and "_" becomes "_" (byte for byte of a
// character); "t_" goes in front of a leading digit.
std::string cache_table_name(std::string_view start);

// The starting text of a CSV file's table: the file name without directory and last
// extension, and without the upload's 32-character prefix and its "_".
std::string csv_table_start(std::string_view path);

}  // namespace vx::query_builder
