// Chart data reduction, chart statistics, the AI chart context and the dashboard insight prompt.
#include "ai/prompts/dashboard_insight.h"

#include "ai/prompts/prompts.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/records.h"
#include "platform/frame/stats.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace vx::ai::prompts {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;

// Numbers for the rules below: integers and floats, never booleans.
bool numeric(const Column& c) { return c.type() == Type::int64 || c.type() == Type::float64; }
// An object column counts as text only when has_stamps() is false. Booleans and date-times are
// neither numeric nor textual, so the rules below pass over them when they look for a value or a
// label.
bool textual(const Column& c) { return c.type() == Type::string || (c.type() == Type::object && !c.has_stamps()); }

// Scans from left to right, so column order decides which column a rule works on when several
// qualify.
std::optional<std::size_t> first_of(const Frame& df, bool (*kind)(const Column&)) {
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    if (kind(df.column_at(i))) return i;
  return std::nullopt;
}

std::optional<std::size_t> first_datetime(const Frame& df) {
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    if (df.column_at(i).type() == Type::datetime) return i;
  return std::nullopt;
}

// Gives int64 and float64 cells one form, with NaN for a null, so callers need a single isnan
// test. The column must be numeric: whatever isn't int64 is read through floats().
double number_at(const Column& c, std::size_t r) {
  if (c.is_null(r)) return std::nan("");
  return c.type() == Type::int64 ? static_cast<double>(c.ints()[r]) : c.floats()[r];
}

Frame rows_at(const Frame& df, std::vector<std::int64_t> rows) { return df.take(rows); }

// Row numbers 0, step, 2*step and so on below n; n = 10 with step 4 gives 0, 4, 8. The step must
// be at least 1, or the loop never ends, and both callers clamp it.
std::vector<std::int64_t> stepped(std::size_t n, std::size_t step) {
  std::vector<std::int64_t> rows;
  for (std::size_t r = 0; r < n; r += step) rows.push_back(static_cast<std::int64_t>(r));
  return rows;
}

// Keeps the rows with the largest values in the first numeric column, in descending order. Without
// a numeric column there is nothing to rank by, so the first max_rows rows are returned.
Frame bar_rule(const Frame& df, std::size_t max_rows) {
  const auto y = first_of(df, numeric);
  if (!y) return df.head(static_cast<std::int64_t>(max_rows));
  // Twenty bars is the ceiling whatever the budget: 50 gives 20, while 8 stays 8.
  const std::size_t k = std::min<std::size_t>(max_rows, 20);
  const Column& col = df.column_at(*y);
  // Missing values are set apart before sorting, because NaN compares false with everything and
  // would break the strict ordering that std::stable_sort requires.
  std::vector<std::int64_t> valued, missing;
  for (std::size_t r = 0; r < df.num_rows(); ++r)
    (std::isnan(number_at(col, r)) ? missing : valued).push_back(static_cast<std::int64_t>(r));
  // The stable sort keeps rows with equal values in their original order.
  std::stable_sort(valued.begin(), valued.end(),
                   [&](std::int64_t a, std::int64_t b) { return number_at(col, a) > number_at(col, b); });
  // Rows without a value go last, so they survive the cut only when fewer than k rows have one.
  valued.insert(valued.end(), missing.begin(), missing.end());
  if (valued.size() > k) valued.resize(k);
  return rows_at(df, std::move(valued));
}

