// Building the file source cache: read the source into frames, write each to its table in a
// temporary file beside the cache, then rename it over, so readers never see a half build.
#include "data/query_builder/file_cache.h"

#include "app/foundation/directories.h"
#include "data/query_builder/cache_table_name.h"
#include "data/query_builder/number_forms.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/file_limits.h"
#include "platform/frame/workbook.h"
#include "platform/log/logger.h"
#include "platform/os/detached_thread.h"
#include "platform/os/free_memory.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace vx::query_builder {

namespace fs = std::filesystem;
using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Type;

namespace {

void console_debug(const std::string& line) {
  try {
    if (vx::foundation::directories().IS_PRODUCTION) return;
  } catch (const std::logic_error&) {
    // Directories not settled (tools, tests): print as outside production.
  }
  vx::foundation::print_sink()(line);
}

bool is_empty_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string() || v.is_array() || v.is_object()) return v.empty();
  return false;
}

std::map<std::string, std::string> reduce_type_map(const Json& column_types) {
  std::map<std::string, std::string> out;
  if (is_empty_value(column_types)) return out;
  if (!column_types.is_object()) throw std::runtime_error("column_types must be a record of column names to types");
  for (auto it = column_types.begin(); it != column_types.end(); ++it) {
    if (!it.value().is_string()) continue;
    const std::string& word = it.value().get_ref<const std::string&>();
    if (word == "INTEGER" || word == "REAL" || word == "TEXT" || word == "DATE" || word == "TIMESTAMP") out[it.key()] = word;
  }
  return out;
}

std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

const char* declared_type(Type t) {
  switch (t) {
    case Type::int64: case Type::boolean: return "INTEGER";
    case Type::float64: return "REAL";
    case Type::datetime: return "TIMESTAMP";
    default: return "TEXT";
  }
}

void bind_cell(vx::sql::sqlite::Statement& st, int index, const Column& col, std::size_t row, std::string& scratch) {
  switch (col.type()) {
    case Type::int64: st.bind_int64(index, col.ints()[row]); return;
    case Type::boolean: st.bind_int64(index, col.bools()[row]); return;
    case Type::float64: {
      const double d = col.floats()[row];
      if (std::isnan(d)) st.bind_null(index);
      else st.bind_double(index, d);
      return;
    }
    case Type::datetime: {
      const std::int64_t ns = col.ints()[row];
      if (ns == vx::frame::kNaT) { st.bind_null(index); return; }
      scratch.clear();
      // Microseconds at most: SQLite's text form of a timestamp.
      vx::frame::civil::append(scratch, ns - (ns % 1000 + 1000) % 1000, true, ' ',
                               ns / 1000 % 1000000 != 0 ? 6 : 0);
      st.bind_text(index, scratch);
      return;
    }
    case Type::timedelta:  // time spans as their texts
      if (col.is_null(row)) st.bind_null(index);
      else st.bind_text(index, col.json_at(row).get<std::string>());
      return;
    case Type::string:
      if (col.is_null(row)) st.bind_null(index);
      else st.bind_text_unowned(index, col.str(row));  // the frame outlives the statement
      return;
    case Type::object: {
      const Json& v = col.objects()[row];
      if (vx::frame::json_is_missing(v)) st.bind_null(index);
      else if (v.is_boolean()) st.bind_int64(index, v.get<bool>());
      else if (v.is_number_integer()) st.bind_int64(index, v.get<std::int64_t>());
      else if (v.is_number()) st.bind_double(index, v.get<double>());
      else if (v.is_string()) st.bind_text_unowned(index, v.get_ref<const std::string&>());
      else st.bind_text(index, v.dump());
      return;
    }
  }
}

// Starts the disk writes of the pages the build has handed to the system so far, so that the
// sync before the rename finds little left to write: the file goes to the disk while the build
// goes on.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;
  ~EarlyWriteback() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A hint only: a failure here shows again, and counts, at the sync.
  void start() const noexcept {
    if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

 private:
  int fd_;
};

