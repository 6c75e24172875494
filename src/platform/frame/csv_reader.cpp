// The CSV reader in two passes over the text, both split over threads:
//   1. survey: tokenize, count rows, classify every field (integer, float, boolean, text,
//      missing, whole number past 64 bits) and sum the text bytes per column;
//   2. fill: with each column's type fixed from all pieces and every piece's first row and
//      text offset known, tokenize again and write values straight into the final columns.
// No copy of the field texts is kept between the passes, and a UTF-8 file is never held whole.
#include "platform/frame/csv_reader.h"

#include "platform/frame/csv_parse.h"
#include "platform/frame/encoding.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vx::frame {

namespace {

using csv_detail::Field;
using csv_detail::RecordParser;
using csv_detail::Source;
using csv_detail::Window;

// Field kinds, or-ed per column. kBig: a whole number outside the signed 64-bit range.
enum Kind : std::uint8_t { kInt = 1, kFloat = 2, kBool = 4, kStr = 8, kNa = 16, kBig = 32 };
constexpr std::uint8_t kTextKinds = kStr | kBig;

// Bytes the separator detection looks at.
constexpr std::size_t kSniffBytes = 1 << 20;
// Smallest piece worth a thread of its own when the count is chosen automatically.
constexpr std::uint64_t kMinPieceBytes = 2u << 20;
constexpr unsigned kMaxThreads = 8;
// Pieces per thread on a large text: the threads share them out as they go.
constexpr unsigned kPiecesPerThread = 4;
// A piece that starts at a guessed line break gives up (and is parsed again from the true
// boundary) when one record of it outgrows this: it most likely started inside a quoted field.
#ifndef VX_CSV_GUESS_RECORD_LIMIT
#define VX_CSV_GUESS_RECORD_LIMIT (64u << 20)  // the fuzz build makes it small
#endif
constexpr std::size_t kGuessRecordLimit = VX_CSV_GUESS_RECORD_LIMIT;

const char* const kUtf8Error = "'utf-8' codec can't decode the file: invalid byte sequence";

std::string_view trim_spaces(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_int64_general(std::string_view s, std::int64_t& out) noexcept {
  s = trim_spaces(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

inline bool parse_int64(std::string_view s, std::int64_t& out) noexcept {
  // The common form straight away: an optional minus and at most 18 digits, which cannot
  // leave the range.
  if (!s.empty()) {
    const char* p = s.data();
    const char* e = p + s.size();
    const bool neg = *p == '-';
    p += neg;
    if (p < e && e - p <= 18) {
      std::uint64_t v = 0;
      const char* q = p;
      for (unsigned d; q < e && (d = static_cast<unsigned>(*q - '0')) < 10u; ++q) v = v * 10 + d;
      if (q == e) {
        out = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        return true;
      }
    }
  }
  return parse_int64_general(s, out);
}

// Digits with at most one point and at most 15 digits in all ("1234.56", "7", ".5", "3."): the
// digits as a whole number and the power of ten of the fraction are both exact doubles, so one
// division gives the correctly rounded value, the one from_chars gives. False for any other
// form, which from_chars then reads.
inline bool plain_decimal(std::string_view s, double& out) noexcept {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t m = 0;
  int digits = 0, fraction = -1;
  for (const char c : s) {
    if (static_cast<unsigned>(c - '0') < 10u) {
      if (++digits > 15) return false;
      m = m * 10 + static_cast<unsigned>(c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  out = fraction > 0 ? static_cast<double>(m) / kPow10[fraction] : static_cast<double>(m);
  return true;
}

bool parse_double_general(std::string_view s, double& out) noexcept {
  s = trim_spaces(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  if (plain_decimal(s, out)) {
    if (neg) out = -out;
    return true;
  }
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

// The common form, [-]digits[.digits], straight away; any other through the general path.
inline bool parse_double(std::string_view s, double& out) noexcept {
  if (!s.empty()) {
    const bool neg = s.front() == '-';
    if (plain_decimal(s.substr(neg), out)) {
      if (neg) out = -out;
      return true;
    }
  }
  return parse_double_general(s, out);
}

// is_missing_text() with the common answer inline: a missing-value text is at most 8 bytes and
// starts with one of "N n # - 1 <"; most fields fail one of the two at once.
inline bool missing_field(std::string_view s) noexcept {
  if (s.empty()) return true;
  if (s.size() > 8) return false;
  switch (s.front()) {
    case 'N': case 'n': case '#': case '-': case '1': case '<': return is_missing_text(s);
    default: return false;
  }
}

bool is_true_text(std::string_view s) noexcept { return s == "True" || s == "TRUE" || s == "true"; }
bool is_false_text(std::string_view s) noexcept { return s == "False" || s == "FALSE" || s == "false"; }

// Decimal number syntax in one pass: kInt for [sign]digits (kBig when the value leaves the
// int64 range), kFloat for a fraction or an exponent, 0 otherwise; surrounding spaces allowed.
std::uint8_t number_syntax(std::string_view s) noexcept {
  const char* p = s.data();
  const char* e = p + s.size();
  while (p < e && (*p == ' ' || *p == '\t')) ++p;
  while (e > p && (e[-1] == ' ' || e[-1] == '\t')) --e;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < e && static_cast<unsigned>(*p - '0') < 10u) ++p;
  bool any = p > digits;
  if (p == e) {
    if (!any) return 0;
    if (p - digits < 19) return kInt;
    std::int64_t v;
    return parse_int64(s, v) ? kInt : kBig;
  }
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
  if (s.empty()) return kNa;
  // Numbers first: no missing-value text reads as one.
  const char c = s.front();
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\t') {
    if (const std::uint8_t k = number_syntax(s)) return k;
  }
  if (missing_field(s)) return kNa;
  if (c == 'i' || c == 'I' || c == '-' || c == '+' || c == ' ' || c == '\t') {
    double d;  // inf, -Infinity and the like
    if (parse_double(s, d)) return kFloat;
    return kStr;
  }
  if (is_true_text(s) || is_false_text(s)) return kBool;
  return kStr;
}

// --- the two passes ---------------------------------------------------------------------

// Where one piece of the text starts and stops, and what the survey found in it.
struct Piece {
  std::uint64_t start = 0;  // where its parse begins
  std::uint64_t stop = 0;   // its records start before this offset
  // Survey results.
  bool finished = false;    // false: gave up on a guessed start
  std::exception_ptr error;
  std::uint64_t first = 0;  // first record (after empty lines)
  std::uint64_t end = 0;    // where the next piece's first record starts
  std::size_t rows = 0;
  std::size_t skipped = 0;
  std::vector<std::uint64_t> skipped_at;  // offsets of the first skipped records
  std::vector<std::uint8_t> kinds;        // per column
  std::vector<std::uint64_t> bytes;       // text bytes per column
  std::size_t row_base = 0;               // first row in the table
};

struct Settings {
  char delim = ',';
  std::size_t ncols = 0;
  std::vector<std::uint8_t> as_text;
  std::size_t row_limit = std::numeric_limits<std::size_t>::max();
  bool validate_utf8 = false;
};

// Runs the tokenizer over one piece, feeding each complete record to `sink`; loads further
// blocks of a file as records need them. Returns false when a guessed start was given up.
template <class Sink>
bool drive(const Source& src, const Settings& st, Piece& piece, bool guessed, bool validate, Sink& sink) {
  RecordParser rp(st.delim, st.ncols + 1);
  Window win(src);
  win.load(piece.start);
  std::uint64_t p = piece.start;
  std::uint64_t validated = piece.start;
  bool have_first = false;
  std::size_t rows = 0;
  auto check = [&](std::uint64_t upto) {
    if (validate && upto > validated) {
      if (!is_valid_utf8(std::string_view(win.at(validated), static_cast<std::size_t>(upto - validated))))
        throw std::runtime_error(kUtf8Error);
      validated = upto;
    }
  };
  auto reload = [&](std::uint64_t at) {
    check(at);
    const bool grow = at == win.base();
    if (grow && guessed && win.length() >= kGuessRecordLimit) return false;
    win.load(at, grow ? win.length() * 2 : 0);
    rp.forget();
    return true;
  };
  for (;;) {
    bool more;
    const char* q = rp.skip_blank(win.at(p), win.end(), win.final(), more);
    if (more) {
      p = win.offset_of(q);
      if (!reload(p)) return false;
      continue;
    }
    const std::uint64_t qo = win.offset_of(q);
    if (!have_first) {
      piece.first = qo;
      have_first = true;
    }
    if (qo >= piece.stop || qo >= src.size() || rows >= st.row_limit) {
      piece.end = qo;
      break;
    }
    const char* next;
    try {
      next = rp.record(q, win.end(), win.final());
    } catch (const std::runtime_error&) {
      check(qo);  // a bad byte before the open quote is the first fault of the text
      throw;
    }
    if (!next) {
      if (!reload(qo)) return false;
      p = qo;
      continue;
    }
    if (sink.record(rp, qo, win)) ++rows;
    p = win.offset_of(next);
  }
  check(piece.end);
  return true;
}

struct Survey {
  const Settings& st;
  Piece& piece;

  bool record(const RecordParser& rp, std::uint64_t at, const Window&) {
    const std::size_t n = rp.count();
    if (n > st.ncols) {
      if (piece.skipped++ < SkippedLines::kLineNumbersKept) piece.skipped_at.push_back(at);
      return false;
    }
    const Field* f = rp.fields().data();
    std::uint8_t* kinds = piece.kinds.data();
    std::uint64_t* bytes = piece.bytes.data();
    for (std::size_t c = 0; c < n; ++c) {
      const std::string_view v = f[c].view();
      std::uint8_t k;
      if (kinds[c] & kTextKinds) k = missing_field(v) ? kNa : kStr;
      else k = classify(v);
      kinds[c] |= k;
      if (k != kNa) bytes[c] += v.size();
    }
    for (std::size_t c = n; c < st.ncols; ++c) kinds[c] |= kNa;
    ++piece.rows;
    return true;
  }
};

void survey(const Source& src, const Settings& st, Piece& piece, bool guessed) {
  piece.finished = false;
  piece.error = nullptr;
  piece.first = piece.end = std::numeric_limits<std::uint64_t>::max();
  piece.rows = piece.skipped = 0;
  piece.skipped_at.clear();
  piece.kinds.assign(st.ncols, 0);
  for (std::size_t c = 0; c < st.ncols; ++c)
    if (st.as_text[c]) piece.kinds[c] = kStr;
  piece.bytes.assign(st.ncols, 0);
  try {
    Survey sink{st, piece};
    piece.finished = drive(src, st, piece, guessed, st.validate_utf8, sink);
  } catch (...) {
    piece.error = std::current_exception();
    piece.finished = true;
  }
}

enum class Out : std::uint8_t { text, ints, floats, bools, objects };

Out column_kind(std::uint8_t k, bool as_text, std::size_t rows) noexcept {
  if (as_text || rows == 0 || (k & kTextKinds)) return Out::text;
  const bool na = (k & kNa) != 0;
  if (k & kBool) {
    if (k & (kInt | kFloat)) return Out::text;
    return na ? Out::objects : Out::bools;
  }
  if ((k & kInt) && !(k & kFloat) && !na) return Out::ints;
  return Out::floats;
}

// Where pass 2 writes one column.
struct Target {
  Out kind = Out::floats;
  std::int64_t* ints = nullptr;
  double* floats = nullptr;
  std::uint8_t* bools = nullptr;
  Json* objects = nullptr;
  char* bytes = nullptr;
  std::uint32_t* offsets32 = nullptr;  // offsets[row + 1] is written, into the one of the two
  std::uint64_t* offsets64 = nullptr;  // widths the column's texts need
  NullKind* nulls = nullptr;           // none when the column has no missing text
  bool maybe_missing = true;           // false: no field of the column is a missing value
  std::uint64_t cursor = 0;            // next text byte of the piece
  std::uint64_t limit = 0;             // past the piece's last text byte
};

struct Fill {
  const Settings& st;
  std::vector<Target> out;  // the piece's own copy (cursors)
  std::size_t row = 0;

  bool record(const RecordParser& rp, std::uint64_t, const Window& win) {
    const std::size_t n = rp.count();
    if (n > st.ncols) return false;
    const Field* f = rp.fields().data();
    // Short texts are copied sixteen bytes at once where both sides have them (the bytes past
    // a text are overwritten by the texts after it).
    const char* readable_from = win.begin();
    const char* readable_end = win.end();
    const std::size_t r = row++;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t c = 0; c < st.ncols; ++c) {
      const std::string_view v = c < n ? f[c].view() : std::string_view();
      Target& t = out[c];
      switch (t.kind) {
        case Out::ints:
          if (!parse_int64(v, t.ints[r])) throw std::logic_error("CSV reader: integer column changed between passes");
          break;
        case Out::floats: {
          double d;
          if ((t.maybe_missing && missing_field(v)) || !parse_double(v, d)) d = nan;
          t.floats[r] = d;
          break;
        }
        case Out::bools: t.bools[r] = is_true_text(v) ? 1 : 0; break;
        case Out::objects:
          if (missing_field(v)) t.objects[r] = nan;
          else t.objects[r] = is_true_text(v);
          break;
        case Out::text:
          if (t.maybe_missing && missing_field(v)) {
            if (t.nulls) t.nulls[r] = NullKind::nan;
          } else {
            if (v.size() <= 16 && v.data() >= readable_from && readable_end - v.data() >= 16 && t.cursor + 16 <= t.limit)
              std::memcpy(t.bytes + t.cursor, v.data(), 16);
            else
              std::memcpy(t.bytes + t.cursor, v.data(), v.size());
            t.cursor += v.size();
            if (t.nulls) t.nulls[r] = NullKind::present;
          }
          if (t.offsets32) t.offsets32[r + 1] = static_cast<std::uint32_t>(t.cursor);
          else t.offsets64[r + 1] = t.cursor;
          break;
      }
    }
    return true;
  }
};

// Runs fn(0..n-1) on `workers` threads (workers - 1 of them new), each taking the next index
// when it is done with one, so that a thread slowed down by the machine's other work holds
// up less of the rest; rethrows the first failure by index.
template <class Fn>
void run_parallel(std::size_t workers, std::size_t n, Fn&& fn) {
  workers = std::min(workers, n);
  if (workers <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::vector<std::exception_ptr> errors(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        fn(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (std::size_t i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

template <class Fn>
void run_parallel(std::size_t n, Fn&& fn) {
  run_parallel(n, n, std::forward<Fn>(fn));
}

// Offset just past the first '\n' at or after `from`, looking no further than `limit`; none:
// the size of the source.
std::uint64_t next_line_start(const Source& src, std::uint64_t from, std::uint64_t limit) {
  limit = std::min(limit, src.size());
  if (src.in_memory()) {
    const char* base = src.text().data();
    if (from >= limit) return src.size();
    const void* nl = std::memchr(base + from, '\n', static_cast<std::size_t>(limit - from));
    return nl ? static_cast<std::uint64_t>(static_cast<const char*>(nl) - base) + 1 : src.size();
  }
  char buf[1 << 16];
  while (from < limit) {
    const std::size_t n = src.read(from, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - from)));
    if (n == 0) break;
    if (const void* nl = std::memchr(buf, '\n', n)) return from + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buf) + 1;
    from += n;
  }
  return src.size();
}

// Line numbers (from 1) of the given record offsets, in order: "\n", "\r\n" and a lone "\r"
// each end a line.
std::vector<std::size_t> line_numbers(const Source& src, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::size_t> out;
  Window win(src);
  std::uint64_t pos = 0;
  std::size_t lines = 1;
  bool pending_cr = false;
  win.load(0);
  for (const std::uint64_t target : offsets) {
    while (pos < target) {
      if (pos >= win.base() + win.length()) win.load(pos);
      const std::uint64_t upto = std::min<std::uint64_t>(target, win.base() + win.length());
      const char* a = win.at(pos);
      const char* b = win.at(upto);
      if (pending_cr && a < b && *a != '\n') ++lines;
      pending_cr = false;
      for (const char* p = a; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(b - p)))); ++p)
        ++lines;
      for (const char* p = a; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(b - p)))); ++p) {
        if (p + 1 < b) {
          if (p[1] != '\n') ++lines;
        } else {
          pending_cr = true;
        }
      }
      pos = upto;
    }
    // A record starts with something other than a line break: a "\r" right before it was lone.
    if (pending_cr) ++lines;
    pending_cr = false;
    out.push_back(lines);
  }
  return out;
}

// Asks for huge pages on the whole 2 MiB pages of a large buffer not yet touched (fewer page
// faults while it is zeroed and filled).
void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Faults in the pages of the given buffers (reserved, not yet written) on `threads` threads,
// in runs of 2 MiB shared out as the threads go. Where the kernel cannot (before Linux 5.14)
// the pages are faulted in when the buffers are first written instead.
void populate(const std::vector<std::pair<char*, std::size_t>>& buffers, unsigned threads) {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096, kRun = 2u << 20;
  std::vector<std::pair<std::uintptr_t, std::size_t>> runs;
  for (const auto& [data, bytes] : buffers) {
    if (bytes < kRun / 2) continue;  // a small one: its first writes fault it in at once
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    for (std::uintptr_t at = begin; at < end; at += kRun) runs.emplace_back(at, std::min<std::uintptr_t>(kRun, end - at));
  }
  std::atomic<bool> unsupported{false};
  run_parallel(threads, runs.size(), [&](std::size_t i) {
    if (unsupported.load(std::memory_order_relaxed)) return;
    if (::madvise(reinterpret_cast<void*>(runs[i].first), runs[i].second, MADV_POPULATE_WRITE) != 0)
      unsupported.store(true, std::memory_order_relaxed);
  });
#else
  (void)buffers;
  (void)threads;
#endif
}

unsigned thread_count(const CsvReadOptions& options, std::uint64_t body) {
  if (options.nrows) return 1;
  std::uint64_t n;
  if (options.threads > 0) {
    n = options.threads;
  } else {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    n = std::min<std::uint64_t>({std::min(hw, kMaxThreads), body / kMinPieceBytes});
  }
  return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(n, body)));
}

