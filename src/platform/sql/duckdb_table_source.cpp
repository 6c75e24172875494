// Registered table sources: the per-connection registry, the table function that reads a
// source, and the replacement scan that maps a registered name to that function.
#include "platform/sql/duckdb_table_source.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb {
namespace detail {
namespace {

// Lets SQL on one connection read the rows of a C++ TableSource under a registered name.
// Registering puts the source into a process-wide registry under a fresh token, and the lowercased
// name with that token into the connection's state. When a statement names a table DuckDB cannot
// find, the replacement scan turns a registered name into a call of the table function with its
// token. Bind resolves the token to the source, init maps the columns the statement reads, and
// scan fills one chunk per call. Code that needs both locks takes the connection's sources_mutex
// before the registry's mutex.
constexpr const char* kFunctionName = "registered_table_source";
// Marks a source column the statement does not read; no output vector has this index.
constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
// which is undefined behaviour.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Every registration of the process, by token. The token is what SQL passes to the table
// function; the connection id stops one connection from reading another's sources.
struct Entry {
  std::uint64_t connection_id;
  // Bind copies this pointer, so erasing the entry does not free a source that a bound statement
  // still reads.
  std::shared_ptr<const TableSource> source;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Entry> entries;
  // Starts at 1 because SourceRegistration uses 0 for "holds nothing". It only counts up, so an
  // old token does not come to mean a newer source.
  std::uint64_t next = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The types that TableChunk can write: raw_values covers the fixed-width ones, set_text Varchar
// and Blob. A type added here needs a case there too.
bool supported(Type t) {
  switch (t) {
    case Type::Boolean:
    case Type::TinyInt:
    case Type::SmallInt:
    case Type::Integer:
    case Type::BigInt:
    case Type::UTinyInt:
    case Type::USmallInt:
    case Type::UInteger:
    case Type::UBigInt:
    case Type::Float:
    case Type::Double:
    case Type::Varchar:
    case Type::Blob:
    case Type::Date:
    case Type::Time:
    case Type::Timestamp:
    case Type::TimestampS:
    case Type::TimestampMs:
    case Type::TimestampNs:
    case Type::TimestampTz:
    case Type::Interval:
      return true;
    default:
      return false;
  }
}

struct BindData {
  std::shared_ptr<const TableSource> source;
  std::vector<Type> types;
  // Read once at bind; scan ends at this count whatever the source reports later.
  std::size_t rows = 0;
};

struct ScanState {
  std::vector<std::size_t> slots;  // source column -> output vector
  std::vector<idx_t> row_ids;      // output vectors asking for row numbers
  // Source row the next scan call starts at. It needs no lock because init allows a single thread.
  std::size_t next = 0;
};

// The scan is installed for the whole database, so the connection is found through the thread's
// ActiveConnection. Returning without a function name leaves the table name to DuckDB's usual
// handling.
void replacement_scan(duckdb_replacement_scan_info info, const char* table_name, void*) {
  ConnectionState* state = ActiveConnection::current();
  if (state == nullptr) return;
  try {
    std::uint64_t token = 0;
    {
      std::lock_guard lock(state->sources_mutex);
      auto it = state->sources.find(lower(table_name));
      if (it == state->sources.end()) return;
      token = it->second;
    }
    duckdb_replacement_scan_set_function_name(info, kFunctionName);
    duckdb_value value = duckdb_create_uint64(token);
    duckdb_replacement_scan_add_parameter(info, value);
    duckdb_destroy_value(&value);
  } catch (const std::exception& e) {
    duckdb_replacement_scan_set_error(info, e.what());
  }
}

}  // namespace

struct SourceScan {
  static void bind(duckdb_bind_info info) {
    try {
      duckdb_value parameter = duckdb_bind_get_parameter(info, 0);
      std::uint64_t token = duckdb_get_uint64(parameter);
      duckdb_destroy_value(&parameter);
      duckdb_client_context context = nullptr;
      duckdb_table_function_get_client_context(info, &context);
      // The id comes from DuckDB's client context and not from the SQL, so a token passed on
      // another connection fails the check below.
      std::uint64_t connection_id = duckdb_client_context_get_connection_id(context);
      duckdb_destroy_client_context(&context);

      auto data = std::make_unique<BindData>();
      {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(token);
        if (it == r.entries.end() || it->second.connection_id != connection_id) {
          throw Error("no table source is registered under this handle on this connection");
        }
        data->source = it->second.source;
      }
      // The source is asked only after the registry lock is released, so its own code does not run
      // under that lock.
      std::vector<SourceColumn> columns = data->source->columns();
      data->rows = data->source->row_count();
      for (const SourceColumn& c : columns) {
        duckdb_logical_type type = duckdb_create_logical_type(duckdb_type_of(c.type));
        duckdb_bind_add_result_column(info, c.name.c_str(), type);
        duckdb_destroy_logical_type(&type);
        data->types.push_back(c.type);
      }
      duckdb_bind_set_cardinality(info, data->rows, true);
      // DuckDB owns the bind data from here and frees it with the given deleter.
      duckdb_bind_set_bind_data(info, data.release(), [](void* p) { delete static_cast<BindData*>(p); });
    } catch (const std::exception& e) {
      duckdb_bind_set_error(info, e.what());
    }
  }

