// The query runner over the connection layer: guards, cap, read, fill, close.
#include "data/query_builder/source_query.h"

#include "app/foundation/directories.h"
#include "data/query_builder/file_cache.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_frames.h"
#include "data/query_builder/source_identifiers.h"
#include "platform/os/files.h"
#include "platform/sql/error.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::query_builder {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Trimmed and lower-cased (ASCII letters; the tests look for ASCII keywords only).
std::string clean_text(const std::string& s) {
  std::string out = trimmed(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

bool mentions_limit(const std::string& sql_query) { return clean_text(sql_query).find("limit") != std::string::npos; }

// The error text of a failed run: a second statement gets the read-only refusal.
std::string failure_text(const std::exception& e) {
  if (const auto* se = dynamic_cast<const vx::sql::Error*>(&e); se && se->kind() == vx::sql::ErrorKind::MultipleStatements)
    return kSelectOnlyMessage;
  return e.what();
}

// SQLite's own white space between tokens.
bool is_sql_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_word(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool bare_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool bare_name_part(char c) { return bare_name_start(c) || (c >= '0' && c <= '9') || c == '$'; }

// `text` as an SQL string literal.
std::string text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// Keeps the cells of a small result (integers and texts) for the checks before a parallel read.
struct SmallResult final : vx::sql::client::RowSink {
  std::vector<std::optional<std::int64_t>> ints;
  void cell(std::size_t, const vx::sql::client::Cell& value) override {
    ints.push_back(value.kind == vx::sql::client::CellKind::int64 ? std::optional<std::int64_t>(value.i) : std::nullopt);
  }
};

std::vector<std::optional<std::int64_t>> small_result(vx::sql::client::Connection& conn, const std::string& sql) {
  conn.execute(sql);
  SmallResult out;
  while (conn.fetch_many(64, out) > 0) {
  }
  return out.ints;
}

// The range of row numbers a whole-table read covers, when a read by ranges gives the rows
// of the plain read in its order: a table (not a view) without indexes and without a column
// that hides the row number. Whether the numbers run without gaps shows chunk by chunk: a
// chunk with fewer rows than its range has numbers has a gap (counting up front would read
// the whole table).
struct RowRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::uint64_t rows() const { return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1; }
};

std::optional<RowRange> row_range(vx::sql::client::Connection& conn, const std::string& table) {
  if (table.find('\0') != std::string::npos) return std::nullopt;
  const std::string name = text_literal(table);
  const auto shape = small_result(
      conn, "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = " + name +
                " COLLATE NOCASE AND sql NOT LIKE 'CREATE VIRTUAL%'), (SELECT count(*) FROM sqlite_master WHERE "
                "type <> 'table' AND (name = " + name + " COLLATE NOCASE OR tbl_name = " + name +
                " COLLATE NOCASE)), (SELECT count(*) FROM pragma_table_info(" + name +
                ") WHERE lower(name) IN ('rowid', '_rowid_', 'oid'))");
  if (shape.size() != 3 || shape[0] != 1 || shape[1] != 0 || shape[2] != 0) return std::nullopt;
  // Each bound on its own: SQLite looks a lone min() or max() of the row number up in the
  // table's tree, while the two in one query would read the whole table.
  const std::string quoted = vx::sql::quote_identifier(table);
  const auto range = small_result(conn, "SELECT (SELECT min(rowid) FROM " + quoted + "), (SELECT max(rowid) FROM " + quoted + ")");
  if (range.size() != 2 || !range[0] || !range[1] || *range[1] < *range[0]) return std::nullopt;
  // A span beyond any table's size cannot be dense.
  if (static_cast<std::uint64_t>(*range[1]) - static_cast<std::uint64_t>(*range[0]) >= (std::uint64_t{1} << 62))
    return std::nullopt;
  return RowRange{*range[0], *range[1]};
}

// How many threads read one source at once: a third of the cores, at most five (the store's
// writers take the chunks as fast as five readers give them on a large machine).
std::size_t parallel_readers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores / 3, 1, 5);
}

struct Closer {
  std::unique_ptr<vx::sql::client::Connection>& conn;
  ~Closer() {
    if (conn) conn->close();
  }
};

}  // namespace