CsvTable parse(const Source& src, std::uint64_t start, bool validate_utf8, const CsvReadOptions& options) {
  Settings st;
  st.validate_utf8 = validate_utf8;
  if (options.nrows) st.row_limit = *options.nrows;
  if (options.delimiter) {
    st.delim = *options.delimiter;
  } else {
    Window w(src);
    w.load(start, kSniffBytes);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSniffBytes, w.base() + w.length() - start));
    st.delim = detect_delimiter(std::string_view(w.at(start), n));
  }

  // The header: the first record that is not an empty line.
  std::vector<std::string> header;
  std::uint64_t body_start;
  {
    RecordParser rp(st.delim, std::numeric_limits<std::size_t>::max());
    Window win(src);
    win.load(start);
    std::uint64_t p = start;
    for (;;) {
      bool more;
      const char* q = rp.skip_blank(win.at(p), win.end(), win.final(), more);
      if (more) {
        p = win.offset_of(q);
        win.load(p, p == win.base() ? win.length() * 2 : 0);
        rp.forget();
        continue;
      }
      const std::uint64_t qo = win.offset_of(q);
      if (qo >= src.size()) throw std::runtime_error("No columns to parse from file");
      const char* next = rp.record(q, win.end(), win.final());
      if (!next) {
        win.load(qo, qo == win.base() ? win.length() * 2 : 0);
        rp.forget();
        p = qo;
        continue;
      }
      body_start = win.offset_of(next);
      // Only spaces and line breaks stand before the header.
      if (validate_utf8 && !is_valid_utf8(std::string_view(q, static_cast<std::size_t>(next - q))))
        throw std::runtime_error(kUtf8Error);
      for (const Field& f : rp.fields()) header.emplace_back(f.view());
      break;
    }
  }
  header = unique_header_names(std::move(header));
  st.ncols = header.size();
  st.as_text.assign(st.ncols, 0);
  for (std::size_t c = 0; c < st.ncols; ++c)
    st.as_text[c] = std::find(options.text_columns.begin(), options.text_columns.end(), header[c]) !=
                    options.text_columns.end();

  // Pieces start just after line breaks near equal shares of the body.
  const std::uint64_t body = src.size() - body_start;
  const unsigned threads = thread_count(options, body);
  const std::uint64_t k = threads > 1 ? std::max<std::uint64_t>(threads, std::min<std::uint64_t>(
                                            std::uint64_t{threads} * kPiecesPerThread, body / kMinPieceBytes))
                                      : 1;
  std::vector<Piece> pieces(1);
  pieces[0].start = body_start;
  for (std::uint64_t i = 1; i < k; ++i) {
    const std::uint64_t raw = body_start + body * i / k;
    const std::uint64_t next_raw = body_start + body * (i + 1) / k;
    const std::uint64_t s = next_line_start(src, std::max(raw, pieces.back().start), next_raw);
    if (s >= src.size() || s <= pieces.back().start) continue;
    pieces.emplace_back().start = s;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i)
    pieces[i].stop = i + 1 < pieces.size() ? pieces[i + 1].start : std::numeric_limits<std::uint64_t>::max();

  // Pass 1. A piece's guessed start holds when its first record is where the piece before it
  // really ended; otherwise it is surveyed again from there, on this thread.
  run_parallel(threads, pieces.size(), [&](std::size_t i) { survey(src, st, pieces[i], i > 0); });
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& pc = pieces[i];
    if (i > 0) {
      const std::uint64_t truth = pieces[i - 1].end;
      if (!pc.finished || pc.first != truth) {
        pc.start = truth;
        survey(src, st, pc, false);
      }
    }
    if (pc.error) std::rethrow_exception(pc.error);
  }

  std::size_t rows = 0;
  std::vector<std::uint8_t> kinds(st.ncols, 0);
  CsvTable table;
  table.delimiter = st.delim;
  std::vector<std::uint64_t> skipped_at;
  for (Piece& pc : pieces) {
    pc.row_base = rows;
    rows += pc.rows;
    for (std::size_t c = 0; c < st.ncols; ++c) kinds[c] |= pc.kinds[c];
    table.skipped.count += pc.skipped;
    for (std::uint64_t at : pc.skipped_at)
      if (skipped_at.size() < SkippedLines::kLineNumbersKept) skipped_at.push_back(at);
  }

  // The columns, at their final size.
  std::vector<Target> targets(st.ncols);
  std::vector<std::vector<std::int64_t>> ints(st.ncols);
  std::vector<std::vector<double>> floats(st.ncols);
  std::vector<std::vector<std::uint8_t>> bools(st.ncols);
  std::vector<std::vector<Json>> objects(st.ncols);
  std::vector<StringArena> texts(st.ncols);
  std::vector<std::vector<NullKind>> nulls(st.ncols);
  std::vector<std::vector<std::uint64_t>> text_base(st.ncols);
  for (std::size_t c = 0; c < st.ncols; ++c) {
    targets[c].kind = column_kind(kinds[c], st.as_text[c] != 0, rows);
    targets[c].maybe_missing = (kinds[c] & kNa) != 0;
  }
  // Every buffer is reserved at its final size first, its pages not touched yet; all threads
  // then fault the pages in, in runs of equal length whatever the column (on a large table the
  // page faults cost as much as a pass, and a text column holds several times the memory of a
  // number column); last the buffers take their size, over pages already there.
  std::vector<std::pair<char*, std::size_t>> reserved;  // data, bytes
  auto keep = [&](const void* data, std::size_t bytes) {
    advise_huge_pages(data, bytes);
    reserved.emplace_back(static_cast<char*>(const_cast<void*>(data)), bytes);
  };
  auto reserve = [&](auto& buffer, std::size_t n) {
    buffer.reserve(n);
    keep(buffer.data(), n * sizeof(buffer[0]));
  };
  std::vector<std::uint64_t> text_total(st.ncols, 0);
  for (std::size_t c = 0; c < st.ncols; ++c) {
    switch (targets[c].kind) {
      case Out::ints: reserve(ints[c], rows); break;
      case Out::floats: reserve(floats[c], rows); break;
      case Out::bools: reserve(bools[c], rows); break;
      case Out::objects: break;
      case Out::text: {
        for (const Piece& pc : pieces) {
          text_base[c].push_back(text_total[c]);
          text_total[c] += pc.bytes[c];
        }
        reserve(texts[c].bytes, static_cast<std::size_t>(text_total[c]));
        TextOffsets& o = texts[c].offsets;
        o.reserve_for(rows + 1, text_total[c]);
        keep(o.narrow_data() ? static_cast<const void*>(o.narrow_data()) : o.wide_data(), (rows + 1) * o.width());
        if (kinds[c] & kNa) reserve(nulls[c], rows);
        break;
      }
    }
  }
  populate(reserved, threads);
  run_parallel(std::min<std::size_t>(threads, st.ncols), st.ncols, [&](std::size_t c) {
    Target& t = targets[c];
    switch (t.kind) {
      case Out::ints: ints[c].resize(rows); t.ints = ints[c].data(); break;
      case Out::floats: floats[c].resize(rows); t.floats = floats[c].data(); break;
      case Out::bools: bools[c].resize(rows); t.bools = bools[c].data(); break;
      case Out::objects: objects[c].resize(rows); t.objects = objects[c].data(); break;
      case Out::text: {
        texts[c].bytes.resize(static_cast<std::size_t>(text_total[c]));
        t.bytes = texts[c].bytes.data();
        TextOffsets& o = texts[c].offsets;
        o.resize(rows + 1);
        t.offsets32 = o.narrow_data();
        t.offsets64 = o.wide_data();
        if (kinds[c] & kNa) {
          nulls[c].resize(rows);
          t.nulls = nulls[c].data();
        }
        break;
      }
    }
  });

  // Pass 2.
  run_parallel(threads, pieces.size(), [&](std::size_t i) {
    Piece fill_piece;
    fill_piece.start = pieces[i].start;
    fill_piece.stop = pieces[i].stop;
    Fill sink{st, targets, 0};
    for (std::size_t c = 0; c < st.ncols; ++c) {
      Target& t = sink.out[c];
      if (t.ints) t.ints += pieces[i].row_base;
      if (t.floats) t.floats += pieces[i].row_base;
      if (t.bools) t.bools += pieces[i].row_base;
      if (t.objects) t.objects += pieces[i].row_base;
      if (t.offsets32) t.offsets32 += pieces[i].row_base;
      if (t.offsets64) t.offsets64 += pieces[i].row_base;
      if (t.nulls) t.nulls += pieces[i].row_base;
      if (t.kind == Out::text) {
        t.cursor = text_base[c][i];
        t.limit = t.cursor + pieces[i].bytes[c];
      }
    }
    drive(src, st, fill_piece, false, false, sink);
    if (sink.row != pieces[i].rows) throw std::logic_error("CSV reader: row count changed between passes");
  });

  if (!skipped_at.empty()) table.skipped.first_lines = line_numbers(src, skipped_at);

  std::vector<std::pair<std::string, Column>> named;
  named.reserve(st.ncols);
  for (std::size_t c = 0; c < st.ncols; ++c) {
    Column col;
    switch (targets[c].kind) {
      case Out::ints: col = Column::int64(std::move(ints[c])); break;
      case Out::floats: col = Column::float64(std::move(floats[c])); break;
      case Out::bools: col = Column::boolean(std::move(bools[c])); break;
      case Out::objects: col = Column::object(std::move(objects[c])); break;
      case Out::text: col = Column::string(std::move(texts[c]), std::move(nulls[c])); break;
    }
    named.emplace_back(std::move(header[c]), std::move(col));
  }
  table.frame = Frame::from_columns(std::move(named));
  return table;
}