// Sums the first numeric column per label, keeps the 15 largest groups and folds the remainder
// into one closing row. The budget matters only in the fallback for frames without a numeric
// column.
Frame top_slices_rule(const Frame& df, std::size_t max_rows) {
  const auto v = first_of(df, numeric);
  if (!v) return df.head(static_cast<std::int64_t>(max_rows));
  // Without a text column the first column serves as the label, and that may be the value column
  // itself; the end of the function handles this case.
  const std::size_t c = first_of(df, textual).value_or(0);
  const Column& keys = df.column_at(c);
  const Column& values = df.column_at(*v);
  // Groups in order of first appearance, keyed by the cell's JSON form.
  std::vector<Json> group_keys;
  std::vector<double> sums;
  std::map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < df.num_rows(); ++r) {
    // Rows without a label are dropped entirely, so their values are in neither the slices nor the
    // remainder.
    if (keys.is_null(r)) continue;
    Json key = keys.json_at(r);
    const std::string id = key.dump();
    // The index offered is the position the new group is about to take, so group_keys and sums
    // must grow together in the branch below. For a known key emplace changes nothing and returns
    // the existing entry.
    auto [it, fresh] = index.emplace(id, group_keys.size());
    if (fresh) {
      group_keys.push_back(std::move(key));
      sums.push_back(0);
    }
    const double x = number_at(values, r);
    // A group whose values are all missing keeps a sum of 0 and still counts as a group.
    if (!std::isnan(x)) sums[it->second] += x;
  }
  std::vector<std::size_t> order(group_keys.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions instead of the groups, so keys and sums stay aligned. Equal sums are ordered
  // by key, which makes the result independent of row order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (sums[a] != sums[b]) return sums[a] > sums[b];
    return group_keys[a] < group_keys[b];
  });
  const double total = std::accumulate(sums.begin(), sums.end(), 0.0);
  double kept = 0;
  // Sums are held as doubles, but an int64 column gets integers back, so a count prints as 12 and
  // not as 12.0.
  const bool integral = values.type() == Type::int64;
  auto number = [&](double x) { return integral ? Json(static_cast<std::int64_t>(x)) : Json(x); };
  std::vector<Json> key_cells, value_cells;
  for (std::size_t i = 0; i < order.size() && i < 15; ++i) {
    key_cells.push_back(group_keys[order[i]]);
    value_cells.push_back(number(sums[order[i]]));
    kept += sums[order[i]];
  }
  // With 17 groups this is the sum of the two smallest. The closing row is added with 15 groups or
  // fewer too, where the remainder is zero apart from floating-point rounding.
  const double others = total - kept;
  // Label and value are the same column here, and a frame can't usefully hold it twice, so only
  // the sums are returned, with the remainder as last cell.
  if (c == *v) {
    value_cells.push_back(number(others));
    return Frame::from_columns({{df.columns()[c], Column::from_json(value_cells)}});
  }
  key_cells.push_back("Diğerleri");
  value_cells.push_back(number(others));
  return Frame::from_columns(
      {{df.columns()[c], Column::from_json(key_cells)}, {df.columns()[*v], Column::from_json(value_cells)}});
}

Frame grid_rule(const Frame& df) {
  const std::size_t n = df.num_rows();
  // The step is the whole part of the square root of the row count and thins rows and columns
  // alike: 30 rows give step 5 and rows 0, 5, 10, 15, 20, 25. The lower bound of 1 keeps both
  // loops moving for an empty frame.
  const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n)))));
  std::vector<std::string> names;
  for (std::size_t c = 0; c < df.num_columns(); c += step) names.push_back(df.columns()[c]);
  return rows_at(df, stepped(n, step)).select(names);
}

// Takes half the budget from each end; 12 rows with a budget of 5 give rows 0, 1, 10 and 11, since
// the half rounds down. There must be at least max_rows rows, or n - h could wrap around and the
// halves overlap; reduce_chart_data returns shorter frames before calling this.
Frame head_and_tail(const Frame& df, std::size_t max_rows) {
  const std::size_t h = max_rows / 2;
  const std::size_t n = df.num_rows();
  std::vector<std::int64_t> rows;
  for (std::size_t r = 0; r < h; ++r) rows.push_back(static_cast<std::int64_t>(r));
  for (std::size_t r = n - h; r < n; ++r) rows.push_back(static_cast<std::int64_t>(r));
  return rows_at(df, std::move(rows));
}

// Declared early because summary_rule needs it before its definition.
std::string timestamp_text(std::int64_t ns);

