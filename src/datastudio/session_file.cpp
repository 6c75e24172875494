// The session file: a small binary layout of our own, one header and one block per column.
//   "VXFRAME1", u64 columns, u64 rows, u8 has_index, [index block], then per column
//   u64 name length, name bytes, column block.
//   column block: u8 type, u64 size, payload by type (raw int64/double/bool arrays; texts as
//   null kinds, offsets and bytes; objects as timestamp marks and one JSON text per cell).
#include "datastudio/session_file.h"

#include "app/foundation/directories.h"
#include "platform/json/json.h"
#include "platform/os/random.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vx::datastudio {
namespace fs = std::filesystem;
using frame::Column;
using frame::Frame;
using frame::Type;

namespace {

// Exactly eight characters with no closing null, so sizeof gives the number of bytes to write and
// to compare.
constexpr char kMagic[8] = {'V', 'X', 'F', 'R', 'A', 'M', 'E', '1'};
// Far above any real frame; stops a damaged size from asking for all memory at once.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 40;

// Writes values in the machine's own byte order, as Reader expects them. Single writes are not
// checked: a failed stream stays failed, so the test in finish catches an error from any earlier
// write. A file counts as written only after finish has returned.
class Writer {
 public:
  explicit Writer(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write the session file " + path.string());
  }
  void bytes(const void* data, std::size_t n) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n)); }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u64(std::uint64_t v) { bytes(&v, sizeof v); }
  void text(std::string_view s) {
    u64(s.size());
    bytes(s.data(), s.size());
  }
  template <class T>
  void array(const std::vector<T>& v) {
    // No count is stored with the elements; the reader must know it already, from the column size.
    if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
  }
  // Text offsets are stored as 64-bit values whatever width the column holds them in.
  void array(const frame::TextOffsets& offsets) {
    if (const std::uint64_t* wide = offsets.wide_data()) {
      bytes(wide, offsets.size() * sizeof(std::uint64_t));
      return;
    }
    // Narrower offsets are widened a block at a time, which avoids a second full array. With 5,000
    // offsets the loop writes 4,096 and then 904.
    std::uint64_t block[4096];
    for (std::size_t i = 0; i < offsets.size();) {
      const std::size_t n = std::min(offsets.size() - i, std::size(block));
      for (std::size_t k = 0; k < n; ++k) block[k] = offsets[i + k];
      bytes(block, n * sizeof(std::uint64_t));
      i += n;
    }
  }
  void finish(const fs::path& path) {
    // Buffered data may fail to reach the disk only at the flush or the close, so the stream is
    // tested after both.
    out_.flush();
    out_.close();
    if (!out_) throw std::runtime_error("cannot write the session file " + path.string());
  }

 private:
  std::ofstream out_;
};

// Reads back what Writer wrote, in the same order. A short read throws at once, so callers never
// go on with partly filled values.
class Reader {
 public:
  explicit Reader(const fs::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot read the session file " + path.string());
  }
  void bytes(void* data, std::size_t n) {
    in_.read(static_cast<char*>(data), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in_.gcount()) != n) throw std::runtime_error("the session file is truncated");
  }
  std::uint8_t u8() {
    std::uint8_t v = 0;
    bytes(&v, 1);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    bytes(&v, sizeof v);
    // Each stored count and length passes through here, so the limit is applied before memory is
    // allocated from it.
    if (v > kMaxCount) throw std::runtime_error("the session file is damaged");
    return v;
  }
  std::string text() {
    std::string s(u64(), '\0');
    if (!s.empty()) bytes(s.data(), s.size());
    return s;
  }
  template <class T>
  std::vector<T> array(std::size_t n) {
    std::vector<T> v(n);
    if (n) bytes(v.data(), n * sizeof(T));
    return v;
  }

 private:
  std::ifstream in_;
};

// Writes the type, the size and then a payload whose layout depends on the type. read_column
// mirrors this order, so a change in one needs the same change in the other.
void write_column(Writer& w, const Column& c) {
  w.u8(static_cast<std::uint8_t>(c.type()));
  w.u64(c.size());
  switch (c.type()) {
    case Type::int64:
    case Type::datetime:
    // The three types share one 64-bit integer payload; the type byte alone tells the reader which
    // column to rebuild.
    case Type::timedelta: w.array(c.ints()); break;
    case Type::float64: w.array(c.floats()); break;
    case Type::boolean: w.array(c.bools()); break;
    case Type::string: {
      const auto& nulls = c.text_nulls();
      // An empty null list is recorded as a flag of 0, and the reader then skips the array instead
      // of expecting one entry per row.
      w.u8(nulls.empty() ? 0 : 1);
      if (!nulls.empty()) w.array(nulls);
      w.array(c.text().offsets);
      w.text(c.text().bytes);
      break;
    }
    case Type::object: {
      w.u8(c.has_stamps() ? 1 : 0);
      if (c.has_stamps()) {
        std::vector<std::uint8_t> stamp(c.size());
        // Cells that are not timestamps keep 0 here, so both arrays have one entry per row and can
        // be read by the column size alone.
        std::vector<std::int64_t> ns(c.size(), 0);
        for (std::size_t i = 0; i < c.size(); ++i) {
          stamp[i] = c.is_stamp(i) ? 1 : 0;
          if (stamp[i]) ns[i] = c.stamp(i);
        }
        w.array(stamp);
        w.array(ns);
      }
      for (const json::Json& v : c.objects()) w.text(json::dumps(v));
      break;
    }
  }
}