std::uint64_t bom_length(const Source& src) {
  char head[3] = {};
  return src.read(0, head, 3) == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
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
  // Every name in the header is reserved for its own column; a repeat takes the next free
  // suffix of its name, counted on from the suffix given last.
  const std::unordered_set<std::string> in_header(names.begin(), names.end());
  std::unordered_set<std::string> given;
  std::unordered_map<std::string, std::size_t> next_suffix;
  for (auto& name : names) {
    if (given.insert(name).second) continue;
    std::size_t& n = next_suffix[name];
    std::string candidate;
    do {
      candidate = name + "." + std::to_string(++n);
    } while (in_header.count(candidate) || given.count(candidate));
    given.insert(candidate);
    name = std::move(candidate);
  }
  return names;
}

char detect_delimiter(std::string_view text) {
  // ':' last: on a tie the others win (times of day hold colons).
  static constexpr char kCandidates[] = {',', ';', '\t', '|', ':'};
  constexpr std::size_t kColon = 4;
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
  std::size_t best_k = 5, best_score = 0, best_count = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t head = counts[k][0];
    if (head == 0) continue;
    std::size_t score = 0;
    for (std::size_t l = 0; l < lines; ++l) score += counts[k][l] == head;
    const bool better = score > best_score ||
                        (score == best_score && k != kColon && (best_k == kColon || head > best_count));
    if (better) {
      best = kCandidates[k];
      best_k = k;
      best_score = score;
      best_count = head;
    }
  }
  return best;
}