  static void init(duckdb_init_info info) {
    try {
      const auto* data = static_cast<const BindData*>(duckdb_init_get_bind_data(info));
      auto state = std::make_unique<ScanState>();
      state->slots.assign(data->types.size(), npos);
      idx_t n = duckdb_init_get_column_count(info);
      for (idx_t i = 0; i < n; ++i) {
        idx_t column = duckdb_init_get_column_index(info, i);
        if (column < data->types.size()) {
          // Example: a statement reading source columns 2 and 0 of four, in that order, gives
          // slots {1, npos, 0, npos}.
          state->slots[column] = i;
        } else {
          state->row_ids.push_back(i);
        }
      }
      // One thread, so that rows come out in the source's order.
      duckdb_init_set_max_threads(info, 1);
      duckdb_init_set_init_data(info, state.release(), [](void* p) { delete static_cast<ScanState*>(p); });
    } catch (const std::exception& e) {
      duckdb_init_set_error(info, e.what());
    }
  }

  static void scan(duckdb_function_info info, duckdb_data_chunk output) {
    try {
      const auto* data = static_cast<const BindData*>(duckdb_function_get_bind_data(info));
      auto* state = static_cast<ScanState*>(duckdb_function_get_init_data(info));
      std::size_t offset = state->next;
      // A chunk of size 0 tells DuckDB the scan is over; an empty source gets here on the first
      // call.
      if (offset >= data->rows) {
        duckdb_data_chunk_set_size(output, 0);
        return;
      }
      // The floor of 1 matters when the source answers 0 rows: an empty chunk would end the scan
      // early. Example: 5000 rows, a vector size of 2048 and no tighter limit from the source give
      // chunks of 2048, 2048 and 904 rows.
      const std::size_t count = std::min<std::size_t>(
          {duckdb_vector_size(), data->rows - offset, std::max<std::size_t>(1, data->source->rows_at_once(offset))});
      TableChunk chunk(output, &data->types, &state->slots, count);
      data->source->fill(chunk, offset, count);
      for (idx_t slot : state->row_ids) {
        auto* ids = static_cast<std::int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(output, slot)));
        // Row numbers run on across chunks: after a first chunk of 2048 rows, the second starts at
        // 2048.
        for (std::size_t i = 0; i < count; ++i) ids[i] = static_cast<std::int64_t>(offset + i);
      }
      state->next = offset + count;
      duckdb_data_chunk_set_size(output, count);
    } catch (const std::exception& e) {
      duckdb_function_set_error(info, e.what());
    }
  }
};

