// The CSV tokenizer writes each field straight into its column's text buffer and classifies it
// on the way; the columns are converted to their inferred types at the end, in parallel.
#include "platform/frame/csv_reader.h"

#include "platform/frame/encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace vx::frame {

namespace {

enum Kind : std::uint8_t { kInt = 1, kFloat = 2, kBool = 4, kStr = 8, kNa = 16 };

std::string_view trim_spaces(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_int64(std::string_view s, std::int64_t& out) noexcept {
  s = trim_spaces(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

bool parse_double(std::string_view s, double& out) noexcept {
  s = trim_spaces(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // from_chars reads hexadecimal floats only with chars_format::hex; "nan" never gets here.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  if (ptr != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // As in Python: too large gives inf, too small zero.
    const std::size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return false;
  }
  if (neg) out = -out;
  return true;
}

bool is_true_text(std::string_view s) noexcept { return s == "True" || s == "TRUE" || s == "true"; }
bool is_false_text(std::string_view s) noexcept { return s == "False" || s == "FALSE" || s == "false"; }

// Decimal number syntax in one pass: kInt for [sign]digits, kFloat for a fraction or an
// exponent, 0 otherwise; surrounding spaces allowed.
std::uint8_t number_syntax(std::string_view s) noexcept {
  const char* p = s.data();
  const char* e = p + s.size();
  while (p < e && (*p == ' ' || *p == '\t')) ++p;
  while (e > p && (e[-1] == ' ' || e[-1] == '\t')) --e;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < e && static_cast<unsigned>(*p - '0') < 10u) ++p;
  bool any = p > digits;
  if (p == e) return any ? kInt : 0;
  if (*p == '.') {
    ++p;
    const char* f = p;
    while (p < e && static_cast<unsigned>(*p - '0') < 10u) ++p;
    any |= p > f;
  }
  if (!any) return 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* x = p;
    while (p < e && static_cast<unsigned>(*p - '0') < 10u) ++p;
    if (p == x) return 0;
  }
  return p == e ? kFloat : 0;
}

std::uint8_t classify(std::string_view s) noexcept {
  if (is_missing_text(s)) return kNa;
  const char c = s.front();
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\t') {
    if (const std::uint8_t k = number_syntax(s)) return k;
  }
  if (c == 'i' || c == 'I' || c == '-' || c == '+' || c == ' ' || c == '\t') {
    double d;  // inf, -Infinity and the like
    if (parse_double(s, d)) return kFloat;
    return kStr;
  }
  if (is_true_text(s) || is_false_text(s)) return kBool;
  return kStr;
}

struct ColumnBuilder {
  StringArena text;
  std::vector<NullKind> nulls;
  std::uint8_t kinds = 0;
  bool as_text = false;
};

// One field: appended to `out` (when not null) unquoted; returns the character that ended it:
// the delimiter, '\n' for the end of the record, or 0 for the end of the text.
struct Tokenizer {
  const char* p;
  const char* end;
  char delim;
  bool stop[256] = {};

  Tokenizer(const char* begin, const char* finish, char d) : p(begin), end(finish), delim(d) {
    stop[static_cast<unsigned char>(d)] = stop['\n'] = stop['\r'] = true;
  }

  bool at_end() const noexcept { return p >= end; }

  // Skips blank lines (empty or only spaces and tabs that are not the separator).
  void skip_blank_lines() noexcept {
    while (p < end) {
      const char* q = p;
      while (q < end && (*q == ' ' || (*q == '\t' && delim != '\t'))) ++q;
      if (q < end && (*q == '\n' || *q == '\r')) {
        p = q + 1;
        if (*q == '\r' && p < end && *p == '\n') ++p;
        continue;
      }
      if (q >= end && q != p) { p = q; continue; }
      return;
    }
  }

  char end_record() noexcept {
    if (p < end && *p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (p < end) {
      ++p;
    }
    return '\n';
  }

  template <class Sink>
  char field(Sink&& append) {
    if (p < end && *p == '"') {
      ++p;
      for (;;) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!q) throw std::runtime_error("Error tokenizing data. C error: EOF inside string");
        append(p, static_cast<std::size_t>(q - p));
        p = q + 1;
        if (p < end && *p == '"') {
          append(p, 1);
          ++p;
          continue;
        }
        break;
      }
      // Characters after the closing quote belong to the field as they are.
    }
    const char* s = p;
    const char d = delim;
    while (p < end && !stop[static_cast<unsigned char>(*p)]) ++p;
    if (p > s) append(s, static_cast<std::size_t>(p - s));
    if (p >= end) return 0;
    if (*p == d) {
      ++p;
      return d;
    }
    return end_record();
  }
};