// The summary table of a histogram: frame::describe, unless the frame has date-time columns;
// then the numbers and the date-times side by side (date-times as text, without a standard
// deviation), the standard deviation row last.
Frame summary_rule(const Frame& df) {
  if (!first_datetime(df)) return frame::describe(df);
  static const double qs[] = {0.25, 0.5, 0.75};
  std::vector<std::pair<std::string, Column>> cols;
  // Columns that are neither numeric nor date-time get no place in the table.
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& c = df.column_at(i);
    if (numeric(c)) {
      const std::vector<double> q = frame::quantiles(c, qs);
      // The order of these eight values must match the index labels at the end of the function,
      // where the standard deviation comes last.
      cols.emplace_back(df.columns()[i], Column::float64({static_cast<double>(frame::count(c)), frame::mean(c),
                                                          frame::min(c).to_double(), q[0], q[1], q[2],
                                                          frame::max(c).to_double(), frame::stddev(c)}));
    } else if (c.type() == Type::datetime) {
      // Date-times are averaged as nanosecond counts in doubles. Around 1.7e18 ns neighbouring
      // doubles lie 256 ns apart, but whole seconds are multiples of 512 ns and stay exact. Nulls
      // are left out, so the count covers present values only.
      std::vector<double> present;
      for (std::size_t r = 0; r < c.size(); ++r)
        if (!c.is_null(r)) present.push_back(static_cast<double>(c.ints()[r]));
      const Column values = Column::float64(present);
      // A column without values gives NaN, which has to become null here because converting NaN to
      // an integer is undefined.
      auto at = [&](double v) { return std::isnan(v) ? Json() : Json(timestamp_text(static_cast<std::int64_t>(v))); };
      const std::vector<double> q = frame::quantiles(values, qs);
      cols.emplace_back(df.columns()[i],
                        Column::object({Json(present.size()), at(frame::mean(values)), at(frame::min(values).to_double()),
                                        at(q[0]), at(q[1]), at(q[2]), at(frame::max(values).to_double()), Json()}));
    }
  }
  return Frame::from_columns(std::move(cols))
      .with_index(Column::strings({"count", "mean", "min", "25%", "50%", "75%", "max", "std"}));
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The remainder keeps the result at two digits, so the joined time keeps a fixed width; 7 gives
// "07".
std::string two(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

std::string date_text(const frame::civil::DateTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", t.year, t.month, t.day);
  return buf;
}

// Writes a fraction only when there is one, cut to microseconds: 1500 ns past the second ends in
// ".000001".
std::string timestamp_text(std::int64_t ns) {
  const frame::civil::DateTime t = frame::civil::from_ns(ns);
  std::string out = date_text(t) + " " + two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  if (t.nanosecond != 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(t.nanosecond / 1000));
    out += buf;
  }
  return out;
}

// Date-time columns of the reduced rows as text: dates only when every value is at midnight.
Frame dates_as_text(Frame df) {
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& col = df.column_at(i);
    if (col.type() != Type::datetime) continue;
    // Decided per column, not per cell, so one column never mixes two formats. A single value at
    // 00:00:01 makes every date in it carry a time. Nulls don't count, and stamps before 1970 work
    // because the remainder of a negative whole day is also 0.
    bool midnight = true;
    for (std::size_t r = 0; r < col.size() && midnight; ++r)
      if (!col.is_null(r)) midnight = col.ints()[r] % frame::civil::kNsPerDay == 0;
    std::vector<Json> cells;
    for (std::size_t r = 0; r < col.size(); ++r) {
      if (col.is_null(r)) {
        cells.push_back(nullptr);
        continue;
      }
      const std::int64_t ns = col.ints()[r];
      cells.push_back(midnight ? date_text(frame::civil::from_ns(ns)) : timestamp_text(ns));
    }
    // Replaces the column that col refers to, so this has to stay after the last use of col.
    df.set_column_at(i, Column::object(std::move(cells)));
  }
  return df;
}

std::string compact_json(const Json& value) {
  json::DumpOptions options;
  options.ensure_ascii = false;
  return json::dumps(value, options);
}

// Strings come out without JSON quotes; other values take the text form of py::str.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// Returns a pointer into the object, valid only while the object lives unchanged. An absent key
// gives nullptr, but a key holding null gives a pointer to that null, so callers treat the two
// differently.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Both instances are filled by position, so a field added or moved here needs the same change in
// kTurkish and kEnglish, or texts land under the wrong heading without a compile error.
struct Texts {
  const char* role_desc;
  const char* lang_rule;
  const char* data_header;
  const char* extra_info_header;
  const char* report_date_label;
  const char* warning_header;
  const char* warning_text;
  const char* output_format_header;
  const char* output_format_text;
  const char* unknown;
};