void install_source_scan(duckdb_database db, duckdb_connection con) {
  duckdb_table_function function = duckdb_create_table_function();
  duckdb_table_function_set_name(function, kFunctionName);
  duckdb_logical_type token = duckdb_create_logical_type(DUCKDB_TYPE_UBIGINT);
  duckdb_table_function_add_parameter(function, token);
  duckdb_destroy_logical_type(&token);
  duckdb_table_function_set_bind(function, SourceScan::bind);
  duckdb_table_function_set_init(function, SourceScan::init);
  duckdb_table_function_set_function(function, SourceScan::scan);
  // Without this DuckDB would request every column, and sources would fill ones the statement does
  // not use.
  duckdb_table_function_supports_projection_pushdown(function, true);
  duckdb_state state = duckdb_register_table_function(con, function);
  // The registration keeps its own copy, so the definition is released before the check, on
  // success and failure alike.
  duckdb_destroy_table_function(&function);
  if (state != DuckDBSuccess) throw Error("could not register the table source function");
  duckdb_add_replacement_scan(db, replacement_scan, nullptr, nullptr);
}

namespace {

// Callers hold their connection's sources_mutex. A token that is already gone is ignored.
void forget(std::uint64_t token) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.erase(token);
}

}  // namespace

// ConnectionState's destructor calls this first, so the entries go even when the engine connection
// is then set aside unclosed.
void drop_sources(ConnectionState& state) noexcept {
  std::lock_guard lock(state.sources_mutex);
  for (const auto& [name, token] : state.sources) forget(token);
  state.sources.clear();
}

}  // namespace detail

// Types and slots are borrowed from the running scan, so a chunk is good only during the fill call
// it is passed to.
TableChunk::TableChunk(duckdb_data_chunk out, const std::vector<Type>* types, const std::vector<std::size_t>* slots,
                       std::size_t size)
    : out_(out), types_(types), slots_(slots), size_(size), validity_(types->size(), nullptr) {}

// A source should ask this before writing a column: raw_values, set_null and set_text throw for
// one the statement does not read.
bool TableChunk::wanted(std::size_t column) const noexcept {
  return column < slots_->size() && (*slots_)[column] != detail::npos;
}

duckdb_vector TableChunk::vector_of(std::size_t column) const {
  if (column >= slots_->size()) throw Error("table source column " + std::to_string(column) + " out of range");
  std::size_t slot = (*slots_)[column];
  if (slot == detail::npos) throw Error("table source column " + std::to_string(column) + " is not read by the statement");
  return duckdb_data_chunk_get_vector(out_, slot);
}

// Returns the start of the column's output vector after checking that the caller's value type
// matches DuckDB's storage. Example: Tag::I64 on a Date column throws, because dates are stored in
// 32 bits.
void* TableChunk::raw_values(std::size_t column, Tag tag) {
  duckdb_vector vector = vector_of(column);
  Type type = (*types_)[column];
  Tag expected;
  switch (type) {
    case Type::Boolean: expected = Tag::Bool; break;
    case Type::TinyInt: expected = Tag::I8; break;
    case Type::SmallInt: expected = Tag::I16; break;
    case Type::Integer:
    case Type::Date: expected = Tag::I32; break;
    case Type::BigInt:
    case Type::Time:
    case Type::Timestamp:
    case Type::TimestampS:
    case Type::TimestampMs:
    case Type::TimestampNs:
    case Type::TimestampTz: expected = Tag::I64; break;
    case Type::UTinyInt: expected = Tag::U8; break;
    case Type::USmallInt: expected = Tag::U16; break;
    case Type::UInteger: expected = Tag::U32; break;
    case Type::UBigInt: expected = Tag::U64; break;
    case Type::Float: expected = Tag::F32; break;
    case Type::Double: expected = Tag::F64; break;
    case Type::Interval: expected = Tag::Interval; break;
    default: throw Error(std::string("column of type ") + type_family_name(type) + " has no fixed-width values");
  }
  if (tag != expected) {
    throw Error(std::string("wrong value type for a table source column of type ") + type_family_name(type));
  }
  return duckdb_vector_get_data(vector);
}

