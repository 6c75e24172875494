// The query runner over the connection layer: guards, cap, read, fill, close.
#include "data/query_builder/source_query.h"

#include "app/foundation/directories.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_frames.h"
#include "platform/os/files.h"
#include "platform/sql/error.h"

#include <charconv>

#include <limits>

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

bool passes_select_test(const std::string& sql_query) { return clean_text(sql_query).rfind("select", 0) == 0; }

std::string capped_query_text(const std::string& provider, const std::string& sql_query, bool apply_limit) {
  if (!apply_limit || mentions_limit(sql_query)) return sql_query;
  std::string text = trimmed(sql_query);
  while (!text.empty() && text.back() == ';') text.pop_back();
  // No LIMIT in SQL Server's dialect: its rows are capped while fetching.
  return provider == "mssql" ? text : text + " LIMIT 1000";
}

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

UserQueryStream::UserQueryStream(std::string connection_id, std::string sql_query, std::size_t chunk_size)
    : connection_id_(std::move(connection_id)), sql_(std::move(sql_query)), chunk_size_(chunk_size ? chunk_size : 1) {}

UserQueryStream::UserQueryStream(UserQueryStream&&) noexcept = default;
UserQueryStream& UserQueryStream::operator=(UserQueryStream&& other) noexcept {
  if (this != &other) {
    close();
    connection_id_ = std::move(other.connection_id_);
    sql_ = std::move(other.sql_);
    chunk_size_ = other.chunk_size_;
    state_ = other.state_;
    conn_ = std::move(other.conn_);
    handed_out_ = other.handed_out_;
    failed_ = other.failed_;
    error_ = std::move(other.error_);
    other.state_ = State::ended;
  }
  return *this;
}

UserQueryStream::~UserQueryStream() { close(); }

void UserQueryStream::close() noexcept {
  if (conn_) conn_->close();
  conn_.reset();
  state_ = State::ended;
}

void UserQueryStream::fail(std::string message) {
  failed_ = true;
  error_ = std::move(message);
  close();
}

std::optional<vx::frame::Frame> UserQueryStream::next() {
  if (state_ == State::ended) return std::nullopt;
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
    conn_ = get_db_connection(*params.provider, params.record);
    if (!conn_) {
      fail(kCannotConnectMessage);
      return std::nullopt;
    }
    state_ = State::open;
    try {
      conn_->execute(sql_);
    } catch (const std::exception& e) {
      vx::foundation::print_sink()(std::string("Stream query error: ") + e.what());
      fail(failure_text(e));
      return std::nullopt;
    }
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
