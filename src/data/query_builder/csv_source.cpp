// The encoding and separator search for uploaded CSV files, with its debug lines. The probes
// look at the first rows only; the accepted pair then reads the whole file from disk.
#include "data/query_builder/csv_source.h"

#include "platform/frame/encoding.h"
#include "platform/frame/file_limits.h"
#include "platform/py/errors.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace vx::query_builder {

namespace {

constexpr std::size_t kProbeRows = 10;
// The probes decode only the start of the file; a quoted field running past it makes the
// probe retry on the whole file.
constexpr std::size_t kProbeBytes = 1 << 20;
constexpr std::array<char, 3> kDelimiters = {',', ';', '\t'};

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

// The first bytes of the file, cut after a line break when the file goes on.
std::string read_prefix(const std::filesystem::path& path, std::size_t& file_size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(py::errno_message(ENOENT, path.string()));
  in.seekg(0, std::ios::end);
  file_size = static_cast<std::size_t>(in.tellg());
  in.seekg(0, std::ios::beg);
  std::string bytes(std::min(file_size, kProbeBytes), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() < file_size) {
    const std::size_t nl = bytes.rfind('\n');
    if (nl != std::string::npos) bytes.resize(nl + 1);
  }
  return bytes;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(py::errno_message(ENOENT, path.string()));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The probe of one encoding: its decoded first rows, decoded again from the whole file when a
// quoted field runs past them.
class Probe {
 public:
  Probe(const std::filesystem::path& path, const std::string& prefix, bool whole, const std::string& encoding)
      : path_(path), encoding_(encoding), whole_(whole), text_(vx::frame::decode_to_utf8(prefix, encoding)) {}

  const std::string& text() const noexcept { return text_; }

  vx::frame::CsvFieldCounts counts(char delimiter) {
    try {
      return vx::frame::csv_field_counts(text_, delimiter, kProbeRows);
    } catch (const std::exception&) {
      if (whole_) throw;
      text_ = vx::frame::decode_to_utf8(read_all(path_), encoding_);
      whole_ = true;
      return vx::frame::csv_field_counts(text_, delimiter, kProbeRows);
    }
  }

 private:
  std::filesystem::path path_;
  std::string encoding_;
  bool whole_;
  std::string text_;
};

// The fixed separators that the probe accepts, in the order to try them.
std::vector<char> accepted_delimiters(Probe& probe) {
  struct Split {
    char delim;
    bool even = false;  // two or more header fields, every probed row with as many
    std::size_t fields = 0;
  };
  std::vector<Split> splits;
  for (char d : kDelimiters) {
    Split s{d};
    try {
      const auto c = probe.counts(d);
      s.fields = c.header;
      s.even = c.header > 1;
      for (std::size_t n : c.records) s.even &= n == c.header;
    } catch (const std::exception&) {
      // The separator fails like a failed read: the next one is tried.
    }
    splits.push_back(s);
  }
  std::vector<char> out;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    if (!splits[i].even) continue;
    bool outdone = false;
    for (std::size_t j = i + 1; j < splits.size(); ++j) outdone |= splits[j].even && splits[j].fields > splits[i].fields;
    if (!outdone) out.push_back(splits[i].delim);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& csv_encodings() {
  // Windows-1254 ahead of ISO 8859-9: the latter decodes every byte, so Turkish Windows files
  // would otherwise arrive with control characters in place of € and curly quotes.
  static const std::vector<std::string> kEncodings = {"utf-8", "cp1254", "iso-8859-9", "latin1", "cp1252",
                                                      "ISO-8859-1"};
  return kEncodings;
}

CsvSourceRead read_csv_source(const std::filesystem::path& path, const std::vector<std::string>& text_columns,
                              const DebugLog& debug, std::optional<std::size_t> rows) {
  vx::frame::check_csv_width(path);
  debug("DEBUG: Starting CSV read for: " + path.string());
  std::size_t file_size = 0;
  const std::string prefix = read_prefix(path, file_size);
  const bool whole = prefix.size() == file_size;
  std::optional<CsvSourceRead> result;
  auto full_read = [&](const std::string& encoding, char delim) {
    vx::frame::CsvReadOptions opts;
    opts.encoding = encoding;
    opts.delimiter = delim;
    opts.text_columns = text_columns;
    opts.nrows = rows;
    vx::frame::CsvTable t = vx::frame::read_csv(path, opts);
    result = CsvSourceRead{std::move(t.frame), encoding, delim, std::move(t.skipped)};
  };

  for (const std::string& encoding : csv_encodings()) {
    std::optional<Probe> probe;
    try {
      probe.emplace(path, prefix, whole, encoding);
    } catch (const std::exception&) {
      continue;  // the first rows do not decode: every separator fails
    }
    for (char delim : accepted_delimiters(*probe)) {
      try {
        full_read(encoding, delim);
      } catch (const std::exception&) {
        continue;  // the next separator, then the next encoding
      }
      debug("DEBUG: CSV read successful - delimiter: '" + std::string(delim == '\t' ? "\\t" : std::string(1, delim)) +
            "', encoding: " + encoding + ", columns: " + std::to_string(result->frame.num_columns()));
      debug(column_names_line(result->frame));
      break;
    }
    if (result) break;
  }
  if (!result) {
    debug("DEBUG: Specific delimiters failed, trying auto-detection...");
    for (const std::string& encoding : csv_encodings()) {
      try {
        Probe probe(path, prefix, whole, encoding);
        const char delim = vx::frame::detect_delimiter(probe.text());
        if (probe.counts(delim).header <= 1) continue;
        full_read(encoding, delim);
        debug("DEBUG: CSV auto-detection successful - encoding: " + encoding +
              ", columns: " + std::to_string(result->frame.num_columns()));
        debug(column_names_line(result->frame));
        break;
      } catch (const std::exception&) {
      }
    }
  }
  if (!result) throw std::runtime_error("Okunabilir bir CSV formatı bulunamadı.");
  debug(shape_line(result->frame));
  return std::move(*result);
}

}  // namespace vx::query_builder