void TableChunk::set_null(std::size_t column, std::size_t row) {
  if (row >= size_) throw Error("row " + std::to_string(row) + " out of range");
  duckdb_vector vector = vector_of(column);
  std::uint64_t*& validity = validity_[column];
  // DuckDB may keep no validity mask while a vector has no NULLs, so the mask is created at the
  // column's first NULL and its pointer kept for the later ones.
  if (validity == nullptr) {
    duckdb_vector_ensure_validity_writable(vector);
    validity = duckdb_vector_get_validity(vector);
  }
  // One bit per row, where 1 means valid: row 70 clears bit 6 of word 1.
  validity[row >> 6] &= ~(std::uint64_t{1} << (row & 63));
}

void TableChunk::set_text(std::size_t column, std::size_t row, std::string_view text) {
  if (row >= size_) throw Error("row " + std::to_string(row) + " out of range");
  duckdb_vector vector = vector_of(column);
  Type type = (*types_)[column];
  if (type == Type::Varchar) {
    detail::check_utf8(text);
  } else if (type != Type::Blob) {
    throw Error(std::string("set_text on a table source column of type ") + type_family_name(type));
  }
  // DuckDB copies the bytes into the vector, so the view need only last for this call. The
  // explicit length lets a text contain zero bytes.
  duckdb_vector_assign_string_element_len(vector, row, text.data(), text.size());
}

SourceRegistration& SourceRegistration::operator=(SourceRegistration&& other) noexcept {
  if (this != &other) {
    // Drops the registration held so far before taking over the other; the self-check above keeps
    // a self-move from dropping its own.
    reset();
    connection_ = std::move(other.connection_);
    token_ = std::exchange(other.token_, 0);
  }
  return *this;
}

// Can be called repeatedly, and after the connection is gone, when drop_sources has already
// removed the entry.
void SourceRegistration::reset() noexcept {
  std::uint64_t token = std::exchange(token_, 0);
  auto state = connection_.lock();
  connection_.reset();
  if (token == 0 || !state) return;
  std::lock_guard lock(state->sources_mutex);
  for (auto it = state->sources.begin(); it != state->sources.end(); ++it) {
    // Searches by token and not by name: if the name was registered again, it now holds a newer
    // token, and this older handle must leave that one in place.
    if (it->second == token) {
      state->sources.erase(it);
      detail::forget(token);
      return;
    }
  }
}

SourceRegistration Connection::register_source(std::string_view name, std::shared_ptr<const TableSource> source) {
  if (!source) throw Error("no table source given");
  if (name.empty()) throw Error("a table source needs a name");
  // Refuses unsupported types at registration, before anything is stored, instead of in a later
  // statement.
  for (const SourceColumn& c : source->columns()) {
    if (!detail::supported(c.type)) {
      throw Error(std::string("table source column ") + c.name + " has an unsupported type " + type_family_name(c.type));
    }
  }
  std::string key = detail::lower(name);
  std::uint64_t token;
  std::lock_guard lock(state_->sources_mutex);
  {
    auto& r = detail::registry();
    std::lock_guard registry_lock(r.mutex);
    token = r.next++;
    r.entries.emplace(token, detail::Entry{state_->id, std::move(source)});
  }
  auto [it, inserted] = state_->sources.try_emplace(key, token);
  // A name registered again replaces the earlier source. Example: "T" with token 5, then "t" with
  // token 8, leaves key "t" at 8 and erases entry 5.
  if (!inserted) {
    detail::forget(it->second);
    it->second = token;
  }
  return SourceRegistration(state_, token);
}

// An unknown name is ignored. A SourceRegistration still held for the name finds its token gone
// later and does nothing.
void Connection::unregister_source(std::string_view name) {
  std::lock_guard lock(state_->sources_mutex);
  auto it = state_->sources.find(detail::lower(name));
  if (it == state_->sources.end()) return;
  detail::forget(it->second);
  state_->sources.erase(it);
}

}  // namespace vx::sql::duckdb