const Texts kTurkish{
    "Sen bir yönetim dashboard'unu analiz eden kıdemli bir veri analisti ve iş danışmanısın. Görevin, dashboard "
    "verilerinden **eyleme geçirilebilir stratejik içgörüler** üretmek.",
    "Tüm çıktın TÜRKÇE olmalı.",
    "DASHBOARD VERİLERİ",
    "EK BİLGİ",
    "Raporlama Tarihi",
    "VERİ TEMSİLİYETİ UYARISI",
    "⚠️ **Gönderilen veri, gerçek verinin küçük bir örneklemedir.**",
    "ÇIKTI FORMATI",
    "Sadece içgörü metnini üret. Markdown formatı kullan.",
    "Bilinmiyor"};

const Texts kEnglish{
    "You are a senior data analyst and business consultant analyzing a management dashboard. Your task is to "
    "generate **actionable strategic insights** from the dashboard data.",
    "All your output MUST BE IN ENGLISH.",
    "DASHBOARD DATA",
    "EXTRA INFORMATION",
    "Reporting Date",
    "DATA REPRESENTATION WARNING",
    "⚠️ **The sent data is a small sampling of the actual data.**",
    "OUTPUT FORMAT",
    "Only generate the insight text. Use Markdown format.",
    "Unknown"};

// Starts with a newline and ends every item with one: "a" and "b" give "\na\nb\n". An empty item
// therefore makes a blank line.
std::string lines(std::initializer_list<std::string> items) {
  std::string out = "\n";
  for (const std::string& l : items) out += l + "\n";
  return out;
}

// Picks the instructions for the insight type. The names are matched exactly, and any type other
// than analysis or recommendations gets the summary text. n is already text and goes straight into
// the length rule.
std::string mode_text(const std::string& type, bool turkish, const std::string& n) {
  if (type == "analysis")
    return turkish ? lines({"## DERİNLEMESİNE ANALİZ MODU", "",
                            "Verideki trendleri, anomalileri, korelasyonları ve pattern'leri analiz et.", "",
                            "**Format:**", "🔬 **VERİ ANALİZİ**", "",
                            "1. 🔥 **KRİTİK BULGULAR** (Acil dikkat gerektirenler)",
                            "2. 📈 **TRENDLER** (Artış/azalış yönleri, mevsimsellik)",
                            "3. ⚠️ **ANOMALİLER** (Outliers, olağandışı değerler)",
                            "4. 🔗 **KORELASYONLAR** (Değişkenler arası ilişki)",
                            "5. 📊 **DAĞILIM ANALİZİ** (Normal mi? skewed mi?)", "", "**Kurallar:**",
                            "- Maksimum " + n + " karakter", "- İstatistiksel terimler kullan", "- Türkçe ve teknik"})
                   : lines({"## IN-DEPTH ANALYSIS MODE", "",
                            "Analyze trends, anomalies, correlations, and patterns in the data.", "", "**Format:**",
                            "🔬 **DATA ANALYSIS**", "", "1. 🔥 **CRITICAL FINDINGS** (Those requiring urgent attention)",
                            "2. 📈 **TRENDS** (Increase/decrease directions, seasonality)",
                            "3. ⚠️ **ANOMALIES** (Outliers, unusual values)",
                            "4. 🔗 **CORRELATIONS** (Relationship between variables)",
                            "5. 📊 **DISTRIBUTION ANALYSIS** (Normal? skewed?)", "", "**Rules:**",
                            "- Maximum " + n + " characters", "- Use statistical terms (mean, std, correlation, trend)",
                            "- English and technical"});
  if (type == "recommendations")
    return turkish ? lines({"## EYLEM ÖNERİLERİ MODU", "", "Verilere dayalı öncelikli aksiyon planları üret.", "",
                            "**Format:**", "💡 **STRATEJİK ÖNERİLER**", "", "🎯 **ÖNCELİK 1 - Kriz Önleme** (Acil)",
                            "🎯 **ÖNCELİK 2 - Büyüme Fırsatları** (Kısa vadeli)",
                            "🎯 **ÖNCELİK 3 - Optimizasyon** (Orta vadeli)", "", "**Kurallar:**",
                            "- Maksimum " + n + " karakter", "- Gerçekçi öneriler", "- Türkçe ve profesyonel"})
                   : lines({"## ACTION RECOMMENDATIONS MODE", "", "Produce prioritized action plans based on data.", "",
                            "**Format:**", "💡 **STRATEGIC RECOMMENDATIONS**", "",
                            "🎯 **PRIORITY 1 - Crisis Prevention** (Urgent)",
                            "🎯 **PRIORITY 2 - Growth Opportunities** (Short term)",
                            "🎯 **PRIORITY 3 - Optimization** (Medium term)", "", "**Rules:**",
                            "- Maximum " + n + " characters", "- Realistic recommendations",
                            "- English and professional"});
  return turkish ? lines({"## ÖZET RAPOR MODU", "", "Kısa, öz ve executive-friendly bir dashboard özeti hazırla.", "",
                          "**Format:**", "📊 **DASHBOARD ÖZETİ**", "• Ana metrikler (toplam, ortalama, min/max)",
                          "• En dikkat çekici 3 bulgu", "• Genel durum (iyi/kötü/istikrarlı)", "", "**Kurallar:**",
                          "- Maksimum " + n + " karakter", "- Madde işaretleri kullan", "• ile başla",
                          "- Sayısal verileri referenced", "- Emoji kullan (📈📉🔥⚠️✅)", "- Türkçe ve profesyonel"})
                 : lines({"## SUMMARY REPORT MODE", "", "Prepare a short, concise, and executive-friendly dashboard summary.",
                          "", "**Format:**", "📊 **DASHBOARD SUMMARY**", "• Main metrics (total, average, min/max)",
                          "• 3 most striking findings", "• General status (good/bad/stable)", "", "**Rules:**",
                          "- Maximum " + n + " characters", "- Use bullet points starting with •",
                          "- Reference numerical data", "- Use emojis (📈📉🔥⚠️✅)", "- English and professional"});
}

}  // namespace