// The settings of a file that is written once, from one connection, and renamed or removed
// afterwards: no journal, no waiting for the disk at every page (the caller syncs what it keeps),
// a small page cache that hands the pages to the system as the table grows. The largest pages
// make a sixteenth of the pages to hand over, and to copy from the parts into the cache (on a
// million rows the copy took a third less).
void set_build_pragmas(vx::sql::sqlite::Database& db) {
  db.exec("PRAGMA page_size=65536");
  db.exec("PRAGMA journal_mode=OFF");
  db.exec("PRAGMA synchronous=OFF");
  db.exec("PRAGMA locking_mode=EXCLUSIVE");
  db.exec("PRAGMA cache_size=-8192");
}

// One table's rows as the cache writes them: the statements, the values bound from the frame.
struct TableRows {
  std::string qname;  // quoted table name
  std::string ddl;    // CREATE TABLE with the declared types
  std::string row;    // "(?, ?, ...)"
  std::vector<const Column*> columns;
};

TableRows table_rows(const std::string& table, const Frame& df, const std::map<std::string, std::string>& types) {
  TableRows t;
  t.qname = vx::sql::quote_identifier(table);
  t.ddl = "CREATE TABLE " + t.qname + " (";
  t.row = "(";
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    const std::string& name = df.columns()[c];
    auto it = types.find(name);
    if (c) { t.ddl += ", "; t.row += ", "; }
    t.ddl += vx::sql::quote_identifier(name) + " " + (it != types.end() ? it->second : declared_type(df.column_at(c).type()));
    t.row += "?";
    t.columns.push_back(&df.column_at(c));
  }
  t.ddl += ")";
  t.row += ")";
  return t;
}

// Rows [first, first + count) of the frame into the table, already created on `db`. Rows go
// in batches, one multi-row INSERT each (at most 32,000 values a statement, well under SQLite's
// limit), so that a statement runs once per batch rather than once per row.
void insert_rows(vx::sql::sqlite::Database& db, const TableRows& t, std::size_t first, std::size_t count,
                 const EarlyWriteback* writeback) {
  const std::size_t ncols = t.columns.size();
  const std::size_t batch = std::clamp<std::size_t>(32000 / std::max<std::size_t>(1, ncols), 1, 256);
  auto insert_of = [&](std::size_t rows) {
    std::string sql = "INSERT INTO " + t.qname + " VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + t.row;
    return sql;
  };
  std::string scratch;
  std::size_t statements = 0;
  auto write_rows = [&](vx::sql::sqlite::Statement& st, std::size_t from, std::size_t rows) {
    int index = 1;
    for (std::size_t r = from; r < from + rows; ++r)
      for (const Column* col : t.columns) bind_cell(st, index++, *col, r, scratch);
    st.step();
    st.reset();
    if (writeback && ++statements % 256 == 0) writeback->start();
  };
  const std::size_t end = first + count;
  std::size_t done = first;
  if (count >= batch) {
    auto st = db.prepare(insert_of(batch));
    for (; done + batch <= end; done += batch) write_rows(st, done, batch);
  }
  if (done < end) {
    auto st = db.prepare(insert_of(end - done));
    write_rows(st, done, end - done);
  }
}

// A large table is written in parts side by side: the first part into the cache itself, each
// other part into a file of its own beside it, on its own connection. The parts' rows are then
// copied into the cache in order (the same table definition on both sides, so SQLite copies the
// stored rows as they are, without taking them apart), and the table keeps the frame's row order.
constexpr std::size_t kRowsPerPart = 100000;

std::size_t table_parts(std::size_t rows) {
  constexpr unsigned kMaxParts = 4;
  const std::size_t by_cores = std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxParts);
  return std::clamp<std::size_t>(rows / kRowsPerPart, 1, by_cores);
}