CsvFieldCounts csv_field_counts(std::string_view text, char delimiter, std::size_t records) {
  RecordParser rp(delimiter, 0);
  const char* p = text.data();
  const char* end = p + text.size();
  CsvFieldCounts out;
  bool header = true;
  while (header || out.records.size() < records) {
    bool more;
    p = rp.skip_blank(p, end, true, more);
    if (p >= end) {
      if (header) throw std::runtime_error("No columns to parse from file");
      break;
    }
    p = rp.record(p, end, true);
    if (header) out.header = rp.count();
    else out.records.push_back(rp.count());
    header = false;
  }
  return out;
}

CsvTable read_csv_bytes(std::string_view bytes, const CsvReadOptions& options) {
  if (is_utf8_name(options.encoding)) {
    const Source src = Source::memory(bytes);
    return parse(src, bom_length(src), true, options);
  }
  const std::string text = decode_to_utf8(bytes, options.encoding);
  return parse(Source::memory(text), 0, false, options);
}

CsvTable read_csv(const std::filesystem::path& path, const CsvReadOptions& options) {
  Source file = Source::file(path);
  if (is_utf8_name(options.encoding)) return parse(file, bom_length(file), true, options);
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  if (file.read(0, bytes.data(), bytes.size()) != bytes.size())
    throw std::runtime_error("could not read '" + path.string() + "'");
  const std::string text = decode_to_utf8(bytes, options.encoding);
  std::string().swap(bytes);
  return parse(Source::memory(text), 0, false, options);
}

}  // namespace vx::frame
