// Column builders for fetched rows: typed storage while the cells agree on a kind, JSON values
// once they do not.
#include "data/query_builder/source_frames.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vx::query_builder {

using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Json;
using vx::frame::NullKind;
using vx::frame::Scalar;
using vx::frame::StringArena;
using vx::sql::client::Cell;
using vx::sql::client::CellKind;

namespace {

// Turns the cells a driver pushes row by row into typed columns, and finished frames into JSON
// records. read_frame() fetches batches into a FrameBuilder, whose cell() passes each value to its
// column's state, and take() closes those states into a frame. The first present value picks a
// column's storage; a later value of another kind widens int64 to float64, is stored as a real in
// a float64 column, or turns the column into JSON values until the next take(). A row must bring
// one cell for every column, since nothing here evens out column lengths.
constexpr std::int64_t kMaxMicros = std::numeric_limits<std::int64_t>::max() / 1000;

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What a column holds so far.
enum class Held : std::uint8_t { nothing, int64, float64, boolean, text, datetime, object };

// "YYYY-MM-DD HH:MM:SS[.ffffff]" of microseconds since 1970.
std::string micros_text(std::int64_t us) {
  namespace civil = vx::frame::civil;
  const std::int64_t per_day = 86400LL * 1000000LL;
  // Floor division keeps the rest of the day non-negative before 1970: -1 gives day -1 and
  // 86399999999 microseconds, which prints as 1969-12-31 23:59:59.999999.
  const std::int64_t days = civil::floor_div(us, per_day);
  std::int64_t rest = us - days * per_day;
  const civil::Date d = civil::civil_from_days(days);
  char buf[64];
  const int sec = static_cast<int>(rest / 1000000);
  const int frac = static_cast<int>(rest % 1000000);
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", d.year, d.month, d.day, sec / 3600,
                        sec / 60 % 60, sec % 60);
  if (frac) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%06d", frac);
  return std::string(buf, static_cast<std::size_t>(n));
}

// "HH:MM:SS" with a fraction written as six digits, as times print everywhere else; other
// forms (MySQL's negative or long durations, zones) stay as the server wrote them.
std::string time_text(std::string_view t) {
  const std::size_t dot = t.find('.');
  if (dot == std::string_view::npos) return std::string(t);
  std::size_t end = dot + 1;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  // Anything but digits after the dot, such as a zone offset, means another form, so the text is
  // returned untouched.
  if (end != t.size()) return std::string(t);
  std::string out(t.substr(0, dot + 1));
  std::string_view frac = t.substr(dot + 1);
  // Further digits are cut, not rounded, so the seconds never carry over.
  if (frac.size() > 6) frac = frac.substr(0, 6);
  out.append(frac);
  out.append(6 - frac.size(), '0');
  // A fraction of zeros is dropped: "12:30:00.000" becomes "12:30:00", while "12:30:00.5" becomes
  // "12:30:00.500000".
  if (out.compare(dot + 1, 6, "000000") == 0) out.resize(dot);
  return out;
}

}  // namespace