// Removes the part files when the table is done, or given up.
struct PartFiles {
  std::vector<std::string> paths;
  PartFiles() = default;
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;
  ~PartFiles() {
    std::error_code ec;
    for (const auto& p : paths) fs::remove(p, ec);
  }
};

// `file` is the path `db` writes; `db` is inside the build's transaction before and after.
void write_table(vx::sql::sqlite::Database& db, const std::string& file, const std::string& table, const Frame& df,
                 const std::map<std::string, std::string>& types, const EarlyWriteback& writeback) {
  const TableRows t = table_rows(table, df, types);
  db.exec("DROP TABLE IF EXISTS " + t.qname);
  db.exec(t.ddl);
  const std::size_t n = df.num_rows();
  const std::size_t parts = table_parts(n);
  if (parts == 1) {
    insert_rows(db, t, 0, n, &writeback);
    return;
  }
  auto part_first = [&](std::size_t i) { return n / parts * i; };
  PartFiles files;
  for (std::size_t i = 1; i < parts; ++i) {
    files.paths.push_back(file + ".part" + std::to_string(i));
    std::error_code ec;
    fs::remove(files.paths.back(), ec);
  }
  std::vector<std::exception_ptr> errors(parts);
  {
    std::vector<std::thread> workers;
    struct Joiner {
      std::vector<std::thread>& threads;
      ~Joiner() {
        for (auto& th : threads)
          if (th.joinable()) th.join();
      }
    } joiner{workers};
    for (std::size_t i = 1; i < parts; ++i) {
      const std::size_t first = part_first(i), count = (i + 1 == parts ? n : part_first(i + 1)) - first;
      workers.emplace_back([&, i, first, count] {
        try {
          vx::sql::sqlite::Database part(files.paths[i - 1]);
          set_build_pragmas(part);
          part.exec("BEGIN");
          part.exec(t.ddl);
          insert_rows(part, t, first, count, nullptr);
          part.exec("COMMIT");
        } catch (...) {
          errors[i] = std::current_exception();
        }
      });
    }
    try {
      insert_rows(db, t, 0, part_first(1), &writeback);
    } catch (...) {
      errors[0] = std::current_exception();
    }
  }
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  // A file is attached only outside a transaction; without a journal, ending it here and
  // beginning again afterwards changes nothing of the build but where its pages are written.
  db.exec("COMMIT");
  // The copies add pages fast: their disk writes are started as they go, not only after each
  // part, so that the sync before the rename finds little left.
  struct CopyWriteback {
    sqlite3* db;
    CopyWriteback(sqlite3* handle, const EarlyWriteback& writeback) : db(handle) {
      sqlite3_progress_handler(
          db, 200000,
          [](void* w) {
            static_cast<const EarlyWriteback*>(w)->start();
            return 0;
          },
          const_cast<EarlyWriteback*>(&writeback));
    }
    ~CopyWriteback() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } copy_writeback(db.handle(), writeback);
  for (const auto& path : files.paths) {
    {
      auto attach = db.prepare("ATTACH DATABASE ? AS vx_part");
      attach.bind_text(1, path);
      attach.step();
    }
    db.exec("INSERT INTO main." + t.qname + " SELECT * FROM vx_part." + t.qname);
    db.exec("DETACH DATABASE vx_part");
    std::error_code ec;
    fs::remove(path, ec);
    writeback.start();
  }
  db.exec("BEGIN");
}

// The temporary file is the cache only once it is renamed over, so it is written without a
// journal and without waiting for the disk at every page: a build that dies leaves a file that
// is removed or never renamed. One transaction holds every table; the file is synced once before
// the rename. A small page cache hands the pages to the system as the tables grow, where their
// disk writes start early (EarlyWriteback), rather than all at the commit.
void begin_build(vx::sql::sqlite::Database& db) {
  set_build_pragmas(db);
  db.exec("BEGIN");
}

void end_build(vx::sql::sqlite::Database& db) { db.exec("COMMIT"); }

void sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path + " to sync it");
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw std::runtime_error("cannot sync " + path);
}

// Case-insensitive (ASCII) key, as SQLite compares table names.
std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// A view under the name earlier versions gave `table` ("Sat__lar" for "Satislar"), so that
// queries saved against it still read; none where the names agree or the earlier name is one
// of the file's tables (`taken`, by folded name).
void keep_earlier_name(vx::sql::sqlite::Database& db, const std::string& table, const std::string& before,
                       const std::map<std::string, int>& taken) {
  if (before.empty() || fold(before) == fold(table) || taken.count(fold(before))) return;
  db.exec("CREATE VIEW IF NOT EXISTS " + vx::sql::quote_identifier(before) + " AS SELECT * FROM " +
          vx::sql::quote_identifier(table));
}

std::mutex& path_mutex(const std::string& cache_path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> lock(guard);
  auto& m = locks[cache_path];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

std::string temp_path_for(const std::string& cache_path) {
  static std::atomic<unsigned> counter{0};
  return cache_path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// CSV caches this process built whose tables hold the file exactly as the reader gives it (every
// value stored as it was read: whole numbers, reals, booleans as 0 and 1, texts), by cache path,
// with the file and the cache as they were when the build ended. While both are unchanged, a
// read of the whole table can take the rows from the file itself.
struct ExactCsvCache {
  std::string source;
  std::string table;
  std::vector<std::string> text_columns;
  std::map<std::string, std::string> types;
  fs::file_time_type source_time;
  std::uintmax_t source_size = 0;
  fs::file_time_type cache_time;
};

std::mutex& exact_caches_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, ExactCsvCache>& exact_caches() {
  static auto* caches = new std::map<std::string, ExactCsvCache>;
  return *caches;
}

void forget_exact_cache(const std::string& cache_path) {
  std::lock_guard lock(exact_caches_mutex());
  exact_caches().erase(cache_path);
}

// CSV caches whose rows are read and held as stored while their file is written on a thread of
// its own (ensure_file_cache_result with FileCacheWrite::in_background), by cache path. Their
// rows are what the cache holds once written; a build or open of the cache waits for the write.
struct PendingCsvCache {
  std::string source;
  std::string table;
  std::shared_ptr<const Frame> rows;
  fs::file_time_type source_time;
  std::uintmax_t source_size = 0;
};

std::mutex& pending_mutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& pending_changed() {
  static auto* c = new std::condition_variable;
  return *c;
}

std::map<std::string, std::shared_ptr<PendingCsvCache>>& pending_caches() {
  static auto* caches = new std::map<std::string, std::shared_ptr<PendingCsvCache>>;
  return *caches;
}

constexpr std::size_t kMaxBackgroundWrites = 2;

std::size_t background_writes() {
  std::lock_guard lock(pending_mutex());
  return pending_caches().size();
}

// Returns once no write of the cache at `cache_path` is going on.
void wait_for_pending(const std::string& cache_path) {
  std::unique_lock lock(pending_mutex());
  pending_changed().wait(lock, [&] { return pending_caches().find(cache_path) == pending_caches().end(); });
}

// True while the file at `source` has the modification time and size it had.
bool source_as_it_was(const std::string& source, fs::file_time_type time, std::uintmax_t size) {
  std::error_code ec;
  const auto source_time = fs::last_write_time(source, ec);
  if (ec || source_time != time) return false;
  const auto source_size = fs::file_size(source, ec);
  return !ec && source_size == size;
}

// The held rows of the table `table` of a cache being written from `source` as the file is now.
std::shared_ptr<const Frame> pending_rows(const std::string& source, const std::string& table) {
  std::shared_ptr<PendingCsvCache> known;
  {
    std::lock_guard lock(pending_mutex());
    auto it = pending_caches().find(source + ".cache.db");
    if (it == pending_caches().end() || it->second->source != source || it->second->table != table) return nullptr;
    known = it->second;
  }
  if (!source_as_it_was(source, known->source_time, known->source_size)) return nullptr;
  return known->rows;
}

// True when every column of the written frame is stored as it is held: its declared type is the
// one of its values, and SQLite gives each value back with the same type and value.
bool stored_as_read(const Frame& df, const std::map<std::string, std::string>& types) {
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    const Type t = df.column_at(c).type();
    if (t != Type::int64 && t != Type::float64 && t != Type::boolean && t != Type::string) return false;
    auto it = types.find(df.columns()[c]);
    if (it != types.end() && it->second != declared_type(t)) return false;
  }
  return true;
}

// One WARNING line of the application log for the lines a CSV build left out.
void warn_skipped(const std::string& source, const std::string& table, const vx::frame::SkippedLines& skipped) {
  std::string lines;
  for (std::size_t n : skipped.first_lines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
  if (skipped.count > skipped.first_lines.size()) lines += ", ...";
  vx::log::root_logger().warning("[FileCache] " + source + ": " + std::to_string(skipped.count) +
                                 " line(s) with more fields than the header left out of table " + table +
                                 " (lines " + lines + ")");
}

// A CSV file read for its cache: its table's rows as the cache stores them.
struct CsvCacheRows {
  std::string table;
  std::shared_ptr<const Frame> typed;
  std::vector<std::string> text_columns;
  std::map<std::string, std::string> types;
  vx::frame::SkippedLines skipped;
  bool exact = false;  // every value stored as it was read (stored_as_read)
};

CsvCacheRows read_csv_for_cache(const std::string& source, const Json& column_types, const DebugLog& debug) {
  CsvCacheRows out;
  out.types = reduce_type_map(column_types);
  for (const auto& [name, word] : out.types)
    if (word == "TEXT" || word == "DATE" || word == "TIMESTAMP") out.text_columns.push_back(name);
  CsvSourceRead read = [&] {
    try {
      return read_csv_source(source, out.text_columns, debug);
    } catch (const vx::frame::FileLimitError&) {
      throw;
    } catch (const std::exception& e) {
      throw SourceReadError(source, e.what());
    }
  }();
  out.table = cache_table_name(csv_table_start(source));
  if (out.table.empty()) throw std::runtime_error("The CSV file name gives an empty table name");
  // Data row r sits on line r + 2, after the header and the lines left out before it.
  const auto& left_out = read.skipped.first_lines;
  auto typed = std::make_shared<Frame>(apply_column_types(read.frame, out.types, [&left_out](std::size_t row) {
    std::size_t line = row + 2;
    for (std::size_t skipped_line : left_out)
      if (skipped_line <= line) ++line;
    return line;
  }));
  out.exact = stored_as_read(*typed, out.types);
  out.typed = std::move(typed);
  out.skipped = std::move(read.skipped);
  return out;
}

// Writes the read CSV file as the cache at `cache_path` (a temporary file renamed over it). A
// failure removes both and passes on.
void write_csv_cache(const std::string& source, const std::string& cache_path, const CsvCacheRows& rows) {
  const std::string tmp = temp_path_for(cache_path);
  std::error_code ec;
  fs::remove(tmp, ec);
  try {
    {
      vx::sql::sqlite::Database db(tmp);
      begin_build(db);
      const EarlyWriteback writeback(tmp);
      write_table(db, tmp, rows.table, *rows.typed, rows.types, writeback);
      keep_earlier_name(db, rows.table, earlier_cache_table_name(csv_table_start(source)), {});
      end_build(db);
    }
    sync_file(tmp);
    fs::rename(tmp, cache_path);
    if (rows.exact) {
      ExactCsvCache exact{source, rows.table, rows.text_columns, rows.types, fs::last_write_time(source),
                          fs::file_size(source), fs::last_write_time(cache_path)};
      std::lock_guard lock(exact_caches_mutex());
      exact_caches()[cache_path] = std::move(exact);
    }
  } catch (...) {
    fs::remove(tmp, ec);
    fs::remove(cache_path, ec);
    throw;
  }
}

// Writes the cache on a thread of its own; until it is written, its rows are held for the
// whole-table reads (pending_rows) and every build or open of the cache waits for it. A failed
// write leaves no cache (the next open builds it) and is a warning of the application log.
void write_csv_cache_in_background(const std::string& source, const std::string& cache_path, CsvCacheRows rows) {
  auto entry = std::make_shared<PendingCsvCache>();
  entry->source = source;
  entry->table = rows.table;
  entry->rows = rows.typed;
  entry->source_time = fs::last_write_time(source);
  entry->source_size = fs::file_size(source);
  {
    std::lock_guard lock(pending_mutex());
    pending_caches()[cache_path] = std::move(entry);
  }
  auto finish = [cache_path] {
    {
      std::lock_guard lock(pending_mutex());
      pending_caches().erase(cache_path);
    }
    pending_changed().notify_all();
  };
  try {
    os::start_detached([source, cache_path, rows = std::move(rows), finish]() mutable {
      try {
        write_csv_cache(source, cache_path, rows);
      } catch (const std::exception& e) {
        vx::log::root_logger().warning("[FileCache] " + source + ": the cache could not be written: " + e.what());
      } catch (...) {
        vx::log::root_logger().warning("[FileCache] " + source + ": the cache could not be written");
      }
      rows.typed.reset();
      finish();
      // The file's rows are freed once the last reader of them is done as well.
      const vx::os::ReleaseFreeMemoryAtEnd release;
    });
  } catch (...) {
    finish();
    throw;
  }
}

// What a build did: the CSV lines it left out, and the table of a CSV cache it writes in the
// background (empty when it wrote the cache before it returned).
struct Built {
  vx::frame::SkippedLines skipped;
  std::string writing_table;
};

Built build(const std::string& source, const std::string& cache_path, const std::string& ext, const Json& column_types,
            const DebugLog& debug, FileCacheWrite when) {
  forget_exact_cache(cache_path);
  std::error_code ec;
  if (ext == ".csv") {
    CsvCacheRows rows;
    try {
      rows = read_csv_for_cache(source, column_types, debug);
    } catch (const ColumnValueError&) {
      // A value that does not fit its chosen type stores nothing: the cache there stays.
      throw;
    } catch (...) {
      fs::remove(cache_path, ec);
      throw;
    }
    Built out{rows.skipped, {}};
    const std::string table = rows.table;
    // A small file's cache is written in less time than a thread takes to start; and while two
    // are written in the background, the save writes its own (the rows the writes hold, and
    // their threads, stay bounded once the requests have gone).
    if (when == FileCacheWrite::in_background && rows.exact && rows.typed->num_rows() >= kBackgroundWriteRows &&
        background_writes() < kMaxBackgroundWrites) {
      write_csv_cache_in_background(source, cache_path, std::move(rows));
      out.writing_table = table;
    } else {
      write_csv_cache(source, cache_path, rows);
    }
    if (out.skipped.count > 0) warn_skipped(source, table, out.skipped);
    return out;
  }
  const std::string tmp = temp_path_for(cache_path);
  fs::remove(tmp, ec);
  try {
    const auto types = reduce_type_map(column_types);
    {
      vx::sql::sqlite::Database db(tmp);
      begin_build(db);
      const EarlyWriteback writeback(tmp);
      const auto sheets = [&] {
        try {
          return vx::frame::read_workbook(source);
        } catch (const vx::frame::FileLimitError&) {
          throw;
        } catch (const std::exception& e) {
          throw SourceReadError(source, e.what());
        }
      }();
      const std::map<std::string, std::string> none;
      std::map<std::string, int> taken;  // folded name -> uses
      std::vector<std::pair<std::string, std::string>> earlier;  // table, the name earlier versions gave it
      for (const auto& sheet : sheets) {
        // SQLite has no table without columns: an empty worksheet writes none.
        if (sheet.data.num_columns() == 0) continue;
        std::string table = cache_table_name(sheet.name);
        if (table.empty()) table = "_";
        const std::string before = earlier_cache_table_name(sheet.name);
        if (int uses = taken[fold(table)]++; uses > 0) {
          std::string candidate;
          for (int n = uses + 1;; ++n) {
            candidate = table + "_" + std::to_string(n);
            if (taken.find(fold(candidate)) == taken.end()) break;
          }
          table = candidate;
          taken[fold(table)] = 1;
        }
        if (sheets.size() == 1) {
          const Frame typed = apply_column_types(sheet.data, types, [](std::size_t row) { return row + 2; });
          write_table(db, tmp, table, typed, types, writeback);
        } else {
          write_table(db, tmp, table, sheet.data, none, writeback);
        }
        earlier.emplace_back(table, before);
      }
      for (const auto& [table, before] : earlier) keep_earlier_name(db, table, before, taken);
      end_build(db);
    }
    sync_file(tmp);
    fs::rename(tmp, cache_path);
  } catch (const ColumnValueError&) {
    // A value that does not fit its chosen type stores nothing: the cache there stays.
    fs::remove(tmp, ec);
    throw;
  } catch (...) {
    fs::remove(tmp, ec);
    fs::remove(cache_path, ec);
    throw;
  }
  return {};
}

}  // namespace

std::optional<FileCacheResult> ensure_file_cache_result(const std::optional<std::string>& database_path,
                                                        const Json& column_types, const DebugLog& debug,
                                                        FileCacheWrite when) {
  if (!database_path || database_path->empty()) return std::nullopt;
  const std::string& source = *database_path;
  if (!fs::exists(source)) return std::nullopt;
  const std::string ext = lower_extension(source);
  if (ext != ".xlsx" && ext != ".xls" && ext != ".csv") return std::nullopt;
  const std::string cache_path = source + ".cache.db";

  std::lock_guard<std::mutex> lock(path_mutex(cache_path));
  wait_for_pending(cache_path);
  if (is_empty_value(column_types) && fs::exists(cache_path)) {
    if (fs::last_write_time(cache_path) > fs::last_write_time(source)) return FileCacheResult{cache_path, false, {}};
  }
  FileCacheResult result{cache_path, true, {}};
  // The file's frame and the parts' buffers are freed when the build ends.
  const vx::os::ReleaseFreeMemoryAtEnd release;
  Built built = build(source, cache_path, ext, column_types, debug ? debug : DebugLog(console_debug), when);
  result.skipped = std::move(built.skipped);
  result.writing_table = std::move(built.writing_table);
  return result;
}

std::optional<std::string> ensure_file_cache(const std::optional<std::string>& database_path,
                                             const Json& column_types, const DebugLog& debug) {
  auto result = ensure_file_cache_result(database_path, column_types, debug);
  if (!result) return std::nullopt;
  return std::move(result->path);
}

std::shared_ptr<const Frame> read_csv_cache_table(const std::string& source, const std::string& table) {
  if (auto held = pending_rows(source, table)) return held;
  const std::string cache_path = source + ".cache.db";
  std::optional<ExactCsvCache> known;
  {
    std::lock_guard lock(exact_caches_mutex());
    auto it = exact_caches().find(cache_path);
    if (it == exact_caches().end() || it->second.source != source || it->second.table != table) return nullptr;
    known = it->second;
  }
  if (!source_as_it_was(source, known->source_time, known->source_size)) return nullptr;
  std::error_code ec;
  const auto cache_time = fs::last_write_time(cache_path, ec);
  if (ec || cache_time != known->cache_time) return nullptr;
  try {
    CsvSourceRead read = read_csv_source(source, known->text_columns, [](const std::string&) {});
    const auto& left_out = read.skipped.first_lines;
    auto typed = std::make_shared<const Frame>(apply_column_types(read.frame, known->types, [&left_out](std::size_t row) {
      std::size_t line = row + 2;
      for (std::size_t skipped_line : left_out)
        if (skipped_line <= line) ++line;
      return line;
    }));
    if (!stored_as_read(*typed, known->types)) return nullptr;
    return typed;
  } catch (const std::exception&) {
    return nullptr;  // the cache answers then, as it always can
  }
}

std::shared_ptr<const Frame> held_csv_cache_table(const std::string& source, const std::string& table) {
  return pending_rows(source, table);
}

void wait_for_file_cache(const std::string& source) { wait_for_pending(source + ".cache.db"); }

Frame cached_rows(const Frame& read, std::size_t begin, std::size_t end) {
  end = std::min(end, read.num_rows());
  begin = std::min(begin, end);
  const std::size_t n = end - begin;
  std::vector<std::pair<std::string, Column>> cols;
  cols.reserve(read.num_columns());
  for (std::size_t c = 0; c < read.num_columns(); ++c) {
    const Column& col = read.column_at(c);
    bool any = false;
    for (std::size_t r = begin; r < end && !any; ++r) any = !col.is_null(r);
    Column out;
    if (!any) {
      // A column whose rows here are all empty is typed by none of its values.
      out = Column::object(std::vector<Json>(n, nullptr));
    } else {
      switch (col.type()) {
        case Type::int64:
          out = Column::int64(std::vector<std::int64_t>(col.ints().begin() + begin, col.ints().begin() + end));
          break;
        case Type::boolean: {  // stored as 0 and 1
          std::vector<std::int64_t> v(n);
          for (std::size_t r = 0; r < n; ++r) v[r] = col.bools()[begin + r];
          out = Column::int64(std::move(v));
          break;
        }
        case Type::float64: {  // NaN stored as NULL; a negative zero comes back as zero
          std::vector<double> v(col.floats().begin() + begin, col.floats().begin() + end);
          for (double& d : v)
            if (d == 0) d = 0.0;
          out = Column::float64(std::move(v));
          break;
        }
        case Type::string: {
          // The rows' texts in one piece (a missing row's text is empty), their offsets moved
          // to the piece's start.
          const vx::frame::StringArena& from = col.text();
          const std::uint64_t b0 = from.offsets[begin], b1 = from.offsets[end];
          vx::frame::StringArena text;
          text.bytes.assign(from.bytes.data() + b0, b1 - b0);
          text.offsets.reserve_for(n + 1, b1 - b0);
          text.offsets.resize(n + 1);
          if (std::uint32_t* narrow = text.offsets.narrow_data()) {
            for (std::size_t r = begin; r <= end; ++r) narrow[r - begin] = static_cast<std::uint32_t>(from.offsets[r] - b0);
          } else {
            std::uint64_t* wide = text.offsets.wide_data();
            for (std::size_t r = begin; r <= end; ++r) wide[r - begin] = from.offsets[r] - b0;
          }
          std::vector<vx::frame::NullKind> nulls;
          if (!col.text_nulls().empty())
            for (std::size_t r = begin; r < end; ++r)
              if (col.is_null(r)) {
                if (nulls.empty()) nulls.assign(n, vx::frame::NullKind::present);
                nulls[r - begin] = vx::frame::NullKind::none;
              }
          out = Column::string(std::move(text), std::move(nulls));
          break;
        }
        default:
          throw std::logic_error("a column the cache does not hold as read");
      }
    }
    cols.emplace_back(read.columns()[c], std::move(out));
  }
  return Frame::from_columns(std::move(cols));
}

vx::sql::sqlite::Database open_file_cache(const std::string& cache_path) {
  vx::sql::sqlite::OpenOptions options;
  options.mode = vx::sql::sqlite::OpenMode::ReadOnly;
  return vx::sql::sqlite::Database(cache_path, options);
}

}  // namespace vx::query_builder
