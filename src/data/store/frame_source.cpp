// A data frame read by DuckDB through a registered table source.
#include "data/store/frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::store {
namespace {

using sql::duckdb::Type;

bool json_missing(const frame::Json& v) { return frame::json_is_missing(v); }

}  // namespace

// Fixes the DuckDB type of each column once, from the whole frame. Slices made by rows() copy
// these decisions, so they all share one schema even if a slice's own cells would suggest another
// type.
FrameSource::FrameSource(frame::Frame df) : df_(std::move(df)), count_(df_.num_rows()) {
  const std::size_t n = df_.num_columns();
  columns_.reserve(n);
  object_kinds_.assign(n, ObjectKind::text);
  for (std::size_t c = 0; c < n; ++c) {
    const frame::Column& col = df_.column_at(c);
    Type type = Type::Varchar;
    switch (col.type()) {
      case frame::Type::int64:
      case frame::Type::timedelta: type = Type::BigInt; break;  // time spans as nanoseconds
      case frame::Type::float64: type = Type::Double; break;
      case frame::Type::boolean: type = Type::Boolean; break;
      case frame::Type::datetime: type = Type::Timestamp; break;
      case frame::Type::string: type = Type::Varchar; break;
      case frame::Type::object: {
        // Missing cells are skipped and do not influence the type. [1, null, 2] becomes BigInt,
        // [1, 2.5] becomes Double, and [true, 1] stays text because a JSON boolean is not a
        // number.
        bool all_bool = true, all_int = true, all_num = true, any = false;
        for (const auto& v : col.objects()) {
          if (json_missing(v)) continue;
          any = true;
          if (!v.is_boolean()) all_bool = false;
          if (!v.is_number_integer()) all_int = false;
          if (!v.is_number()) all_num = false;
          // Integers are numbers too, so once both flags are down text is the sole kind left and
          // the scan can stop.
          if (!all_bool && !all_num) break;
        }
        ObjectKind kind = ObjectKind::text;
        // "any" matters because a column of missing cells leaves all flags true; it stays text.
        // Integer is tested before number, since integers satisfy both.
        if (any && all_bool) kind = ObjectKind::boolean, type = Type::Boolean;
        else if (any && all_int) kind = ObjectKind::integer, type = Type::BigInt;
        else if (any && all_num) kind = ObjectKind::number, type = Type::Double;
        object_kinds_[c] = kind;
        break;
      }
    }
    columns_.push_back({df_.columns()[c], type});
  }
}

std::vector<sql::duckdb::SourceColumn> FrameSource::columns() const { return columns_; }

FrameSource FrameSource::rows(std::size_t begin, std::size_t end) const {
  FrameSource out(*this);
  // The bounds count from this slice's first row. The end is clamped first and then begin to it,
  // so a reversed or too distant range gives an empty slice and the subtraction cannot wrap. On a
  // slice with begin_ 10 and 20 rows, rows(5, 50) gives begin_ 15 and 15 rows.
  end = std::min(end, count_);
  begin = std::min(begin, end);
  out.begin_ = begin_ + begin;
  out.count_ = end - begin;
  return out;
}

