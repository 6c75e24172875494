// JSON conversions of frames (see records.h).
#include "platform/frame/records.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/errors.h"
#include "platform/frame/text_form.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace vx::frame {

Frame from_records(const Json& records) {
  if (!records.is_array()) throw ValueError("records must be a list of objects");
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> pos;
  for (const Json& row : records) {
    // This pass checks every row and collects every key, so the second pass can fill the cells
    // without further tests.
    if (!row.is_object()) throw ValueError("records must be a list of objects");
    for (auto it = row.begin(); it != row.end(); ++it) {
      // The emplace succeeds only for a new key, so pos gives each name its index in names. Rows
      // {"b": 1} and {"a": 2, "b": 3} give names b, a with positions 0 and 1.
      if (pos.emplace(it.key(), names.size()).second) names.push_back(it.key());
    }
  }
  const std::size_t n = records.size();
  std::vector<std::vector<Json>> values(names.size(), std::vector<Json>(n));
  // Cells start as null and flagged absent. The flag is what separates a key the row lacks from a
  // key given as null, since both hold a null in values.
  std::vector<std::vector<std::uint8_t>> absent(names.size(), std::vector<std::uint8_t>(n, 1));
  for (std::size_t r = 0; r < n; ++r) {
    for (auto it = records[r].begin(); it != records[r].end(); ++it) {
      const std::size_t c = pos[it.key()];
      values[c][r] = it.value();
      absent[c][r] = 0;
    }
  }
  std::vector<std::pair<std::string, Column>> cols;
  for (std::size_t c = 0; c < names.size(); ++c)
    cols.emplace_back(names[c], Column::from_json(values[c], absent[c]));
  // Rows without keys still count: [{}, {}] is a frame of two rows and no columns.
  if (names.empty()) return Frame::of_rows(n);
  return Frame::from_columns(std::move(cols));
}

Frame from_dict(const Json& columns) {
  if (!columns.is_object()) throw ValueError("a mapping of column names to lists is needed");
  std::vector<std::pair<std::string, Column>> cols;
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    if (!it.value().is_array()) throw ValueError("If using all scalar values, you must pass an index");
    std::vector<Json> v(it.value().begin(), it.value().end());
    cols.emplace_back(it.key(), Column::from_json(v));
  }
  return Frame::from_columns(std::move(cols));
}

Frame from_rows(const Json& rows, const std::vector<std::string>& columns) {
  if (!rows.is_array()) throw ValueError("rows must be a list of lists");
  const std::size_t n = rows.size(), m = columns.size();
  std::vector<std::vector<Json>> values(m, std::vector<Json>(n));
  for (std::size_t r = 0; r < n; ++r) {
    const Json& row = rows[r];
    if (!row.is_array()) throw ValueError("rows must be a list of lists");
    // The width is checked before the row is copied, which keeps row[c] in range below.
    if (row.size() != m)
      throw ValueError(std::to_string(m) + " columns passed, passed data had " + std::to_string(row.size()) +
                       " columns");
    for (std::size_t c = 0; c < m; ++c) values[c][r] = row[c];
  }
  std::vector<std::pair<std::string, Column>> cols;
  for (std::size_t c = 0; c < m; ++c) cols.emplace_back(columns[c], Column::from_json(values[c]));
  return Frame::from_columns(std::move(cols));
}

namespace {

// Days count from Monday as 0. Months count from January as 0, hence the t.month - 1 at the
// lookup.
constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The callers handle kNaT first, as it is a marker and would be written here like a real time.
Json datetime_json(std::int64_t ns, DateForm form) {
  switch (form) {
    case DateForm::text: {
      std::string t;
      civil::append_timestamp(t, ns, ' ');
      return t;
    }
    case DateForm::iso: {
      std::string t;
      civil::append_timestamp(t, ns, 'T');
      return t;
    }
    case DateForm::epoch_ms:
      // Flooring keeps times before 1970 in the right millisecond: -1 ns gives -1, where plain
      // division would give 0.
      return Json(civil::floor_div(ns, 1'000'000));
    case DateForm::http: {
      const auto t = civil::from_ns(ns);
      // Floored as well, so -1 ns belongs to day -1, Wednesday 31 December 1969, and the weekday
      // agrees with the date.
      const std::int64_t days = civil::floor_div(ns, civil::kNsPerDay);
      // A four-digit year makes 29 characters plus the terminator, well within the buffer.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02u:%02u:%02u GMT", kDays[civil::weekday(days)],
                    t.day, kMonths[t.month - 1], t.year, t.hour, t.minute, t.second);
      return std::string(buf);
    }
  }
  // Reached only when form holds none of the enumerators; the result is then null.
  return Json();
}

}  // namespace

Json cell_json(const Column& col, std::size_t i, const JsonOptions& options) {
  if (col.type() == Type::datetime) {
    const std::int64_t v = col.ints()[i];
    if (v == kNaT) return options.nan_as_null ? Json(nullptr) : Json(std::nan(""));
    return datetime_json(v, options.dates);
  }
  // Timestamps inside an object column are caught here because json_at is given only the null
  // option and not the date form. Both kinds of timestamp cell thus follow options.dates.
  if (col.is_stamp(i)) {
    const std::int64_t v = col.stamp(i);
    if (v == kNaT) return options.nan_as_null ? Json(nullptr) : Json(std::nan(""));
    return datetime_json(v, options.dates);
  }
  return col.json_at(i, options.nan_as_null);
}

Json column_json(const Column& col, const JsonOptions& options) {
  // Starting from an explicit array makes a column without rows come out as [] and not as null.
  Json out = Json::array();
  for (std::size_t i = 0; i < col.size(); ++i) out.push_back(cell_json(col, i, options));
  return out;
}

Json to_records(const Frame& df, const JsonOptions& options) {
  Json out = Json::array();
  const std::size_t n = df.num_rows(), m = df.num_columns();
  for (std::size_t r = 0; r < n; ++r) {
    // The row starts as an object, so a frame of two rows and no columns gives [{}, {}], which
    // from_records reads back as two rows.
    Json row = Json::object();
    for (std::size_t c = 0; c < m; ++c) row[df.columns()[c]] = cell_json(df.column_at(c), r, options);
    out.push_back(std::move(row));
  }
  return out;
}

Json to_dict(const Frame& df, std::string_view orient, const JsonOptions& options) {
  if (orient == "records") return to_records(df, options);
  Json out = Json::object();
  if (orient == "list") {
    for (std::size_t c = 0; c < df.num_columns(); ++c)
      out[df.columns()[c]] = column_json(df.column_at(c), options);
    return out;
  }
  if (orient == "dict") {
    // Row labels become object keys through their text form. Rows whose labels share a text share
    // one key, and the later row's value stays.
    const Column labels = df.index();
    const CellText label_text(labels);
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
      Json col = Json::object();
      for (std::size_t r = 0; r < df.num_rows(); ++r)
        col[label_text(r)] = cell_json(df.column_at(c), r, options);
      out[df.columns()[c]] = std::move(col);
    }
    return out;
  }
  // The names are matched exactly, so "List" is refused like an unknown orient.
  throw ValueError("orient '" + std::string(orient) + "' not understood");
}

}  // namespace vx::frame