Column finish_column(ColumnBuilder& b) {
  const std::size_t n = b.nulls.size();
  const std::uint8_t k = b.kinds;
  const bool has_na = (k & kNa) != 0;
  auto as_string = [&]() {
    bool any = false;
    for (NullKind nk : b.nulls) any |= nk != NullKind::present;
    return Column::string(std::move(b.text), any ? std::move(b.nulls) : std::vector<NullKind>{});
  };
  if (b.as_text || n == 0 || (k & kStr)) return as_string();
  if (k & kBool) {
    if (k & (kInt | kFloat)) return as_string();
    if (!has_na) {
      std::vector<std::uint8_t> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = is_true_text(b.text.at(i)) ? 1 : 0;
      return Column::boolean(std::move(v));
    }
    std::vector<Json> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (b.nulls[i] != NullKind::present) v[i] = std::numeric_limits<double>::quiet_NaN();
      else v[i] = is_true_text(b.text.at(i));
    }
    return Column::object(std::move(v));
  }
  if ((k & kInt) && !(k & kFloat) && !has_na) {
    std::vector<std::int64_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!parse_int64(b.text.at(i), v[i])) {
        // A run of digits past the int64 range: the column holds floats instead.
        b.kinds |= kFloat;
        return finish_column(b);
      }
    }
    return Column::int64(std::move(v));
  }
  std::vector<double> v(n);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < n; ++i) {
    if (b.nulls[i] != NullKind::present || !parse_double(b.text.at(i), v[i])) v[i] = nan;
  }
  return Column::float64(std::move(v));
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("[Errno 2] No such file or directory: '" + path.string() + "'");
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0) in.read(bytes.data(), size);
  if (!in) throw std::runtime_error("could not read '" + path.string() + "'");
  return bytes;
}

Frame parse_utf8(std::string_view text, char delim, const CsvReadOptions& options) {
  Tokenizer tk(text.data(), text.data() + text.size(), delim);
  tk.skip_blank_lines();
  if (tk.at_end()) throw std::runtime_error("No columns to parse from file");

  std::vector<std::string> header;
  for (;;) {
    std::string name;
    const char t = tk.field([&](const char* s, std::size_t n) { name.append(s, n); });
    header.push_back(std::move(name));
    if (t != delim) break;
  }
  header = unique_header_names(std::move(header));
  const std::size_t ncols = header.size();

  std::vector<ColumnBuilder> cols(ncols);
  for (std::size_t c = 0; c < ncols; ++c) {
    cols[c].as_text = std::find(options.text_columns.begin(), options.text_columns.end(), header[c]) !=
                      options.text_columns.end();
  }
  // Rough pre-sizing from the remaining bytes keeps reallocation low on large files.
  if (!options.nrows) {
    const std::size_t rest = static_cast<std::size_t>(tk.end - tk.p);
    const std::size_t per_col = rest / std::max<std::size_t>(ncols, 1);
    // Rows estimated from the line breaks in the first 64 KiB of data.
    const std::size_t sample = std::min<std::size_t>(rest, 1 << 16);
    const std::size_t breaks = static_cast<std::size_t>(std::count(tk.p, tk.p + sample, '\n'));
    const std::size_t est_rows = breaks ? rest / std::max<std::size_t>(sample / breaks, 1) + rest / (sample / breaks * 10 + 1) + 16 : 16;
    // Only when the estimate is plausible: every cell but padded ones costs a byte of input.
    const bool plausible = est_rows <= (rest * 2 + 64) / std::max<std::size_t>(ncols, 1);
    for (auto& b : cols) {
      b.text.bytes.reserve(per_col);
      if (plausible) {
        b.text.offsets.reserve(est_rows + 1);
        b.nulls.reserve(est_rows);
      }
    }
  }

  std::vector<std::uint8_t> row_kinds(ncols);
  const std::size_t limit = options.nrows.value_or(std::numeric_limits<std::size_t>::max());
  std::size_t rows = 0;
  while (rows < limit) {
    tk.skip_blank_lines();
    if (tk.at_end()) break;
    std::size_t idx = 0;
    char t;
    do {
      if (idx < ncols) {
        ColumnBuilder& b = cols[idx];
        const std::size_t start = b.text.bytes.size();
        t = tk.field([&](const char* s, std::size_t n) { b.text.bytes.append(s, n); });
        const std::string_view v(b.text.bytes.data() + start, b.text.bytes.size() - start);
        std::uint8_t kind;
        if (v.empty()) {
          kind = kNa;
        } else {
          kind = classify(v);
          if (kind == kNa) b.text.bytes.resize(start);
        }
        row_kinds[idx] = kind;
        b.text.offsets.push_back(b.text.bytes.size());
        b.nulls.push_back(kind == kNa ? NullKind::nan : NullKind::present);
      } else {
        t = tk.field([](const char*, std::size_t) {});
      }
      ++idx;
    } while (t == delim);
    if (idx > ncols) {
      // More fields than the header: the line is dropped.
      for (std::size_t c = 0; c < ncols; ++c) {
        cols[c].text.offsets.pop_back();
        cols[c].text.bytes.resize(cols[c].text.offsets.back());
        cols[c].nulls.pop_back();
      }
      continue;
    }
    for (std::size_t c = idx; c < ncols; ++c) {
      cols[c].text.offsets.push_back(cols[c].text.bytes.size());
      cols[c].nulls.push_back(NullKind::nan);
      row_kinds[c] = kNa;
    }
    for (std::size_t c = 0; c < ncols; ++c) cols[c].kinds |= row_kinds[c];
    ++rows;
  }

  std::vector<Column> out(ncols);
  const std::size_t cells = rows * ncols;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = cells < 200000 ? 1u : static_cast<unsigned>(std::min<std::size_t>({hw, 8, ncols}));
  if (workers <= 1) {
    for (std::size_t c = 0; c < ncols; ++c) out[c] = finish_column(cols[c]);
  } else {
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(workers);
    for (unsigned w = 0; w < workers; ++w) {
      pool.emplace_back([&, w] {
        try {
          for (std::size_t c = w; c < ncols; c += workers) out[c] = finish_column(cols[c]);
        } catch (...) {
          errors[w] = std::current_exception();
        }
      });
    }
    for (auto& th : pool) th.join();
    for (auto& e : errors)
      if (e) std::rethrow_exception(e);
  }
  std::vector<std::pair<std::string, Column>> named;
  named.reserve(ncols);
  for (std::size_t c = 0; c < ncols; ++c) named.emplace_back(std::move(header[c]), std::move(out[c]));
  return Frame::from_columns(std::move(named));
}

}  // namespace