std::string base64_text(std::string_view bytes) {
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes are left over; the absent ones count as zero bits and '=' fills the group to
  // four characters. The single byte "A" (0x41) gives "QQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The cells of one column since the last take. Only the vector that matches `held` is filled, with
// one entry per row, missing rows included, so index i is row i in it and in `missing`. Each add_
// method stores the value first, then marks it, then raises n; the marking relies on n still being
// the count of earlier rows.
struct FrameBuilder::ColumnState {
  Held held = Held::nothing;
  std::size_t n = 0;
  std::size_t expected = 0;           // rows the column is likely to get (room made up front)
  std::vector<std::uint8_t> missing;  // empty until the first missing value
  std::vector<std::int64_t> ints;     // int64, datetime (ns)
  std::vector<double> floats;
  std::vector<std::uint8_t> bools;
  StringArena text;
  std::vector<Json> objects;

  // The first missing value writes the marks of all earlier rows at once: after three present
  // values `missing` becomes 0, 0, 0, 1. Columns without missing values thus carry no marks.
  void mark_missing() {
    if (missing.empty()) missing.assign(n, 0);
    missing.push_back(1);
  }
  void mark_present() {
    if (!missing.empty()) missing.push_back(0);
  }
  bool is_missing(std::size_t i) const { return !missing.empty() && missing[i]; }

  // Boxes a stored value for to_object(). Datetimes become text here, in the same form
  // add_datetime_ns() uses once the column is object, so both halves of such a column look alike.
  Json json_at(std::size_t i) const {
    if (is_missing(i)) return nullptr;
    switch (held) {
      case Held::int64: return ints[i];
      case Held::float64: return floats[i];
      case Held::boolean: return bools[i] != 0;
      case Held::text: return std::string(text.at(i));
      case Held::datetime: {
        std::string s;
        vx::frame::civil::append_timestamp(s, ints[i], ' ');
        return s;
      }
      case Held::object: return objects[i];
      case Held::nothing: return nullptr;
    }
    return nullptr;
  }

  // Further cells of another kind: everything so far becomes JSON values.
  void to_object() {
    std::vector<Json> out;
    out.reserve(n + 1);
    // json_at() picks the storage by `held`, so the old kind must stay set, and its vector filled,
    // until this loop is done. Integers already widened come out as reals: 1, 2.5, "x" gives 1.0,
    // 2.5, "x".
    for (std::size_t i = 0; i < n; ++i) out.push_back(json_at(i));
    objects = std::move(out);
    ints.clear();
    floats.clear();
    bools.clear();
    text = StringArena{};
    held = Held::object;
  }

  // Pads the typed storage of a column that so far held only missing values.
  void start(Held kind) {
    held = kind;
    // At least one more than the n rows to pad, because the value that chose the kind is pushed
    // right after.
    const std::size_t room = std::max(expected, n + 1);
    switch (kind) {
      case Held::int64: case Held::datetime: ints.reserve(room); ints.assign(n, 0); break;
      // finish() hands the reals on without looking at `missing`, so the padding itself has to be
      // NaN.
      case Held::float64: floats.reserve(room); floats.assign(n, std::nan("")); break;
      case Held::boolean: bools.reserve(room); bools.assign(n, 0); break;
      case Held::text:
        text.offsets.reserve(room + 1);
        for (std::size_t i = 0; i < n; ++i) text.push_back({});
        break;
      case Held::object: objects.reserve(room); objects.assign(n, nullptr); break;
      case Held::nothing: break;
    }
  }

  // Makes room for a present value of `kind`; false when the column has turned object.
  bool accept(Held kind) {
    if (held == kind) return true;
    if (held == Held::nothing) {
      start(kind);
      return true;
    }
    // Integers met before the first real are converted: 1, 2, 2.5 is kept as 1.0, 2.0, 2.5. Beyond
    // 2^53 an integer may be rounded by this.
    if (held == Held::int64 && kind == Held::float64) {
      floats.reserve(ints.capacity());
      for (std::int64_t v : ints) floats.push_back(static_cast<double>(v));
      ints.clear();
      held = Held::float64;
      return true;
    }
    if (held == Held::float64 && kind == Held::int64) return true;  // stored as a real
    if (held != Held::object) to_object();
    return false;
  }

  // Pushes a placeholder to keep row positions aligned. While no kind is known only n and the mark
  // grow, and start() adds the placeholders later.
  void add_null() {
    switch (held) {
      case Held::int64: case Held::datetime: ints.push_back(0); break;
      case Held::float64: floats.push_back(std::nan("")); break;
      case Held::boolean: bools.push_back(0); break;
      case Held::text: text.push_back({}); break;
      case Held::object: objects.push_back(nullptr); break;
      case Held::nothing: break;
    }
    mark_missing();
    ++n;
  }

  void add_int(std::int64_t v) {
    if (accept(Held::int64)) {
      // accept() also says yes when the column already holds reals, so the storage has to be
      // chosen by `held`, not by the kind asked for.
      if (held == Held::int64) ints.push_back(v);
      else floats.push_back(static_cast<double>(v));
    } else {
      objects.push_back(v);
    }
    mark_present();
    ++n;
  }
  void add_float(double v) {
    if (accept(Held::float64)) floats.push_back(v);
    else objects.push_back(v);
    mark_present();
    ++n;
  }
  void add_bool(bool v) {
    if (accept(Held::boolean)) bools.push_back(v ? 1 : 0);
    else objects.push_back(v);
    mark_present();
    ++n;
  }
  void add_text(std::string_view v) {
    if (accept(Held::text)) text.push_back(v);
    else objects.push_back(std::string(v));
    mark_present();
    ++n;
  }
  void add_datetime_ns(std::int64_t ns) {
    if (accept(Held::datetime)) {
      ints.push_back(ns);
    } else {
      std::string s;
      vx::frame::civil::append_timestamp(s, ns, ' ');
      objects.push_back(std::move(s));
    }
    mark_present();
    ++n;
  }

  // Moves the storage into a column and leaves the state empty for the next batch. Kinds are
  // decided afresh after each call, so two frames from one builder may give the same column
  // different types.
  Column finish() {
    Column out;
    const bool has_missing = !missing.empty() && std::find(missing.begin(), missing.end(), 1) != missing.end();
    switch (held) {
      case Held::nothing:
        // Without a single present value there is no kind to go by; a result with no rows ends
        // here too, as an empty object column.
        out = Column::object(std::vector<Json>(n, nullptr));
        break;
      case Held::int64:
        if (!has_missing) {
          out = Column::int64(std::move(ints));
        } else {
          // Integers have no missing value of their own, so the column becomes real: 3, null gives
          // 3.0, NaN.
          std::vector<double> f(n);
          for (std::size_t i = 0; i < n; ++i) f[i] = missing[i] ? std::nan("") : static_cast<double>(ints[i]);
          out = Column::float64(std::move(f));
        }
        break;
      case Held::float64:
        out = Column::float64(std::move(floats));
        break;
      case Held::boolean:
        if (!has_missing) {
          out = Column::boolean(std::move(bools));
        } else {
          std::vector<Json> o(n);
          for (std::size_t i = 0; i < n; ++i) o[i] = missing[i] ? Json(nullptr) : Json(bools[i] != 0);
          out = Column::object(std::move(o));
        }
        break;
      case Held::text: {
        // Stays empty when no text is missing.
        std::vector<NullKind> nulls;
        if (has_missing) {
          nulls.resize(n);
          for (std::size_t i = 0; i < n; ++i) nulls[i] = missing[i] ? NullKind::none : NullKind::present;
        }
        out = Column::string(std::move(text), std::move(nulls));
        break;
      }
      case Held::datetime:
        // `missing` is empty when nothing was missing, so has_missing has to be tested before it
        // is indexed.
        for (std::size_t i = 0; i < n && has_missing; ++i)
          if (missing[i]) ints[i] = vx::frame::kNaT;
        out = Column::datetime(std::move(ints));
        break;
      case Held::object:
        out = Column::object(std::move(objects));
        break;
    }
    // The expected row count outlives the reset, so the next batch gets its room up front as well.
    const std::size_t keep = expected;
    *this = ColumnState{};
    expected = keep;
    return out;
  }
};

FrameBuilder::FrameBuilder(std::vector<std::string> names) : names_(std::move(names)) {
  columns_.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) columns_.push_back(std::make_unique<ColumnState>());
}