// Picks one reduction by chart type, and the first match wins, so a type containing both "bar" and
// "line" is treated as a bar chart. The lower-casing makes the tests independent of case. Some
// rules return aggregates instead of original rows, so the result may have other columns or values
// than the input.
Frame reduce_chart_data(const Frame& chart_data, const std::string& chart_type, std::int64_t max_rows) {
  const std::size_t n = chart_data.num_rows();
  // Data that already fits goes through untouched, so the rules below can rely on having more rows
  // than the budget.
  if (chart_data.empty() || static_cast<std::int64_t>(n) <= max_rows) return chart_data;
  // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // number.
  const std::size_t budget = static_cast<std::size_t>(std::max<std::int64_t>(max_rows, 0));
  const std::string t = py::lower(chart_type);
  if (contains(t, "bar")) return bar_rule(chart_data, budget);
  // Evenly spaced rows keep the shape of the curve. The step rounds down, so the result can exceed
  // the budget: 1000 rows with a budget of 300 give step 3 and 334 rows. A budget of 0 keeps just
  // the first row.
  if (contains(t, "line") || contains(t, "area"))
    return rows_at(chart_data, stepped(n, std::max<std::size_t>(1, budget == 0 ? n : n / budget)));
  if (contains(t, "scatter")) return chart_data.sample(std::min(budget, n), 42);
  // These names must match in full, unlike the substring tests around them; "pie_chart" would fall
  // through to the head and tail rule.
  if (t == "pie" || t == "funnel" || t == "treemap" || t == "sunburst") return top_slices_rule(chart_data, budget);
  if (contains(t, "histogram")) return summary_rule(chart_data);
  if (contains(t, "heatmap")) return grid_rule(chart_data);
  return head_and_tail(chart_data, budget);
}

