// Bounds checked before a data file is read: a workbook whose zip entries would inflate past
// 1 GiB or past 100 times their packed size, and a CSV whose header holds more than 16,384
// fields, are refused before their contents are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx::frame {

inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t(1) << 30;
inline constexpr std::uint64_t kMaxInflationRatio = 100;
// Below this much inflated data the ratio is not looked at: a small file cannot do harm.
inline constexpr std::uint64_t kRatioFloorBytes = std::uint64_t(64) << 20;
inline constexpr std::size_t kMaxCsvColumns = 16384;

class FileLimitError : public std::runtime_error {
 public:
  enum class Kind { inflation, columns };
  FileLimitError(Kind kind, std::string file, const std::string& message)
      : std::runtime_error(message), kind_(kind), file_(std::move(file)) {}
  Kind kind() const noexcept { return kind_; }
  // The file's name (without its folder).
  const std::string& file() const noexcept { return file_; }

 private:
  Kind kind_;
  std::string file_;
};

// Throws FileLimitError(inflation) when the entries of the zip archive at `path` declare more
// than the bounds above; a file that is not a zip archive passes (its reader says so).
void check_zip_inflation(const std::filesystem::path& path);

// Throws FileLimitError(columns) when the first record of the CSV file at `path` holds more
// than kMaxCsvColumns fields for any of the delimiters ",", ";" and tab (quotes respected).
// Reads at most as far as the end of that record.
void check_csv_width(const std::filesystem::path& path);

}  // namespace vx::frame
