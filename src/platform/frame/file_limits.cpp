// The data file bounds.
#include "platform/frame/file_limits.h"

#include <unzip.h>

#include <array>
#include <fstream>
#include <memory>

namespace vx::frame {

// Refuses oversized data files from cheap evidence: the sizes a zip directory declares, and the
// delimiters in a CSV's first record. Neither check unpacks an entry or parses a field, and a file
// that cannot be opened passes through.
void check_zip_inflation(const std::filesystem::path& path) {
  unzFile z = unzOpen64(path.string().c_str());
  if (!z) return;
  // Closes the archive on each way out, the throw included.
  const std::unique_ptr<void, int (*)(unzFile)> closer(z, unzClose);
  std::uint64_t packed = 0, inflated = 0;
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    packed += info.compressed_size;
    inflated += info.uncompressed_size;
  }
  const std::string name = path.filename().string();
  const bool too_big = inflated > kMaxInflatedBytes;
  // 200 MiB from 1 MiB is refused, while 60 MiB from 1 MiB stays under the floor. The maximum with
  // 1 avoids dividing by zero.
  const bool too_dense = inflated > kRatioFloorBytes && inflated / std::max<std::uint64_t>(packed, 1) > kMaxInflationRatio;
  if (too_big || too_dense)
    throw FileLimitError(FileLimitError::Kind::inflation, name,
                         "The workbook " + name + " would inflate to " + std::to_string(inflated >> 20) +
                             " MiB from " + std::to_string(packed >> 20) + " MiB and is not read.");
}

void check_csv_width(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  constexpr std::array<char, 3> kDelimiters = {',', ';', '\t'};
  // A record has one field more than it has delimiters, so counting starts at 1.
  std::array<std::size_t, 3> fields = {1, 1, 1};
  // Kept across buffer refills, so a quoted field may span two reads.
  bool quoted = false;
  char buf[1 << 16];
  for (;;) {
    in.read(buf, sizeof buf);
    const std::streamsize n = in.gcount();
    if (n <= 0) return;
    for (std::streamsize i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '"') {
        quoted = !quoted;  // a doubled quote toggles twice
      } else if (!quoted) {
        if (c == '\n' || c == '\r') return;
        for (std::size_t d = 0; d < kDelimiters.size(); ++d) {
          // The count rises only on a match: the 16,384th comma makes 16,385 fields and throws.
          if (c == kDelimiters[d] && ++fields[d] > kMaxCsvColumns) {
            const std::string name = path.filename().string();
            throw FileLimitError(FileLimitError::Kind::columns, name,
                                 "The CSV file " + name + " has more than " + std::to_string(kMaxCsvColumns) +
                                     " columns and is not read.");
          }
        }
      }
    }
  }
}

}  // namespace vx::frame
