#include "data/etl/table_summary.h"

#include "data/store/store.h"
#include "platform/frame/convert.h"
#include "platform/sql/quote.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace vx::etl {
namespace {

using frame::Type;

bool numeric(Type t) { return t == Type::int64 || t == Type::float64; }
bool categorical(Type t) { return t == Type::string || t == Type::object; }

struct TableColumns {
  std::vector<std::string> names;  // as the table spells them
  std::vector<std::string> types;  // the store's type names
};

TableColumns columns_of(const std::string& table) {
  const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(table);
  if (!schema) throw std::runtime_error("Tablo okunamadı: " + table);
  return {schema->columns, schema->types};
}

bool floating(const std::string& type) { return type == "DOUBLE" || type == "FLOAT" || type == "REAL"; }

// The cell is present as a frame sees it: not NULL, and not NaN in a floating column.
std::string present(const std::string& column, const std::string& type) {
  return floating(type) ? "(" + column + " IS NOT NULL AND NOT isnan(" + column + "))" : "(" + column + " IS NOT NULL)";
}

std::string literal(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return std::string("CAST(") + buffer + " AS DOUBLE)";
}

// A text as an SQL string literal.
std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

double number_at(const sql::duckdb::ColumnBuffer& b) {
  if (b.is_null(0)) return NAN;
  switch (b.storage) {
    case sql::duckdb::Storage::Double: return b.doubles[0];
    case sql::duckdb::Storage::Int64: return static_cast<double>(b.ints[0]);
    case sql::duckdb::Storage::UInt64: return static_cast<double>(b.uints[0]);
    default: return NAN;
  }
}

std::vector<double> one_row_of_numbers(const std::string& sql) {
  store::ConnectionPtr conn = store::get_connection();
  sql::duckdb::Result result = conn->query(sql);
  const auto buffers = result.fetch_all();
  std::vector<double> out;
  for (const auto& b : buffers) out.push_back(b.size() ? number_at(b) : NAN);
  return out;
}

// Python's str.strip() white space, for DuckDB's trim and for the phone pattern's blanks.
constexpr const char* kStripChars =
    " \t\n\x0b\x0c\r\x1c\x1d\x1e\x1f\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x81\xe2\x80\x82\xe2\x80\x83"
    "\xe2\x80\x84\xe2\x80\x85\xe2\x80\x86\xe2\x80\x87\xe2\x80\x88\xe2\x80\x89\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
    "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
constexpr const char* kBlankClass =
    R"(\s\x{0b}\x{1c}-\x{1f}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";

// The e-mail and phone patterns of the masking (ai_privacy.h) in the store's regular expressions,
// which know no look-behind: the character before a phone number is kept by a group instead.
std::string masked_text(const std::string& text) {
  const std::string word = R"(\p{L}\p{N}_)";
  const std::string email = "[" + word + R"(\.-]+@[)" + word + R"(\.-]+\.[)" + word + "]+";
  const std::string phone = R"((^|[^\p{Nd}])(\+?\p{Nd}[\p{Nd}\-)" + std::string(kBlankClass) + R"(\(\)]{7,}\p{Nd}))";
  return "regexp_replace(regexp_replace(" + text + ", " + quote_literal(email) + ", '[email_masked]', 'g'), " +
         quote_literal(phone) + ", '\\1[phone_masked]', 'g')";
}

// The column's text form as the masking reads it (object booleans as True and False).
std::string text_form(const std::string& column, const std::string& type) {
  if (type == "BOOLEAN") return "CASE WHEN " + column + " THEN 'True' ELSE 'False' END";
  return type == "VARCHAR" ? column : "CAST(" + column + " AS VARCHAR)";
}

// How many values `keys` (an SQL select list) tells apart over `where`, and, when the summary
// lists them (200 at most), the five most frequent with their counts, ties in order of first
// appearance: `shown` is the value shown of a group (k: its first key, b: the second; n: its
// count, f: its first row). Counting first keeps a column of millions of values to one pass
// that holds only the values.
void value_facts(const std::string& keys, const std::string& where, const std::string& shown, ColumnFacts& facts) {
  facts.unique = static_cast<std::int64_t>(one_row_of_numbers("SELECT count(*) FROM (SELECT " + keys + where + " GROUP BY ALL)")[0]);
  if (facts.unique > 200 || facts.unique == 0) return;
  const std::string sql = "WITH g AS (SELECT " + keys + ", count(*) AS n, min(rowid) AS f" + where +
                          " GROUP BY ALL) SELECT " + shown + " AS v, n FROM g ORDER BY n DESC, f LIMIT 5";
  store::ConnectionPtr conn = store::get_connection();
  sql::duckdb::Result result = conn->query(sql);
  const frame::Frame top = store::result_to_frame(result);
  for (std::size_t r = 0; r < top.num_rows(); ++r)
    facts.top.emplace_back(top.column_at(0).json_at(r), top.column_at(1).json_at(r).get<std::int64_t>());
}

void categorical_facts(const std::string& from, const std::string& column, const std::string& type, const ColumnMask& mask,
                       ColumnFacts& facts) {
  const std::string where = " FROM " + from + " WHERE " + present(column, type);
  if (mask.kind == ColumnMask::Kind::pseudonym) {
    // Equal trimmed texts share one pseudonym, numbered by first appearance; a text that is blank
    // once trimmed stays as it is.
    const bool text = type == "VARCHAR";
    const std::string stripped = text ? "trim(" + column + ", " + quote_literal(kStripChars) + ")" : "";
    const std::string blank = text ? "(" + stripped + " = '')" : "false";
    const std::string key = text ? "CASE WHEN " + blank + " THEN " + column + " ELSE " + stripped + " END" : column;
    const std::string shown = "CASE WHEN b THEN CAST(k AS VARCHAR) ELSE printf('%s_%04d', " + quote_literal(mask.prefix) +
                              ", row_number() OVER (PARTITION BY b ORDER BY f)) END";
    value_facts(key + " AS k, " + blank + " AS b", where, shown, facts);
    return;
  }
  const std::string value = mask.kind == ColumnMask::Kind::inline_patterns ? masked_text(text_form(column, type)) : column;
  value_facts(value + " AS k", where, "k", facts);
}

}  // namespace