std::chrono::milliseconds source_statement_timeout() {
  if (const auto text = vx::os::getenv("VEXORANT_SOURCE_TIMEOUT_S")) {
    std::uint64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (ec == std::errc() && end == text->data() + text->size() && seconds > 0 && seconds < 86400u * 365)
      return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(120);
}

std::optional<std::string> whole_table_read(const std::string& sql_query) {
  const std::string_view t = sql_query;
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < t.size() && is_sql_space(t[i])) ++i;
  };
  skip();
  if (!starts_word(t, i, "select")) return std::nullopt;
  i += 6;
  skip();
  if (i >= t.size() || t[i] != '*') return std::nullopt;
  ++i;
  skip();
  if (!starts_word(t, i, "from")) return std::nullopt;
  i += 4;
  if (i >= t.size() || !(is_sql_space(t[i]) || t[i] == '"')) return std::nullopt;
  skip();
  std::string name;
  if (i < t.size() && t[i] == '"') {
    ++i;
    for (;;) {
      if (i >= t.size()) return std::nullopt;
      if (t[i] == '"') {
        if (i + 1 < t.size() && t[i + 1] == '"') {
          name += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      name += t[i++];
    }
    if (name.empty()) return std::nullopt;
  } else {
    if (i >= t.size() || !bare_name_start(t[i])) return std::nullopt;
    while (i < t.size() && bare_name_part(t[i])) name += t[i++];
  }
  skip();
  if (i < t.size() && t[i] == ';') ++i;
  skip();
  if (i != t.size()) return std::nullopt;
  return name;
}

bool passes_select_test(const std::string& sql_query) { return clean_text(sql_query).rfind("select", 0) == 0; }

std::string capped_query_text(const std::string& provider, const std::string& sql_query, bool apply_limit) {
  if (!apply_limit || mentions_limit(sql_query)) return sql_query;
  std::string text = trimmed(sql_query);
  while (!text.empty() && text.back() == ';') text.pop_back();
  // No LIMIT in SQL Server's dialect: its rows are capped while fetching.
  return provider == "mssql" ? text : text + " LIMIT 1000";
}

namespace {

// The empty answer of preview_sql over a whole-table read of a CSV source whose cache is being
// written in the background, from the rows held for it; none for any other statement or source.
std::optional<vx::frame::Frame> held_preview(const std::string& provider, const Json& record, const std::string& sql) {
  if (provider != "excel" || !record.is_object()) return std::nullopt;
  const auto database = record.find("database");
  if (database == record.end() || !database->is_string()) return std::nullopt;
  static const std::string kOpen = "SELECT * FROM (", kClose = ") AS vexorant_preview LIMIT 0";
  if (sql.size() <= kOpen.size() + kClose.size() || sql.compare(0, kOpen.size(), kOpen) != 0 ||
      sql.compare(sql.size() - kClose.size(), kClose.size(), kClose) != 0)
    return std::nullopt;
  const std::string inner = sql.substr(kOpen.size(), sql.size() - kOpen.size() - kClose.size());
  if (preview_sql(provider, inner) != sql) return std::nullopt;
  const std::optional<std::string> table = whole_table_read(inner);
  if (!table) return std::nullopt;
  const std::shared_ptr<const vx::frame::Frame> held = held_csv_cache_table(database->get<std::string>(), *table);
  if (!held) return std::nullopt;
  return cached_rows(*held, 0, 0);
}

}  // namespace

UserQueryFrame execute_user_query_frame(const std::string& connection_id, const std::string& sql_query, bool apply_limit) {
  UserQueryFrame out;
  const ConnectionParams params = get_connection_params(connection_id);
  if (!params.found()) {
    out.error = kConnectionNotFoundMessage;
    return out;
  }
  if (!passes_select_test(sql_query)) {
    out.error = kSelectOnlyMessage;
    return out;
  }
  const std::string& provider = *params.provider;
  if (stored_file_outside_uploads(provider, params.record)) {
    (void)get_db_connection(provider, params.record);  // logs the refusal once
    out.error = kFileNotFoundMessage;
    return out;
  }
  const std::string text = capped_query_text(provider, sql_query, apply_limit);
  const bool limited_by_text = mentions_limit(sql_query);
  if (auto held = held_preview(provider, params.record, sql_query)) {
    // The columns of a CSV source's table whose cache is still being written, from its rows.
    out.frame = std::move(*held);
    out.is_limited = limited_by_text;
    return out;
  }
  // Whatever the text holds (a "limit" in a comment skips the appended LIMIT), a capped run
  // never reads more than the cap.
  const bool fetch_cap = apply_limit;
  std::unique_ptr<vx::sql::client::Connection> conn = get_db_connection(provider, params.record);
  if (!conn) {
    out.error = kCannotConnectMessage;
    return out;
  }
  Closer closer{conn};
  try {
    if (apply_limit) conn->set_statement_timeout(source_statement_timeout());
    conn->execute(text);
    bool more = false;
    vx::frame::Frame df = read_frame(*conn, fetch_cap ? kPreviewRowCap : std::numeric_limits<std::size_t>::max(),
                                     fetch_cap ? &more : nullptr);
    out.frame = std::move(df);
    out.is_limited = limited_by_text || more;
  } catch (const std::exception& e) {
    out.error = failure_text(e);
    out.frame = {};
  }
  return out;
}

Json execute_user_query(const std::string& connection_id, const std::string& sql_query, bool apply_limit) {
  UserQueryFrame r = execute_user_query_frame(connection_id, sql_query, apply_limit);
  Json out = Json::object();
  if (r.error) {
    out["error"] = *r.error;
    return out;
  }
  out["columns"] = r.frame.columns();
  out["data"] = frame_records(r.frame, apply_limit);
  out["row_count"] = r.frame.num_rows();
  out["is_limited"] = r.is_limited;
  return out;
}

// The readers of a parallel whole-table read and the chunks they have read. Reader w reads
// chunks w, w + W, w + 2W, ... and starts chunk k only while k < next + 2W, so no reader is
// more than two of its chunks ahead of the consumer; chunk k waits in slot k mod 2W.
struct UserQueryStream::Parallel {
  struct Slot {
    bool done = false;
    vx::frame::Frame frame;
    std::string error;  // the chunk's failure (then `frame` is empty)
    // Fewer rows than its range's numbers: the numbers have a gap there, so from this chunk on
    // the rows are read the plain way (then `frame` is empty).
    bool gap = false;
  };

  std::string table;  // quoted
  RowRange range;
  std::size_t chunk_size = 0;
  std::size_t chunks = 0;
  std::size_t readers = 0;

  std::mutex m;
  std::condition_variable chunk_ready;  // the consumer waits here
  std::condition_variable room;         // the readers wait here
  std::size_t next = 0;                 // the chunk the consumer takes next
  // The first chunk that failed or has a gap: no reader goes past it.
  std::size_t first_failed = std::numeric_limits<std::size_t>::max();
  bool stop = false;
  std::vector<Slot> slots;
  std::vector<std::thread> threads;

  std::size_t window() const { return 2 * readers; }

  std::int64_t chunk_start(std::size_t k) const { return range.first + static_cast<std::int64_t>(k * chunk_size); }
  std::string chunk_query(std::size_t k) const {
    const std::int64_t from = chunk_start(k);
    const std::int64_t to = k + 1 == chunks ? range.last : from + static_cast<std::int64_t>(chunk_size) - 1;
    return "SELECT * FROM " + table + " WHERE rowid >= " + std::to_string(from) + " AND rowid <= " +
           std::to_string(to);
  }
  std::size_t chunk_rows(std::size_t k) const {
    return k + 1 == chunks ? static_cast<std::size_t>(range.rows()) - k * chunk_size : chunk_size;
  }

  void read_chunks(std::size_t w, std::unique_ptr<vx::sql::client::Connection> conn) noexcept {
    for (std::size_t k = w; k < chunks; k += readers) {
      {
        std::unique_lock lock(m);
        room.wait(lock, [&] { return stop || k > first_failed || k < next + window(); });
        if (stop || k > first_failed) break;
      }
      Slot got;
      try {
        conn->execute(chunk_query(k));
        got.frame = read_frame(*conn, chunk_size);
        if (got.frame.num_rows() != chunk_rows(k)) {
          got.frame = {};
          got.gap = true;
        }
      } catch (const std::exception& e) {
        got.frame = {};
        try {
          got.error = e.what();
        } catch (...) {
        }
        if (got.error.empty()) got.error = "reading failed";
      } catch (...) {
        got.frame = {};
        got.error = "reading failed";
      }
      const bool failed = !got.error.empty() || got.gap;  // nothing after it is read this way
      got.done = true;
      {
        std::lock_guard lock(m);
        slots[k % window()] = std::move(got);
        if (failed) first_failed = std::min(first_failed, k);
      }
      chunk_ready.notify_all();
      if (failed) room.notify_all();
      if (failed) break;
    }
    conn->close();
  }

  void stop_and_join() noexcept {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    room.notify_all();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
  }
};

UserQueryStream::UserQueryStream(std::string connection_id, std::string sql_query, std::size_t chunk_size)
    : connection_id_(std::move(connection_id)), sql_(std::move(sql_query)), chunk_size_(chunk_size ? chunk_size : 1) {}

UserQueryStream::UserQueryStream(UserQueryStream&& other) noexcept
    : connection_id_(std::move(other.connection_id_)),
      sql_(std::move(other.sql_)),
      chunk_size_(other.chunk_size_),
      state_(other.state_),
      conn_(std::move(other.conn_)),
      parallel_(std::move(other.parallel_)),
      file_rows_(std::move(other.file_rows_)),
      cache_source_(std::move(other.cache_source_)),
      handed_out_(other.handed_out_),
      failed_(other.failed_),
      error_(std::move(other.error_)) {
  other.state_ = State::ended;
}

UserQueryStream& UserQueryStream::operator=(UserQueryStream&& other) noexcept {
  if (this != &other) {
    close();
    wait_for_cache();
    connection_id_ = std::move(other.connection_id_);
    sql_ = std::move(other.sql_);
    chunk_size_ = other.chunk_size_;
    state_ = other.state_;
    conn_ = std::move(other.conn_);
    parallel_ = std::move(other.parallel_);
    file_rows_ = std::move(other.file_rows_);
    cache_source_ = std::move(other.cache_source_);
    other.cache_source_.clear();
    handed_out_ = other.handed_out_;
    failed_ = other.failed_;
    error_ = std::move(other.error_);
    other.state_ = State::ended;
  }
  return *this;
}

UserQueryStream::~UserQueryStream() {
  close();
  wait_for_cache();
}

void UserQueryStream::wait_for_cache() noexcept {
  if (cache_source_.empty()) return;
  try {
    wait_for_file_cache(cache_source_);
  } catch (...) {
    // Only the wait is lost: every open of the cache waits for the write as well.
  }
  cache_source_.clear();
}

void UserQueryStream::close() noexcept {
  if (parallel_) parallel_->stop_and_join();
  parallel_.reset();
  file_rows_.reset();
  if (conn_) conn_->close();
  conn_.reset();
  state_ = State::ended;
}

bool UserQueryStream::run(const std::string& sql) {
  try {
    conn_->execute(sql);
    return true;
  } catch (const std::exception& e) {
    vx::foundation::print_sink()(std::string("Stream query error: ") + e.what());
    fail(failure_text(e));
    return false;
  }
}

void UserQueryStream::fail(std::string message) {
  failed_ = true;
  error_ = std::move(message);
  close();
}

bool UserQueryStream::start_parallel(const std::string& provider, const Json& record) {
  // Only an upload's own cache: its tables are written once, in row order, without indexes.
  if (provider != "excel") return false;
  const std::optional<std::string> table = whole_table_read(sql_);
  if (!table) return false;
  auto p = std::make_unique<Parallel>();
  std::vector<std::unique_ptr<vx::sql::client::Connection>> conns;
  try {
    const std::optional<RowRange> range = row_range(*conn_, *table);
    if (!range) return false;
    const std::uint64_t rows = range->rows();
    if (rows <= chunk_size_) return false;  // one chunk: nothing to share
    p->table = vx::sql::quote_identifier(*table);
    p->range = *range;
    p->chunk_size = chunk_size_;
    p->chunks = static_cast<std::size_t>((rows + chunk_size_ - 1) / chunk_size_);
    p->readers = std::min(parallel_readers(), p->chunks);
    p->slots.resize(p->window());
    for (std::size_t w = 0; w < p->readers; ++w) {
      conns.push_back(get_db_connection(provider, record));
      if (!conns.back()) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  try {
    for (std::size_t w = 0; w < p->readers; ++w)
      p->threads.emplace_back([q = p.get(), w, c = std::move(conns[w])]() mutable { q->read_chunks(w, std::move(c)); });
  } catch (const std::exception&) {
    p->stop_and_join();
    return false;
  }
  parallel_ = std::move(p);
  return true;
}

std::optional<vx::frame::Frame> UserQueryStream::next_parallel() {
  Parallel& p = *parallel_;
  Parallel::Slot got;
  {
    std::unique_lock lock(p.m);
    Parallel::Slot& slot = p.slots[p.next % p.window()];
    p.chunk_ready.wait(lock, [&] { return slot.done; });
    got = std::move(slot);
    slot = {};
    ++p.next;
  }
  p.room.notify_all();
  if (got.gap) {
    // Every chunk before this one was whole, so it held the rows the plain read gives first;
    // the plain read goes on from here in the order of the row numbers, on the stream's own
    // connection, as the rest of that read.
    const std::string rest = "SELECT * FROM " + p.table + " WHERE rowid >= " + std::to_string(p.chunk_start(p.next - 1));
    p.stop_and_join();
    parallel_.reset();
    if (!run(rest)) return std::nullopt;
    return next();
  }
  if (!got.error.empty()) {
    vx::foundation::print_sink()("Stream query error: " + got.error);
    fail(std::move(got.error));
    return std::nullopt;
  }
  handed_out_ = true;
  if (p.next == p.chunks) close();
  return std::move(got.frame);
}

// The rows of a CSV source's table read from the file, handed out as the cache's read would.
struct UserQueryStream::FileRows {
  std::shared_ptr<const vx::frame::Frame> read;
  std::size_t next = 0;  // the first row not handed out
};

bool UserQueryStream::start_file_rows(const std::string& provider, const Json& record) {
  if (provider != "excel" || !record.is_object()) return false;
  const auto database = record.find("database");
  if (database == record.end() || !database->is_string()) return false;
  const std::optional<std::string> table = whole_table_read(sql_);
  if (!table) return false;
  std::shared_ptr<const vx::frame::Frame> read = read_csv_cache_table(database->get<std::string>(), *table);
  if (!read) return false;
  file_rows_ = std::make_unique<FileRows>(FileRows{std::move(read), 0});
  cache_source_ = database->get<std::string>();
  return true;
}

std::optional<vx::frame::Frame> UserQueryStream::next_file_rows() {
  FileRows& f = *file_rows_;
  const std::size_t rows = f.read->num_rows();
  if (f.next >= rows && handed_out_) {
    close();
    return std::nullopt;
  }
  const std::size_t end = std::min(rows, f.next + chunk_size_);
  vx::frame::Frame chunk = cached_rows(*f.read, f.next, end);
  f.next = end;
  handed_out_ = true;
  return chunk;
}

std::optional<vx::frame::Frame> UserQueryStream::next() {
  if (state_ == State::ended) return std::nullopt;
  if (parallel_) return next_parallel();
  if (file_rows_) return next_file_rows();
  if (state_ == State::not_started) {
    const ConnectionParams params = get_connection_params(connection_id_);
    if (!params.found()) {
      fail(kConnectionNotFoundMessage);
      return std::nullopt;
    }
    if (!passes_select_test(sql_)) {
      fail(kSelectOnlyMessage);
      return std::nullopt;
    }
    if (stored_file_outside_uploads(*params.provider, params.record)) {
      (void)get_db_connection(*params.provider, params.record);  // logs the refusal once
      fail(kFileNotFoundMessage);
      return std::nullopt;
    }
    // Rows the file gives as its cache would need no connection (nor the cache's write).
    if (start_file_rows(*params.provider, params.record)) {
      state_ = State::open;
      return next_file_rows();
    }
    conn_ = get_db_connection(*params.provider, params.record);
    if (!conn_) {
      fail(kCannotConnectMessage);
      return std::nullopt;
    }
    state_ = State::open;
    if (start_parallel(*params.provider, params.record)) return next_parallel();
    if (!run(sql_)) return std::nullopt;
  }
  try {
    vx::frame::Frame chunk = read_frame(*conn_, chunk_size_);
    if (chunk.num_rows() == 0 && handed_out_) {
      close();
      return std::nullopt;
    }
    handed_out_ = true;
    if (chunk.num_rows() < chunk_size_) close();  // the result is exhausted
    return chunk;
  } catch (const std::exception& e) {
    vx::foundation::print_sink()(std::string("Stream query error: ") + e.what());
    fail(e.what());
    return std::nullopt;
  }
}

UserQueryStream execute_user_query_stream(const std::string& connection_id, const std::string& sql_query,
                                          std::size_t chunk_size) {
  return UserQueryStream(connection_id, sql_query, chunk_size);
}

}  // namespace vx::query_builder