// Computes per-column figures, pairwise correlations and the time span over all rows passed in. An
// empty frame gives an empty object without any of the keys.
Json get_chart_statistics(const Frame& df) {
  if (df.empty()) return Json::object();
  Json out = Json::object();
  out["row_count"] = df.num_rows();
  out["column_count"] = df.num_columns();
  Json summary = Json::object(), correlations = Json::object(), top = Json::object();
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& col = df.column_at(i);
    const std::string& name = df.columns()[i];
    if (numeric(col)) {
      numbers.push_back(i);
      const double q[] = {0.25, 0.75};
      const std::vector<double> qs = frame::quantiles(col, q);
      // NaN stands for no value seen yet, so a column with only missing values reports NaN for
      // both ends.
      double mn = std::nan(""), mx = std::nan("");
      for (std::size_t r = 0; r < col.size(); ++r) {
        const double x = number_at(col, r);
        if (std::isnan(x)) continue;
        if (std::isnan(mn) || x < mn) mn = x;
        if (std::isnan(mx) || x > mx) mx = x;
      }
      summary[name] = Json{{"min", mn}, {"max", mx}, {"mean", frame::mean(col)}, {"median", frame::median(col)},
                           {"std", frame::stddev(col, 1)}, {"q25", qs[0]}, {"q75", qs[1]}};
    } else if (textual(col)) {
      // At most ten entries of the counts table are kept, in the order value_counts returns them.
      // Values become object keys and so have to be text.
      const Frame counts = frame::value_counts(col, name);
      Json values = Json::object();
      for (std::size_t r = 0; r < counts.num_rows() && r < 10; ++r)
        values[text_of(counts.column_at(0).json_at(r))] = counts.column_at(1).json_at(r);
      top[name] = std::move(values);
    }
  }
  // Starting b after a gives each pair once and no column with itself: three numeric columns give
  // a_vs_b, a_vs_c and b_vs_c.
  for (std::size_t a = 0; a < numbers.size(); ++a)
    for (std::size_t b = a + 1; b < numbers.size(); ++b)
      correlations[df.columns()[numbers[a]] + "_vs_" + df.columns()[numbers[b]]] =
          frame::corr(df.column_at(numbers[a]), df.column_at(numbers[b]));
  out["numeric_summary"] = std::move(summary);
  out["correlations"] = std::move(correlations);
  out["top_values"] = std::move(top);
  // Stays null when there is no date-time column. Only the first such column is used, and one
  // without any values gives "NaT" texts instead. The day count drops partial days, so 36 hours
  // count as 1.
  Json range = nullptr;
  if (const auto d = first_datetime(df)) {
    const Column& col = df.column_at(*d);
    std::optional<std::int64_t> lo, hi;
    for (std::size_t r = 0; r < col.size(); ++r) {
      if (col.is_null(r)) continue;
      const std::int64_t ns = col.ints()[r];
      if (!lo || ns < *lo) lo = ns;
      if (!hi || ns > *hi) hi = ns;
    }
    if (lo)
      range = Json{{"start", timestamp_text(*lo)},
                   {"end", timestamp_text(*hi)},
                   {"days", (*hi - *lo) / frame::civil::kNsPerDay}};
    else
      range = Json{{"start", "NaT"}, {"end", "NaT"}, {"days", std::nan("")}};
  }
  out["time_range"] = std::move(range);
  return out;
}

// Builds the context object for one chart. A null pointer and an empty frame both return early,
// with sample_data and statistics present but null and no sample_size key.
Json prepare_chart_context_for_ai(const Frame* chart_data, const std::string& chart_type, std::int64_t max_sample_size) {
  Json context = Json::object();
  context["row_count"] = chart_data ? chart_data->num_rows() : 0;
  context["chart_type"] = chart_type;
  context["sample_data"] = nullptr;
  context["statistics"] = nullptr;
  if (!chart_data || chart_data->empty()) return context;
  // The reduction runs first because the histogram rule has to recognise date-time columns by
  // type, and after the conversion they are plain text.
  const Frame reduced = dates_as_text(reduce_chart_data(*chart_data, chart_type, max_sample_size));
  // A second cap after the reduction: at most 20 records go into the context, whatever
  // max_sample_size allows.
  context["sample_data"] = frame::to_records(reduced.head(20), {.nan_as_null = false});
  // Tests the full row count, and the statistics cover all rows, not the reduced ones. Exactly
  // 1000 rows still leave statistics null.
  if (chart_data->num_rows() > 1000) {
    context["statistics"] = get_chart_statistics(*chart_data);
    context["sample_size"] = "Toplam " + std::to_string(chart_data->num_rows()) + " satırdan " +
                             std::to_string(reduced.num_rows()) + " satır gösteriliyor";
  } else {
    context["sample_size"] = "Tüm veri gösteriliyor";
  }
  return context;
}

