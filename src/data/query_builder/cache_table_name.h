// Table names of the file source cache, formed from a sheet name or an uploaded file name.
#pragma once

#include <string>
#include <string_view>

namespace vx::query_builder {

// Letters and digits folded to ASCII by their base letter ("Satışlar" -> "Satislar", the
// Turkish dotless "ı" as "i"); every other character but ASCII letters, digits and "_" becomes
// one "_"; "t_" goes in front of a leading digit.
std::string cache_table_name(std::string_view start);

// The name earlier versions gave: every character but ASCII letters, digits and "_" one "_"
// ("Satışlar" -> "Sat__lar"). A rebuilt cache keeps a view under it, so that queries saved
// against it still read.
std::string earlier_cache_table_name(std::string_view start);

// The starting text of a CSV file's table: the file name without directory and last
// extension, and without the upload's 32-character prefix and its "_".
std::string csv_table_start(std::string_view path);

}  // namespace vx::query_builder