// Defined here because ColumnState is complete only in this source, and the unique_ptrs need the
// full type to delete it.
FrameBuilder::~FrameBuilder() = default;

// Only notes the number; memory is taken in start(), once a column's kind is known. A column that
// already has a kind is not affected until the next take().
void FrameBuilder::reserve(std::size_t rows) {
  for (auto& c : columns_) c->expected = rows;
}

// Counts by the first column, so a row is included as soon as its first cell has arrived. Without
// columns the answer is 0.
std::size_t FrameBuilder::rows() const noexcept { return columns_.empty() ? 0 : columns_[0]->n; }

// `column` is used as an index unchecked and must be below the number of names given to the
// constructor.
void FrameBuilder::cell(std::size_t column, const Cell& v) {
  ColumnState& c = *columns_[column];
  switch (v.kind) {
    case CellKind::null: c.add_null(); return;
    case CellKind::boolean: c.add_bool(v.i != 0); return;
    case CellKind::int64: c.add_int(v.i); return;
    case CellKind::float64: c.add_float(v.d); return;
    case CellKind::text: c.add_text(v.bytes); return;
    case CellKind::time: c.add_text(time_text(v.bytes)); return;
    case CellKind::bytes: c.add_text(base64_text(v.bytes)); return;
    case CellKind::date:
      c.add_datetime_ns(v.i * 86400LL * 1000000000LL);
      return;
    case CellKind::timestamp:
      // Within these bounds the multiplication by 1000 below cannot overflow. A timestamp outside
      // them goes in as text, which turns a datetime column into object.
      if (v.i > kMaxMicros || v.i < -kMaxMicros) {
        // Beyond what nanoseconds since 1970 can hold: kept as its text.
        c.add_text(micros_text(v.i));
        return;
      }
      c.add_datetime_ns(v.i * 1000);
      return;
  }
}

