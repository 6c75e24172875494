// The encoding and separator search for uploaded CSV files, with its debug lines.
#include "data/query_builder/csv_source.h"

#include "platform/frame/csv_reader.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace vx::query_builder {

namespace {

constexpr std::size_t kProbeRows = 10;
// The probe decodes only the start of the file; a quoted field running past it makes the
// probe retry on the whole file.
constexpr std::size_t kProbeBytes = 1 << 20;

std::string column_names_line(const vx::frame::Frame& df) {
  std::string out = "DEBUG: Column names: [";
  const auto& names = df.columns();
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
    if (i) out += ", ";
    out += "'" + names[i] + "'";
  }
  return out + "]...";
}

std::string shape_line(const vx::frame::Frame& df) {
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    std::string name(df.column_at(i).dtype());
    if (counts[name]++ == 0) order.push_back(name);
  }
  std::string out = "DEBUG: Final CSV loaded - shape: (" + std::to_string(df.num_rows()) + ", " +
                    std::to_string(df.num_columns()) + "), dtypes: {";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) out += ", ";
    out += "'" + order[i] + "': " + std::to_string(counts[order[i]]);
  }
  return out + "}";
}

std::string probe_prefix(const std::string& bytes) {
  if (bytes.size() <= kProbeBytes) return bytes;
  const std::size_t nl = bytes.rfind('\n', kProbeBytes);
  return nl == std::string::npos ? bytes : bytes.substr(0, nl + 1);
}

vx::frame::Frame probe(const std::string& bytes, const std::string& prefix, vx::frame::CsvReadOptions opts) {
  opts.nrows = kProbeRows;
  try {
    return vx::frame::read_csv_bytes(prefix, opts);
  } catch (const std::exception&) {
    if (prefix.size() == bytes.size()) throw;
    return vx::frame::read_csv_bytes(bytes, opts);
  }
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("[Errno 2] No such file or directory: '" + path.string() + "'");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const std::vector<std::string>& csv_encodings() {
  // Windows-1254 ahead of ISO 8859-9: the latter decodes every byte, so Turkish Windows files
  // would otherwise arrive with control characters in place of € and curly quotes.
  static const std::vector<std::string> kEncodings = {"utf-8", "cp1254", "iso-8859-9", "latin1", "cp1252",
                                                      "ISO-8859-1"};
  return kEncodings;
}

vx::frame::Frame read_csv_source(const std::filesystem::path& path, const std::vector<std::string>& text_columns,
                                 const DebugLog& debug) {
  debug("DEBUG: Starting CSV read for: " + path.string());
  const std::string bytes = read_all(path);
  const std::string prefix = probe_prefix(bytes);
  static constexpr char kDelimiters[] = {',', ';', '\t'};
  std::optional<vx::frame::Frame> result;
  for (const std::string& encoding : csv_encodings()) {
    for (char delim : kDelimiters) {
      try {
        vx::frame::CsvReadOptions opts;
        opts.encoding = encoding;
        opts.delimiter = delim;
        opts.text_columns = text_columns;
        if (probe(bytes, prefix, opts).num_columns() <= 1) continue;
        vx::frame::Frame df = vx::frame::read_csv_bytes(bytes, opts);
        debug("DEBUG: CSV read successful - delimiter: '" + std::string(delim == '\t' ? "\\t" : std::string(1, delim)) +
              "', encoding: " + encoding + ", columns: " + std::to_string(df.num_columns()));
        debug(column_names_line(df));
        result = std::move(df);
        break;
      } catch (const std::exception&) {
        // The next separator, then the next encoding.
      }
    }
    if (result) break;
  }
  if (!result) {
    debug("DEBUG: Specific delimiters failed, trying auto-detection...");
    for (const std::string& encoding : csv_encodings()) {
      try {
        vx::frame::CsvReadOptions opts;
        opts.encoding = encoding;
        opts.text_columns = text_columns;
        if (probe(bytes, prefix, opts).num_columns() <= 1) continue;
        vx::frame::Frame df = vx::frame::read_csv_bytes(bytes, opts);
        debug("DEBUG: CSV auto-detection successful - encoding: " + encoding +
              ", columns: " + std::to_string(df.num_columns()));
        debug(column_names_line(df));
        result = std::move(df);
        break;
      } catch (const std::exception&) {
      }
    }
  }
  if (!result) throw std::runtime_error("Okunabilir bir CSV formatı bulunamadı.");
  debug(shape_line(*result));
  return std::move(*result);
}

}  // namespace vx::query_builder