std::int64_t estimate_tokens(const Json& chart_contexts) {
  // Rough estimate of three characters per token, rounded down, so 900 characters give 300.
  // Counting code points instead of bytes lets a letter such as ş count once.
  return static_cast<std::int64_t>(py::len_code_points(compact_json(chart_contexts)) / 3);
}

// Writes one block per chart, then wraps the blocks in role, language rule, mode instructions,
// extra information and output format. Any language other than "tr" uses the English texts, though
// some labels are fixed and the same for both.
std::string get_dashboard_insight_prompt(const DashboardInsightArgs& args) {
  const bool turkish = args.lang == "tr";
  const Texts& t = turkish ? kTurkish : kEnglish;
  const std::string n = text_of(args.max_length);
  std::string charts;
  std::size_t i = 0;
  // Anything but an array counts as no charts, so the prompt is still built and reports a total of
  // 0.
  const Json contexts = args.chart_contexts.is_array() ? args.chart_contexts : Json::array();
  for (const Json& c : contexts) {
    ++i;
    // One bad entry stops the whole prompt; charts before it are discarded with the exception.
    if (!c.is_object()) throw std::invalid_argument("a chart context is not a mapping");
    const Json* title = member(c, "title");
    const Json* type = member(c, "type");
    const Json* description = member(c, "description");
    charts += "\n**Chart " + std::to_string(i) + ": " + (title ? text_of(*title) : t.unknown) + "**";
    charts += "\n- Tip: " + (type ? text_of(*type) : t.unknown);
    charts += "\n- Açıklama: " + (description ? text_of(*description) : "") + "\n";
    // The sample note takes precedence, and the plain row count is written only when the note is
    // absent or empty, as in a context made from an empty frame.
    const Json* note = member(c, "sample_size");
    if (note && py::truthy(*note)) {
      charts += "- Veri Bilgisi: " + text_of(*note) + "\n";
    } else {
      const Json* rows = member(c, "row_count");
      charts += "- Veri Sayısı: " + (rows ? text_of(*rows) : "0") + "\n";
    }
    const Json* stats = member(c, "statistics");
    if (args.include_stats && stats && stats->is_object() && !stats->empty()) {
      // The summary is cut to 200 characters, so the JSON may stop mid-value, and the dots are
      // appended even when nothing was cut.
      const Json* summary = member(*stats, "numeric_summary");
      if (summary && py::truthy(*summary))
        charts += "- Sayısal Özet: " + py::slice(compact_json(*summary), 0, 200) + "...\n";
    }
    const Json* sample = member(c, "sample_data");
    if (sample && sample->is_array() && !sample->empty()) {
      // Only the first two records go into the prompt, as an array of their own.
      Json first = Json::array();
      for (std::size_t k = 0; k < sample->size() && k < 2; ++k) first.push_back((*sample)[k]);
      charts += "- Örnek Veri: " + compact_json(first) + "\n\n";
    }
  }
  // Read once through the replaceable clock, so an installed clock fixes the reporting date; the
  // fifth of March 2024 at 14:07 prints as 05.03.2024 14:07.
  const py::DateTime now = prompt_now();
  std::string prompt = "\n## ROLE: STRATEGIC DATA ANALYST\n\n";
  prompt += std::string(t.role_desc) + "\n\n";
  prompt += std::string(t.lang_rule) + "\n\n";
  prompt += mode_text(args.insight_type, turkish, n);
  prompt += "\n\n## " + std::string(t.data_header);
  prompt += "\n\nThere are a total of " + std::to_string(contexts.size()) + " charts in the dashboard:\n\n";
  prompt += charts;
  prompt += "\n\n## " + std::string(t.extra_info_header);
  prompt += "\n\n- " + std::string(t.report_date_label) + ": " + py::strftime(now, "%d.%m.%Y %H:%M");
  prompt += "\n- Maximum Length: " + n + " characters";
  prompt += "\n- Insight Type: " + args.insight_type;
  prompt += "\n\n## " + std::string(t.warning_header) + "\n\n" + t.warning_text;
  prompt += "\n\n## " + std::string(t.output_format_header) + "\n\n" + t.output_format_text + "\n";
  return prompt;
}

}  // namespace vx::ai::prompts