Frame FrameBuilder::take() {
  std::vector<std::pair<std::string, Column>> cols;
  cols.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) cols.emplace_back(names_[i], columns_[i]->finish());
  return Frame::from_columns(std::move(cols));
}

// The statement must have been executed already, as names and rows come from the connection's
// current result. Calling again continues where the last call stopped, which is how the query
// stream reads its chunks.
Frame read_frame(vx::sql::client::Connection& conn, std::size_t max_rows, bool* more, std::size_t batch) {
  std::vector<std::string> names;
  for (const auto& c : conn.columns()) names.push_back(c.name);
  FrameBuilder builder(std::move(names));
  // Without a cap max_rows is the largest size_t, which must not be taken as a number of rows to
  // make room for.
  if (max_rows != std::numeric_limits<std::size_t>::max()) builder.reserve(max_rows);
  std::size_t got = 0;
  bool left = false;
  while (got < max_rows) {
    const std::size_t want = std::min(batch, max_rows - got);
    const std::size_t n = conn.fetch_many(want, builder);
    got += n;
    // Only an empty fetch ends the result; a batch shorter than asked for is followed by another
    // fetch.
    if (n == 0) break;
  }
  if (got == max_rows && more) {
    // One row more tells whether the result went on.
    struct Discard final : vx::sql::client::RowSink {
      void cell(std::size_t, const Cell&) override {}
    } discard;
    // The probed row is consumed and lost to later reads, so it is fetched only for callers that
    // ask for `more`. If the loop ended early the result is exhausted and no probe is needed.
    left = conn.fetch_many(1, discard) > 0;
  }
  if (more) *more = left;
  return builder.take();
}

Json frame_records(const Frame& df, bool fill_missing) {
  vx::frame::JsonOptions options;
  options.dates = vx::frame::DateForm::http;
  const std::size_t ncols = df.num_columns();
  std::vector<Json> fills(ncols);
  for (std::size_t c = 0; c < ncols; ++c) {
    const vx::frame::Type t = df.column_at(c).type();
    // The fill follows the column's type, not its cells: a real column gets 0.0 and an object
    // column "", even if it holds booleans with gaps.
    fills[c] = t == vx::frame::Type::float64 ? Json(0.0) : vx::frame::is_numeric(t) ? Json(0) : Json("");
  }
  Json out = Json::array();
  for (std::size_t r = 0; r < df.num_rows(); ++r) {
    Json row = Json::object();
    for (std::size_t c = 0; c < ncols; ++c) {
      const Column& col = df.column_at(c);
      // Values are stored by name, so of two columns with the same name only the later one's value
      // remains in the record.
      row[df.columns()[c]] = fill_missing && col.is_null(r) ? fills[c] : vx::frame::cell_json(col, r, options);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vx::query_builder