Column read_column(Reader& r) {
  const std::uint8_t type = r.u8();
  const std::size_t n = r.u64();
  // A type byte that matches no case falls out of the switch to the throw at the end.
  switch (static_cast<Type>(type)) {
    case Type::int64: return Column::int64(r.array<std::int64_t>(n));
    case Type::datetime: return Column::datetime(r.array<std::int64_t>(n));
    case Type::timedelta: return Column::timedelta(r.array<std::int64_t>(n));
    case Type::float64: return Column::float64(r.array<double>(n));
    case Type::boolean: return Column::boolean(r.array<std::uint8_t>(n));
    case Type::string: {
      std::vector<frame::NullKind> nulls;
      if (r.u8()) nulls = r.array<frame::NullKind>(n);
      frame::StringArena arena;
      // There is one more offset than there are rows, since each text lies between two neighbours:
      // "ab", "" and "c" give 0, 2, 2, 3.
      arena.offsets = r.array<std::uint64_t>(n + 1);
      arena.bytes = r.text();
      std::uint64_t last = 0;
      for (std::uint64_t o : arena.offsets) {
        // Offsets may repeat, which means an empty text, but may not go back or pass the end of
        // the bytes; otherwise a cell would point outside the text block.
        if (o < last || o > arena.bytes.size()) throw std::runtime_error("the session file is damaged");
        last = o;
      }
      if (arena.offsets.front() != 0) throw std::runtime_error("the session file is damaged");
      return Column::string(std::move(arena), std::move(nulls));
    }
    case Type::object: {
      std::vector<std::uint8_t> stamp;
      std::vector<std::int64_t> ns;
      // The marks and the times come before the cell texts, as they were written, so they must be
      // read even though they are used last.
      if (r.u8()) {
        stamp = r.array<std::uint8_t>(n);
        ns = r.array<std::int64_t>(n);
      }
      std::vector<json::Json> values;
      values.reserve(n);
      for (std::size_t i = 0; i < n; ++i) values.push_back(json::loads(r.text()));
      if (stamp.empty()) return Column::object(std::move(values));
      return Column::object(std::move(values), std::move(stamp), std::move(ns));
    }
  }
  throw std::runtime_error("the session file is damaged");
}

}  // namespace

fs::path temp_dir() {
  const fs::path dir = fs::path(foundation::directories().BASE_DIR) / "DataSet" / "temp";
  fs::create_directories(dir);
  return dir;
}

bool is_session_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char ch = id[i];
    // The hyphen places follow from the groups: 8 digits put the first at 8, and each group of 4
    // plus its hyphen moves on by 5, to 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::optional<fs::path> session_path(const fs::path& dir, std::string_view id) {
  if (!is_session_id(id)) return std::nullopt;
  std::error_code ec;
  // The weakly canonical form resolves links in the part of the path that exists and accepts a
  // file that does not, so a missing session still gets a path and the caller tests for the file.
  const fs::path base = fs::weakly_canonical(dir, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::weakly_canonical(base / (std::string(id) + ".pkl"), ec);
  // The id's form already rules out separators; this comparison also turns away a file name that
  // is a link to another folder.
  if (ec || file.parent_path() != base) return std::nullopt;
  return file;
}

void write_session_frame(const fs::path& path, const Frame& df) {
  // The part file lies in the same folder as the target, so the rename stays within one file
  // system. For "x.pkl" it is "x.pkl.part".
  const fs::path part = fs::path(path).concat(".part");
  {
    Writer w(part);
    w.bytes(kMagic, sizeof kMagic);
    w.u64(df.num_columns());
    w.u64(df.num_rows());
    // The default row labels are not stored, only a 0; other labels follow as an unnamed column
    // block before the columns.
    w.u8(df.has_default_index() ? 0 : 1);
    if (!df.has_default_index()) write_column(w, *df.index_ptr());
    for (std::size_t i = 0; i < df.num_columns(); ++i) {
      w.text(df.columns()[i]);
      write_column(w, df.column_at(i));
    }
    w.finish(part);
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    // This reuses ec, so the rename's own error is gone afterwards and the exception names only
    // the path.
    fs::remove(part, ec);
    throw std::runtime_error("cannot write the session file " + path.string());
  }
}

Frame read_session_frame(const fs::path& path) {
  Reader r(path);
  char magic[sizeof kMagic];
  r.bytes(magic, sizeof magic);
  if (!std::equal(magic, magic + sizeof magic, kMagic)) throw std::runtime_error("not a session file: " + path.string());
  const std::size_t ncols = r.u64();
  const std::size_t nrows = r.u64();
  std::optional<Column> index;
  if (r.u8()) index = read_column(r);
  std::vector<std::pair<std::string, Column>> cols;
  cols.reserve(ncols);
  for (std::size_t i = 0; i < ncols; ++i) {
    std::string name = r.text();
    Column c = read_column(r);
    // Each column carries its own size, which must agree with the row count in the header before
    // the frame is built.
    if (c.size() != nrows) throw std::runtime_error("the session file is damaged");
    cols.emplace_back(std::move(name), std::move(c));
  }
  // Without columns there is nothing to take the row count from, so it comes from the header, and
  // a frame of 5 rows and no columns keeps its 5 rows.
  Frame df = ncols ? Frame::from_columns(std::move(cols)) : Frame::of_rows(nrows);
  if (index) {
    if (index->size() != nrows) throw std::runtime_error("the session file is damaged");
    df = df.with_index(std::move(*index));
  }
  return df;
}

std::string open_session(const Frame& df) {
  const std::string id = os::uuid4();
  // The name must stay the id plus ".pkl", because session_path builds the same name when a later
  // request brings the id back. The id is returned only after the file is complete.
  write_session_frame(temp_dir() / (id + ".pkl"), df);
  return id;
}

}  // namespace vx::datastudio
