// Requests to the python3 child and the typed columnar frame exchange.
#include "platform/pybridge/bridge.h"

#include "platform/os/files.h"
#include "platform/pybridge/child.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vx::pybridge {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;

// Each public call builds a JSON header, has run_request send it with an optional frame to a new
// child, and reads the answer through a Reader. Both directions share one layout: blocks with an
// eight-byte length in front, first the header, then the column data in the order of the header's
// "columns" list. The writing half turns columns into blocks, the reading half checks lengths and
// rebuilds them. open_answer must come before frame_of, because it takes the header block off the
// Reader and turns a reported failure into an exception.
const std::string& driver_program() {
  static const std::string program =
#include "platform/pybridge/driver.py.inc"
      ;
  return program;
}

// Least significant byte first, whatever the host's order: 258 is written as 02 01 followed by six
// zero bytes. Reader::block puts the number together the same way.
void put_u64(std::string& out, std::uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(b, 8);
}

void put_block(std::string& out, std::string_view data) {
  put_u64(out, data.size());
  out.append(data);
}

template <typename T>
void put_raw(std::string& out, const std::vector<T>& values) {
  // The length counts bytes, not elements: three int64 values give 24. The values themselves go
  // out in the host's byte order.
  put_u64(out, values.size() * sizeof(T));
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A JSON string literal of UTF-8 text.
void put_json_text(std::string& out, std::string_view s) {
  out.push_back('"');
  // `start` is the first byte not yet copied. Plain runs are appended whole when a character
  // needing an escape turns up, and the last run after the loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      }
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

// Text columns without a NUL byte cross as their texts joined by NUL and a missing-value mask.
bool joinable(const Column& col) {
  // A NUL inside a text would be taken for a separator and shift all later rows, so one such byte
  // sends the whole column as a JSON list instead.
  return col.type() == Type::string && col.text().bytes.find('\0') == std::string::npos;
}

// The name must match the form put_column writes, since it is how the header tells the reader to
// take the block. Both ask joinable first, so a string column is "text" or "json" in both places.
const char* kind_of(const Column& col) {
  if (joinable(col)) return "text";
  switch (col.type()) {
    case Type::int64: return "int64";
    case Type::float64: return "float64";
    case Type::boolean: return "bool";
    case Type::datetime: return "datetime";
    default: return "json";
  }
}

void put_column(std::string& out, const Column& col) {
  if (joinable(col)) {
    const frame::StringArena& text = col.text();
    std::string joined;
    joined.reserve(text.bytes.size() + col.size());
    std::vector<std::uint8_t> missing(col.size(), 0);
    for (std::size_t i = 0; i < col.size(); ++i) {
      // The separator is written for a missing row too, so positions stay aligned: "a", missing,
      // "b" gives a NUL NUL b with the mask 0 1 0. The mask also tells a missing value from an
      // empty text.
      if (i) joined.push_back('\0');
      if (col.is_null(i)) missing[i] = 1;
      else joined.append(col.str(i));
    }
    put_block(out, joined);
    put_raw(out, missing);
    return;
  }
  switch (col.type()) {
    case Type::int64:
    case Type::datetime: put_raw(out, col.ints()); return;
    case Type::float64: put_raw(out, col.floats()); return;
    case Type::boolean: put_raw(out, col.bools()); return;
    case Type::string: {
      std::string json = "[";
      json.reserve(col.text().bytes.size() + col.size() * 4 + 2);
      for (std::size_t i = 0; i < col.size(); ++i) {
        if (i) json.push_back(',');
        if (col.is_null(i)) json += "null";
        else put_json_text(json, col.str(i));
      }
      json.push_back(']');
      put_block(out, json);
      return;
    }
    case Type::object:
    case Type::timedelta: {  // time spans cross as their texts
      std::string json = "[";
      for (std::size_t i = 0; i < col.size(); ++i) {
        if (i) json.push_back(',');
        // With the replace handler, ill-formed UTF-8 is written as U+FFFD; the library's default
        // handler would throw.
        json += col.json_at(i).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
      }
      json.push_back(']');
      put_block(out, json);
      return;
    }
  }
}

// The header is taken by value because the row count and column list are added to it. Blocks carry
// no names, so both loops must go through the columns in the same order.
std::string request_of(Json header, const Frame* df) {
  std::string body;
  if (df) {
    header["rows"] = df->num_rows();
    Json cols = Json::array();
    for (std::size_t i = 0; i < df->num_columns(); ++i)
      cols.push_back(Json{{"name", df->columns()[i]}, {"kind", kind_of(df->column_at(i))}});
    header["columns"] = std::move(cols);
  }
  std::string out;
  put_block(out, header.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
  if (df)
    for (std::size_t i = 0; i < df->num_columns(); ++i) put_column(out, df->column_at(i));
  return out;
}

// Holds only a view, and the blocks it returns are views too, so the answer string must outlive
// both. pos_ never passes the end of the data, which keeps the subtractions in block from
// wrapping.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool at_end() const { return pos_ >= data_.size(); }
  std::string_view block() {
    if (data_.size() - pos_ < 8) throw PythonError("the Python process gave an incomplete answer");
    std::uint64_t n = 0;
    // The cast to unsigned char comes first because a signed char of 0x80 or above would be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += 8;
    // The length is compared with what remains, not added to pos_, since a huge n could overflow
    // the sum and pass the check.
    if (data_.size() - pos_ < n) throw PythonError("the Python process gave an incomplete answer");
    std::string_view b = data_.substr(pos_, n);
    pos_ += n;
    return b;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

template <typename T>
std::vector<T> raw_values(std::string_view b, std::size_t rows) {
  if (b.size() != rows * sizeof(T)) throw PythonError("the Python process gave a column of the wrong length");
  std::vector<T> v(rows);
  // Copied rather than cast in place, because a block can begin at an address not aligned for T.
  // With no rows the pointers may be null, so memcpy is skipped.
  if (rows) std::memcpy(v.data(), b.data(), b.size());
  return v;
}

// Texts joined by NUL and their missing-value mask, as the driver writes a text column.
Column text_column(std::string_view joined, std::string_view mask, std::size_t rows) {
  if (mask.size() != rows) throw PythonError("the Python process gave a column of the wrong length");
  frame::StringArena arena;
  arena.reserve(rows, joined.size());
  std::vector<frame::NullKind> nulls;
  std::size_t start = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    // The last row has no separator after it and takes the rest. Too few texts show up as a failed
    // search: "a" NUL "b" for three rows finds no separator for the second row and throws.
    std::size_t stop = row + 1 == rows ? joined.size() : joined.find('\0', start);
    if (stop == std::string_view::npos) throw PythonError("the Python process gave a column of the wrong length");
    const bool missing = mask[row] != 0;
    // The null list stays empty until the first missing row, then is filled up for the rows before
    // it. If row 2 is the first, two `present` entries go in ahead of its `none`.
    if (missing && nulls.empty()) nulls.assign(row, frame::NullKind::present);
    if (!nulls.empty()) nulls.push_back(missing ? frame::NullKind::none : frame::NullKind::present);
    // A missing row still adds an empty text, so that arena positions and row numbers agree.
    arena.push_back(missing ? std::string_view() : joined.substr(start, stop - start));
    start = stop + 1;
  }
  if (rows > 0 && start != joined.size() + 1) throw PythonError("the Python process gave a column of the wrong length");
  return Column::string(std::move(arena), std::move(nulls));
}

// Takes blocks strictly in header order: one per column, and a second one, the mask, for "text".
// Kinds not named here are parsed as a JSON list with one entry per row.
Frame frame_of(const Json& header, Reader& reader) {
  const std::size_t rows = header.at("rows").get<std::size_t>();
  std::vector<std::pair<std::string, Column>> cols;
  for (const Json& c : header.at("columns")) {
    const std::string kind = c.at("kind").get<std::string>();
    const std::string_view b = reader.block();
    Column col;
    if (kind == "int64") col = Column::int64(raw_values<std::int64_t>(b, rows));
    else if (kind == "float64") col = Column::float64(raw_values<double>(b, rows));
    else if (kind == "bool") col = Column::boolean(raw_values<std::uint8_t>(b, rows));
    else if (kind == "datetime") col = Column::datetime(raw_values<std::int64_t>(b, rows));
    else if (kind == "text") col = text_column(b, reader.block(), rows);
    else {
      const Json values = Json::parse(b);
      if (!values.is_array() || values.size() != rows) throw PythonError("the Python process gave a column of the wrong length");
      col = Column::from_json(std::span<const Json>(values.get_ref<const Json::array_t&>()));
    }
    cols.emplace_back(c.at("name").get<std::string>(), std::move(col));
  }
  // Without columns the row count would be lost, so it is passed on by itself.
  if (cols.empty()) return Frame::of_rows(rows);
  return Frame::from_columns(std::move(cols));
}

// Line ends and spaces at the end are dropped first, otherwise a log ending in a newline would
// give an empty line. "Traceback\nMemoryError\n" gives "MemoryError".
std::string last_line(const std::string& log) {
  std::string_view s(log);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  const auto nl = s.rfind('\n');
  if (nl != std::string_view::npos) s.remove_prefix(nl + 1);
  return std::string(s);
}

// The answer's header, checked; `reader` is left after it.
Json open_answer(Reader& reader) {
  Json header = Json::parse(reader.block());
  if (!header.value("ok", false)) {
    const std::string message = header.value("message", std::string("unknown error"));
    // Only the kind "exit" becomes InterpreterExit, so callers can tell a requested end of the
    // interpreter from an ordinary error.
    if (header.value("kind", std::string()) == "exit") throw InterpreterExit(message);
    throw PythonError(message);
  }
  return header;
}

std::string run_request(const Json& header, const Frame* df, const Limits& limits) {
  detail::ChildOutcome outcome = detail::run_child(driver_program(), request_of(header, df), limits);
  // Tested before the answer, because a child killed at the deadline may have left part of one.
  if (outcome.timed_out)
    throw PythonError("the Python process exceeded its time limit of " + std::to_string(limits.wall_clock.count()) + " s");
  if (outcome.answer.empty()) {
    std::string reason = "the Python process ended without an answer (exit code " + std::to_string(outcome.exit_code) + ")";
    // 128 + 9 is how run_child reports death by SIGKILL. The deadline case has already been
    // handled, so memory is offered as a possible cause only.
    if (outcome.exit_code == 128 + 9) reason += ", possibly over its memory limit of " + std::to_string(limits.memory_mb) + " MB";
    const std::string line = last_line(outcome.log_tail);
    if (!line.empty()) reason += ": " + line;
    throw PythonError(reason);
  }
  // The move is needed: a member of a local object is not moved on return by itself, and the whole
  // answer would be copied.
  return std::move(outcome.answer);
}

Json files_json(const std::vector<PluginFile>& files) {
  Json out = Json::array();
  for (const PluginFile& f : files) out.push_back(Json{{"id", f.id}, {"path", f.path}});
  return out;
}

std::optional<long long> env_number(const char* name) {
  const std::optional<std::string> v = os::getenv(name);
  if (!v || v->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long n = std::stoll(*v, &used);
    // stoll stops at the first character it can't use, so "600s" would read as 600; comparing
    // `used` with the length rejects it. Text without a number, or out of range, throws and also
    // gives nullopt.
    if (used != v->size() || n < 0) return std::nullopt;
    return n;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Limits default_limits() {
  Limits limits;
  if (auto p = os::getenv("VEXORANT_PYTHON"); p && !p->empty()) limits.interpreter = *p;
  if (auto s = env_number("VEXORANT_PYTHON_TIMEOUT_S"); s && *s > 0) limits.wall_clock = std::chrono::seconds(*s);
  // Zero is accepted here, unlike for the time limit and the number of children, because it means
  // no memory limit.
  if (auto m = env_number("VEXORANT_PYTHON_MEMORY_MB")) limits.memory_mb = static_cast<std::size_t>(*m);
  if (auto c = env_number("VEXORANT_PYTHON_CHILDREN"); c && *c > 0) limits.max_children = static_cast<std::size_t>(*c);
  return limits;
}

std::optional<frame::Frame> run_python_step(const frame::Frame& df, const std::string& code, const Limits& limits) {
  const std::string answer = run_request(Json{{"op", "python"}, {"code", code}}, &df, limits);
  // `answer` has to stay a named local: the reader looks into it until the frame is built.
  Reader reader(answer);
  const Json header = open_answer(reader);
  if (header.value("result", std::string()) != "frame") return std::nullopt;
  return frame_of(header, reader);
}

std::vector<LoadedPlugin> load_plugins(const std::vector<PluginFile>& files, const std::string& base_dir,
                                       const Limits& limits) {
  // No files means no child is started.
  if (files.empty()) return {};
  const std::string answer =
      run_request(Json{{"op", "discover"}, {"files", files_json(files)}, {"base_dir", base_dir}}, nullptr, limits);
  Reader reader(answer);
  const Json header = open_answer(reader);
  std::vector<LoadedPlugin> out;
  for (const Json& p : header.at("plugins")) {
    // A file that failed is reported in its own entry and does not stop the others; only a failure
    // of the whole request throws, from open_answer.
    LoadedPlugin lp;
    lp.id = p.value("id", std::string());
    lp.loaded = p.value("ok", false);
    lp.error = p.value("error", std::string());
    lp.class_attrs = p.value("class", Json(nullptr));
    out.push_back(std::move(lp));
  }
  return out;
}

frame::Frame run_plugin(const std::vector<PluginFile>& files, const std::string& base_dir, const std::string& plugin_id,
                        const frame::Frame& df, const Json& params, const Limits& limits) {
  const std::string answer = run_request(Json{{"op", "run_plugin"},
                                              {"files", files_json(files)},
                                              {"base_dir", base_dir},
                                              {"plugin_id", plugin_id},
                                              {"params", params}},
                                         &df, limits);
  Reader reader(answer);
  const Json header = open_answer(reader);
  return frame_of(header, reader);
}

}  // namespace vx::pybridge