std::vector<std::int64_t> table_missing_counts(const std::string& table) {
  const TableColumns cols = columns_of(table);
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < cols.names.size(); ++i) {
    const std::string c = sql::quote_identifier(cols.names[i]);
    sql += (i ? ", " : "") + std::string("count(*) FILTER (WHERE NOT ") + present(c, cols.types[i]) + ")";
  }
  std::vector<std::int64_t> out;
  for (double v : one_row_of_numbers(sql + " FROM " + sql::quote_identifier(table)))
    out.push_back(std::isnan(v) ? 0 : static_cast<std::int64_t>(v));
  return out;
}

frame::Frame typed_as_whole(const frame::Frame& head, const std::vector<std::int64_t>& missing) {
  frame::Frame out = head;
  for (std::size_t i = 0; i < head.num_columns() && i < missing.size(); ++i) {
    if (missing[i] == 0) continue;
    const Type t = head.column_at(i).type();
    if (t == Type::int64) out.set_column_at(i, frame::astype(head.column_at(i), Type::float64));
    else if (t == Type::boolean) out.set_column_at(i, frame::astype(head.column_at(i), Type::object));
  }
  return out;
}

SummaryFacts table_summary_facts(const std::string& table, const frame::Frame& head, const std::vector<ColumnMask>& plan,
                                 const std::vector<std::int64_t>& missing, std::int64_t rows) {
  // Measured one table at a time in the process: the distinct and most frequent values group a
  // whole table, which for millions of distinct texts holds hundreds of megabytes while it runs.
  static std::mutex measuring;
  const std::lock_guard<std::mutex> one_at_a_time(measuring);
  const TableColumns cols = columns_of(table);
  if (cols.names.size() != head.num_columns()) throw std::runtime_error("Tablo değişti: " + table);
  const std::string from = sql::quote_identifier(table);
  SummaryFacts facts;
  facts.rows = rows;
  facts.columns.resize(head.num_columns());
  for (std::size_t i = 0; i < head.num_columns(); ++i) {
    ColumnFacts& f = facts.columns[i];
    f.missing = i < missing.size() ? missing[i] : 0;
    const std::string c = sql::quote_identifier(cols.names[i]);
    const std::string& type = cols.types[i];
    const ColumnMask mask = i < plan.size() ? plan[i] : ColumnMask{};
    // The masked frame's type decides the section; a pseudonymised number column is text there.
    const Type shown = mask.kind == ColumnMask::Kind::none ? head.column_at(i).type() : Type::string;
    if (numeric(shown)) {
      const std::string x = "CAST(" + c + " AS DOUBLE)";
      const std::string p = " FILTER (WHERE " + present(c, type) + ")";
      const std::vector<double> n = one_row_of_numbers(
          "SELECT count(*)" + p + ", avg(" + x + ")" + p + ", stddev_samp(" + x + ")" + p + ", min(" + x + ")" + p +
          ", quantile_cont(" + x + ", 0.25)" + p + ", quantile_cont(" + x + ", 0.5)" + p + ", quantile_cont(" + x +
          ", 0.75)" + p + ", max(" + x + ")" + p + ", sum(" + x + ")" + p + " FROM " + from);
      for (int s = 0; s < 8; ++s) f.numbers[s] = n[s];
      if (f.numbers[0] == 0) f.numbers[0] = 0;
      if (f.numbers[0] < 2) f.numbers[2] = NAN;
      const double count = f.numbers[0];
      if (count < 3) {
        f.skew = NAN;
      } else {
        const std::string d = "(" + x + " - " + literal(n[8] / count) + ")";
        const std::vector<double> m = one_row_of_numbers("SELECT sum(" + d + " * " + d + ")" + p + ", sum(" + d + " * " + d +
                                                         " * " + d + ")" + p + " FROM " + from);
        double m2 = m[0], m3 = m[1];
        if (std::fabs(m2) < 1e-14) m2 = 0;
        if (std::fabs(m3) < 1e-14) m3 = 0;
        f.skew = m2 == 0 ? 0.0 : (count * std::pow(count - 1, 0.5) / (count - 2)) * (m3 / std::pow(m2, 1.5));
      }
    }
    if (categorical(shown)) categorical_facts(from, c, type, mask, f);
  }
  return facts;
}

}  // namespace vx::etl