// Copies count rows into the chunk, starting at a row counted from the start of the slice. Nothing
// is checked against count_ here, so the caller has to keep row + count within it.
void FrameSource::fill(sql::duckdb::TableChunk& chunk, std::size_t row, std::size_t count) const {
  const std::size_t offset = begin_ + row;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // A column the query does not need is left unwritten.
    if (!chunk.wanted(c)) continue;
    const frame::Column& col = df_.column_at(c);
    switch (col.type()) {
      case frame::Type::int64: {
        auto out = chunk.values<std::int64_t>(c);
        // Integers are copied in one block because this column type has no missing marker to look
        // for.
        std::memcpy(out.data(), col.ints().data() + offset, count * sizeof(std::int64_t));
        break;
      }
      case frame::Type::float64: {
        auto out = chunk.values<double>(c);
        const double* in = col.floats().data() + offset;
        for (std::size_t i = 0; i < count; ++i) {
          out[i] = in[i];
          // NaN is how a float column marks a missing cell, so it reaches SQL as NULL and not as a
          // NaN value.
          if (std::isnan(in[i])) chunk.set_null(c, i);
        }
        break;
      }
      case frame::Type::boolean: {
        auto out = chunk.values<bool>(c);
        const std::uint8_t* in = col.bools().data() + offset;
        for (std::size_t i = 0; i < count; ++i) out[i] = in[i] != 0;
        break;
      }
      case frame::Type::datetime: {
        auto out = chunk.values<std::int64_t>(c);
        const std::int64_t* in = col.ints().data() + offset;
        for (std::size_t i = 0; i < count; ++i) {
          const std::int64_t ns = in[i];
          if (ns == frame::kNaT) {
            out[i] = 0;
            chunk.set_null(c, i);
            continue;
          }
          // DuckDB timestamps count microseconds, the frame nanoseconds. C++ division rounds
          // towards zero, so times before 1970 need a correction: -1500 ns gives -1 with remainder
          // -500 and is lowered to -2, while -2000 ns divides evenly and stays -2.
          std::int64_t q = ns / 1000;
          if (ns % 1000 < 0) --q;  // floor towards the past
          out[i] = q;
        }
        break;
      }
      case frame::Type::timedelta: {
        auto out = chunk.values<std::int64_t>(c);
        const std::int64_t* in = col.ints().data() + offset;
        for (std::size_t i = 0; i < count; ++i) {
          out[i] = in[i] == frame::kNaT ? 0 : in[i];
          if (in[i] == frame::kNaT) chunk.set_null(c, i);
        }
        break;
      }
      case frame::Type::string: {
        const auto& nulls = col.text_nulls();
        const auto& arena = col.text();
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t r = offset + i;
          // Each kind of missing text becomes the same SQL NULL; an empty text marked present
          // stays an empty text.
          if (!nulls.empty() && nulls[r] != frame::NullKind::present) chunk.set_null(c, i);
          else chunk.set_text(c, i, arena.at(r));
        }
        break;
      }
      case frame::Type::object: {
        const auto& objs = col.objects();
        // Uses the kinds found by the constructor. The typed reads below hold because each present
        // cell was checked against its kind there.
        switch (object_kinds_[c]) {
          case ObjectKind::boolean: {
            auto out = chunk.values<bool>(c);
            for (std::size_t i = 0; i < count; ++i) {
              const auto& v = objs[offset + i];
              // The missing test has to come before get<bool>(), which throws on a null or NaN
              // cell.
              if (json_missing(v)) out[i] = false, chunk.set_null(c, i);
              else out[i] = v.get<bool>();
            }
            break;
          }
          case ObjectKind::integer: {
            auto out = chunk.values<std::int64_t>(c);
            for (std::size_t i = 0; i < count; ++i) {
              const auto& v = objs[offset + i];
              if (json_missing(v)) out[i] = 0, chunk.set_null(c, i);
              else out[i] = v.get<std::int64_t>();
            }
            break;
          }
          case ObjectKind::number: {
            auto out = chunk.values<double>(c);
            for (std::size_t i = 0; i < count; ++i) {
              const auto& v = objs[offset + i];
              if (json_missing(v)) out[i] = 0, chunk.set_null(c, i);
              else out[i] = v.get<double>();
            }
            break;
          }
          case ObjectKind::text: {
            std::string buf;
            for (std::size_t i = 0; i < count; ++i) {
              const auto& v = objs[offset + i];
              if (json_missing(v)) chunk.set_null(c, i);
              else if (v.is_string()) chunk.set_text(c, i, v.get_ref<const std::string&>());
              else {
                // Strings go in without quotes; other values become their JSON text, so [1, 2] is
                // stored as "[1,2]" and true as "true". The buffer is reused for the next such
                // cell, so set_text must be done with it on return.
                buf = v.dump();
                chunk.set_text(c, i, buf);
              }
            }
            break;
          }
        }
        break;
      }
    }
  }
}

// The frame is moved into a shared source that is const from then on, so reading it through the
// connection cannot alter its columns.
sql::duckdb::SourceRegistration register_frame(sql::duckdb::Connection& conn, std::string_view name, frame::Frame df) {
  return conn.register_source(name, std::make_shared<const FrameSource>(std::move(df)));
}

}  // namespace vx::store