bool is_missing_text(std::string_view s) noexcept {
  switch (s.size()) {
    case 0: return true;
    case 2: return s == "NA";
    case 3: return s == "N/A" || s == "NaN" || s == "n/a" || s == "nan" || s == "#NA";
    case 4: return s == "NULL" || s == "None" || s == "null" || s == "#N/A" || s == "-NaN" || s == "-nan" ||
                   s == "<NA>";
    case 6: return s == "1.#IND";
    case 7: return s == "-1.#IND" || s == "1.#QNAN";
    case 8: return s == "-1.#QNAN" || s == "#N/A N/A";
    default: return false;
  }
}

std::vector<std::string> unique_header_names(std::vector<std::string> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].empty()) names[i] = "Unnamed: " + std::to_string(i);
  std::unordered_map<std::string, std::size_t> counts;
  for (auto& name : names) {
    std::string col = name;
    std::size_t cur = counts[col];
    while (cur > 0) {
      counts[col] = cur + 1;
      col = col + "." + std::to_string(cur);
      cur = counts[col];
    }
    counts[col] = cur + 1;
    name = std::move(col);
  }
  return names;
}

char detect_delimiter(std::string_view text) {
  static constexpr char kCandidates[] = {',', ';', '\t', '|', ':'};
  constexpr std::size_t kLines = 11;
  // Field counts per candidate for the first lines, quotes respected.
  std::size_t counts[5][kLines] = {};
  std::size_t lines = 0;
  bool in_quotes = false;
  bool line_has_text = false;
  for (std::size_t i = 0; i < text.size() && lines < kLines; ++i) {
    const char c = text[i];
    if (c == '"') {
      in_quotes = !in_quotes;
      line_has_text = true;
      continue;
    }
    if (in_quotes) continue;
    if (c == '\n' || c == '\r') {
      if (line_has_text) ++lines;
      line_has_text = false;
      continue;
    }
    line_has_text = true;
    for (std::size_t k = 0; k < 5; ++k)
      if (c == kCandidates[k]) ++counts[k][lines];
  }
  if (line_has_text && lines < kLines) ++lines;
  char best = ',';
  std::size_t best_score = 0, best_count = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t head = counts[k][0];
    if (head == 0) continue;
    std::size_t score = 0;
    for (std::size_t l = 0; l < lines; ++l) score += counts[k][l] == head;
    if (score > best_score || (score == best_score && head > best_count)) {
      best = kCandidates[k];
      best_score = score;
      best_count = head;
    }
  }
  return best;
}

Frame read_csv_bytes(std::string_view bytes, const CsvReadOptions& options) {
  if (is_utf8_name(options.encoding)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!is_valid_utf8(bytes))
      throw std::runtime_error("'utf-8' codec can't decode the file: invalid byte sequence");
    const char delim = options.delimiter ? *options.delimiter : detect_delimiter(bytes);
    return parse_utf8(bytes, delim, options);
  }
  const std::string text = decode_to_utf8(bytes, options.encoding);
  const char delim = options.delimiter ? *options.delimiter : detect_delimiter(text);
  return parse_utf8(text, delim, options);
}

Frame read_csv(const std::filesystem::path& path, const CsvReadOptions& options) {
  const std::string bytes = read_file_bytes(path);
  return read_csv_bytes(bytes, options);
}

}  // namespace vx::frame
