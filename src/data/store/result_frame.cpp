// Reading a DuckDB result into a frame.
#include "data/store/result_frame.h"

#include <cmath>
#include <limits>

#include <cstdio>

namespace vx::store {
namespace {

using sql::duckdb::ColumnBuffer;
using sql::duckdb::ColumnInfo;
using sql::duckdb::Storage;
using sql::duckdb::Type;

constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;

bool is_time_of_day(Type t) { return t == Type::Time || t == Type::TimeNs; }
bool is_date_like(Type t) {
  return t == Type::Date || t == Type::Timestamp || t == Type::TimestampS || t == Type::TimestampMs ||
         t == Type::TimestampNs || t == Type::TimestampTz;
}

std::string time_text(std::int64_t micros) {
  const std::int64_t h = micros / 3600000000LL, m = micros / 60000000LL % 60, s = micros / 1000000 % 60,
                     f = micros % 1000000;
  char buf[32];
  if (f) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%06lld", (long long)h, (long long)m, (long long)s, (long long)f);
  else std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s);
  return buf;
}

frame::Column text_column(ColumnBuffer& b) {
  frame::StringArena arena;
  std::size_t total = 0;
  for (const auto& t : b.texts) total += t.size();
  arena.reserve(b.size(), total);
  std::vector<frame::NullKind> nulls;
  if (b.null_count) nulls.assign(b.size(), frame::NullKind::present);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b.valid[i]) arena.push_back(b.texts[i]);
    else arena.push_back({}), nulls[i] = frame::NullKind::none;
  }
  return frame::Column::string(std::move(arena), std::move(nulls));
}

frame::Column to_column(const ColumnInfo& info, ColumnBuffer& b) {
  const std::size_t n = b.size();
  switch (b.storage) {
    case Storage::Bool: {
      if (!b.null_count) return frame::Column::boolean(std::move(b.bools));
      std::vector<frame::Json> v(n);
      for (std::size_t i = 0; i < n; ++i)
        if (b.valid[i]) v[i] = b.bools[i] != 0;
      return frame::Column::object(std::move(v));
    }
    case Storage::Int64: {
      if (is_date_like(info.type)) {
        std::vector<std::int64_t> ns(n);
        const bool days = info.type == Type::Date;
        for (std::size_t i = 0; i < n; ++i)
          ns[i] = !b.valid[i] ? frame::kNaT : days ? b.ints[i] * kNsPerDay : b.ints[i] * 1000;
        return frame::Column::datetime(std::move(ns));
      }
      if (is_time_of_day(info.type)) {
        frame::StringArena arena;
        std::vector<frame::NullKind> nulls;
        if (b.null_count) nulls.assign(n, frame::NullKind::present);
        for (std::size_t i = 0; i < n; ++i) {
          if (b.valid[i]) arena.push_back(time_text(b.ints[i]));
          else arena.push_back({}), nulls[i] = frame::NullKind::none;
        }
        return frame::Column::string(std::move(arena), std::move(nulls));
      }
      if (!b.null_count) return frame::Column::int64(std::move(b.ints));
      std::vector<double> d(n);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = b.valid[i] ? static_cast<double>(b.ints[i]) : std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(d));
    }
    case Storage::UInt64: {
      bool fits = !b.null_count;
      for (std::size_t i = 0; fits && i < n; ++i)
        if (b.uints[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fits = false;
      if (fits) return frame::Column::int64(std::vector<std::int64_t>(b.uints.begin(), b.uints.end()));
      std::vector<double> d(n);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = b.valid[i] ? static_cast<double>(b.uints[i]) : std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(d));
    }
    case Storage::Double: {
      if (b.null_count)
        for (std::size_t i = 0; i < n; ++i)
          if (!b.valid[i]) b.doubles[i] = std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(b.doubles));
    }
    case Storage::Text:
      return text_column(b);
  }
  return frame::Column();
}

}  // namespace

frame::Frame result_to_frame(sql::duckdb::Result& result) {
  const auto& infos = result.columns();
  auto buffers = result.fetch_all();
  std::vector<std::pair<std::string, frame::Column>> cols;
  cols.reserve(infos.size());
  for (std::size_t c = 0; c < infos.size(); ++c) {
    cols.emplace_back(infos[c].name, to_column(infos[c], buffers[c]));
    buffers[c] = ColumnBuffer();  // a text column's row strings go before the next column is made
  }
  if (cols.empty()) return frame::Frame();
  return frame::Frame::from_columns(std::move(cols));
}

}  // namespace vx::store
