// The SQL texts of filters, dates and dimensions, built over fixed column metadata: every
// predicate's text with the values it binds.
#include <gtest/gtest.h>

#include <stdexcept>

#include "data/store/query_building.h"
#include "json_shorthand.h"
#include "platform/py/numbers.h"

namespace vx::store {
namespace {

using json::Json;

// The timestamp coercion written out as the store documents it; checked once against the
// builder below, then used to spell the expected predicates.
std::string TS(const std::string& c) {
  const std::string t = "CAST(" + c + " AS VARCHAR)";
  std::string s = "COALESCE(TRY_CAST(" + c + " AS TIMESTAMP)";
  for (const char* f : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d", "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M", "%m/%d/%Y",
                        "%d/%m/%Y %H:%M:%S", "%d/%m/%Y %H:%M", "%d/%m/%Y", "%d.%m.%Y %H:%M:%S", "%d.%m.%Y %H:%M",
                        "%d.%m.%Y"})
    s += ", TRY_STRPTIME(" + t + ", '" + f + "')";
  return s + ")";
}
std::string LC(const std::string& c) { return "LOWER(TRIM(CAST(" + c + " AS VARCHAR)))"; }

using testing::L;
using testing::O;

const std::string R = "\"Region\"", A = "\"Amount\"", D = "\"OrderDate\"", N = "\"note\"";

ColumnMetadata plain_meta() {
  ColumnMetadata m;
  m.valid_cols = {"region", "amount", "orderdate", "note", "we\"ird"};
  m.col_map = {{"region", "Region"}, {"amount", "Amount"}, {"orderdate", "OrderDate"}, {"note", "note"},
               {"we\"ird", "We\"ird"}};
  m.col_types = {{"region", "VARCHAR"}, {"amount", "DOUBLE"}, {"orderdate", "TIMESTAMP"}, {"note", "VARCHAR"},
                 {"we\"ird", "VARCHAR"}};
  return m;
}

ColumnMetadata std_meta() {
  ColumnMetadata m = plain_meta();
  for (const char* s : {"std_year", "std_quarter", "std_month", "std_day", "std_date"}) m.valid_cols.push_back(s);
  m.col_map.insert({{"std_year", "std_year"}, {"std_quarter", "std_quarter"}, {"std_month", "STD_MONTH"},
                    {"std_day", "std_day"}, {"std_date", "std_date"}});
  return m;
}

// Bound values as comparable text: 'text', numbers by their repr.
std::vector<std::string> shown(const std::vector<sql::Value>& params) {
  std::vector<std::string> out;
  for (const auto& p : params) {
    if (auto s = std::get_if<std::string>(&p)) out.push_back("'" + *s + "'");
    else if (auto d = std::get_if<double>(&p)) out.push_back(py::float_str(*d));
    else out.push_back("<other>");
  }
  return out;
}

struct WhereCase {
  const char* name;
  Json filters;
  Json drill;
  std::string where;
  std::vector<std::string> params;
  bool with_std = false;
  bool no_types = false;
};

TEST(FilterWhereClause, PredicateTextsAndBoundValues) {
  const std::string today = "CAST(" + TS(D) + " AS DATE) = CURRENT_DATE";
  const std::string yesterday_r = "CAST(" + TS(R) + " AS DATE) = CURRENT_DATE - INTERVAL 1 DAY";
  const std::string year_or_text_d =
      "(" + LC(D) + " = ? OR TRY_CAST(EXTRACT(YEAR FROM TRY_CAST(" + D + " AS TIMESTAMP)) AS VARCHAR) = ?)";
  const WhereCase cases[] = {
      {"nothing", nullptr, nullptr, "", {}},
      {"all entries skipped",
       O({{"region", 0}, {"amount", false}, {"note", nullptr}, {"orderdate", ""}, {"REGION", Json::array()},
          {"Note", Json::object()}, {"missing", "x"}}),
       Json::array(),
       "",
       {}},
      {"key in any case", O({{"REGION", "North"}}), nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))", {"'North'"}},
      {"quote bound unchanged", O({{"region", "O'Brien"}}), nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))",
       {"'O'Brien'"}},
      {"quoted column", O({{"WE\"IRD", "x"}}), nullptr, " WHERE " + LC("\"We\"\"ird\"") + " = LOWER(TRIM(?))",
       {"'x'"}},
      {"text zero is given", O({{"region", "0"}}), nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))", {"'0'"}},
      {"alternatives", O({{"region", L("North", "South")}}), nullptr,
       " WHERE (" + LC(R) + " = LOWER(TRIM(?)) OR " + LC(R) + " = LOWER(TRIM(?)))", {"'North'", "'South'"}},
      {"one usable item, no parentheses", O({{"region", L(O({{"operator", ">"}, {"value", "abc"}}), "North")}}),
       nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))", {"'North'"}},
      {"empty and null items", O({{"note", L("", nullptr)}}), nullptr,
       " WHERE (" + LC(N) + " = LOWER(TRIM(?)) OR " + LC(N) + " = LOWER(TRIM(?)))", {"''", "'None'"}},
      {"number compare", O({{"amount", O({{"operator", ">"}, {"value", 5}})}}), nullptr,
       " WHERE TRY_CAST(" + A + " AS DOUBLE) > ?", {"5.0"}},
      {"number compare from text", O({{"amount", O({{"operator", " <= "}, {"value", " 1e3 "}})}}), nullptr,
       " WHERE TRY_CAST(" + A + " AS DOUBLE) <= ?", {"1000.0"}},
      {"comparison without a number or date", O({{"amount", O({{"operator", ">"}, {"value", "abc"}})}}), nullptr, "",
       {}},
      {"nan and inf are no numbers",
       O({{"amount", L(O({{"operator", ">"}, {"value", "nan"}}), O({{"operator", "<"}, {"value", "inf"}}))}}),
       nullptr,
       "",
       {}},
      {"date compare", O({{"orderdate", O({{"operator", ">="}, {"value", "2024-03-01T10:00"}})}}), nullptr,
       " WHERE " + TS(D) + " >= TRY_CAST(? AS TIMESTAMP)", {"'2024-03-01T10:00'"}},
      {"null or blank condition value",
       O({{"region", L(O({{"operator", "="}, {"value", nullptr}}), O({{"value", "  "}}), O({{"operator", "="}}))}}),
       nullptr,
       "",
       {}},
      {"relative with =", O({{"orderdate", O({{"operator", "="}, {"value", " Bugün "}})}}), nullptr,
       " WHERE " + today, {}},
      {"relative with date", O({{"orderdate", O({{"operator", "date"}, {"value", "TODAY"}})}}), nullptr,
       " WHERE " + today, {}},
      {"!= today is text", O({{"region", O({{"operator", "!="}, {"value", "today"}})}}), nullptr,
       " WHERE " + LC(R) + " != LOWER(TRIM(?))", {"'today'"}},
      {"unknown operator is text equals", O({{"region", O({{"operator", "LIKE"}, {"value", " x% "}})}}), nullptr,
       " WHERE " + LC(R) + " = LOWER(TRIM(?))", {"'x%'"}},
      {"missing operator is =", O({{"region", O({{"value", "yarın"}})}}), nullptr,
       " WHERE CAST(" + TS(R) + " AS DATE) = CURRENT_DATE + INTERVAL 1 DAY", {}},
      {"plain relative word", O({{"region", "dün"}}), nullptr, " WHERE " + yesterday_r, {}},
      {"plain year on a timestamp", O({{"orderdate", 2024}}), nullptr, " WHERE " + year_or_text_d,
       {"'2024'", "'2024'"}},
      {"plain year on text", O({{"region", "2024"}}), nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))", {"'2024'"}},
      {"plain year without types", O({{"region", "2024"}}), nullptr,
       " WHERE (" + LC(R) + " = ? OR TRY_CAST(EXTRACT(YEAR FROM TRY_CAST(" + R + " AS TIMESTAMP)) AS VARCHAR) = ?)",
       {"'2024'", "'2024'"}, false, true},
      {"years out of range", O({{"orderdate", L("2100", "1899")}}), nullptr,
       " WHERE (" + LC(D) + " = LOWER(TRIM(?)) OR " + LC(D) + " = LOWER(TRIM(?)))", {"'2100'", "'1899'"}},
      {"float year is text", O({{"orderdate", 2024.0}}), nullptr, " WHERE " + LC(D) + " = LOWER(TRIM(?))",
       {"'2024.0'"}},
      {"grain year, standardised", O({{"orderdate", "OP:year|2024"}}), nullptr,
       " WHERE CAST(\"std_year\" AS VARCHAR) = ?", {"'2024'"}, true},
      {"grain year", O({{"orderdate", "OP:year|2024"}}), nullptr,
       " WHERE CAST(EXTRACT(YEAR FROM " + TS(D) + ") AS VARCHAR) = ?", {"'2024'"}},
      {"grain quarter drops Q", O({{"orderdate", "OP:quarter|Q2"}}), nullptr,
       " WHERE CAST(EXTRACT(QUARTER FROM " + TS(D) + ") AS VARCHAR) = ?", {"'2'"}},
      {"grain month", O({{"orderdate", "OP:month|03"}}), nullptr,
       " WHERE LPAD(CAST(EXTRACT(MONTH FROM " + TS(D) + ") AS VARCHAR), 2, '0') = ?", {"'03'"}},
      {"grain month, standardised upper-case column", O({{"orderdate", "OP:month|03"}}), nullptr,
       " WHERE CASE WHEN regexp_matches(CAST(\"STD_MONTH\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN LPAD(SUBSTRING(CAST(\"STD_MONTH\" AS VARCHAR), 6), 2, '0') ELSE LPAD(CAST(\"STD_MONTH\" AS VARCHAR), 2, '0') END = ?", {"'03'"}, true},
      {"grain year-quarter", O({{"orderdate", "OP:year-quarter|2024Q1"}}), nullptr,
       " WHERE CONCAT(CAST(EXTRACT(YEAR FROM " + TS(D) + ") AS VARCHAR), 'Q', CAST(EXTRACT(QUARTER FROM " + TS(D) +
           ") AS VARCHAR)) = ?",
       {"'2024Q1'"}},
      {"grain year-month", O({{"orderdate", "OP:year-month|2024-03"}}), nullptr,
       " WHERE strftime(" + TS(D) + ", '%Y-%m') = ?", {"'2024-03'"}},
      {"grain year-month, standardised", O({{"orderdate", "OP:year-month|2024-03"}}), nullptr,
       " WHERE CASE WHEN regexp_matches(CAST(\"STD_MONTH\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN CAST(\"STD_MONTH\" AS VARCHAR) ELSE CONCAT(CAST(\"std_year\" AS VARCHAR), '-', LPAD(CAST(\"STD_MONTH\" AS VARCHAR), 2, '0')) END = ?",
       {"'2024-03'"}, true},
      {"grain date", O({{"orderdate", "OP:date|2024-03-05"}}), nullptr,
       " WHERE strftime(" + TS(D) + ", '%Y-%m-%d') = ?", {"'2024-03-05'"}},
      {"grain first two letters keeps bars", O({{"region", "OP:first_2|ab|c"}}), nullptr,
       " WHERE UPPER(SUBSTRING(CAST(" + R + " AS VARCHAR), 1, 2)) = UPPER(?)", {"'ab|c'"}},
      {"grain first letter", O({{"region", "OP:first_letter|n"}}), nullptr,
       " WHERE UPPER(SUBSTRING(CAST(" + R + " AS VARCHAR), 1, 1)) = UPPER(?)", {"'n'"}},
      {"grain without bar is text", O({{"region", "OP:year"}}), nullptr, " WHERE " + LC(R) + " = LOWER(TRIM(?))",
       {"'OP:year'"}},
      {"unknown grain is untrimmed text", O({{"region", "OP:Year| x"}}), nullptr, " WHERE " + LC(R) + " = LOWER(?)",
       {"' x'"}},
      {"grain standardised after normalising", O({{"region", "OP: Year |2024"}}), nullptr,
       " WHERE CAST(\"std_year\" AS VARCHAR) = ?", {"'2024'"}, true},
      {"drill day of month", nullptr, L(O({{"col", "orderdate"}, {"op", "date"}, {"val", 5}})),
       " WHERE LPAD(CAST(EXTRACT(DAY FROM " + TS(D) + ") AS VARCHAR), 2, '0') = ?", {"'5'"}},
      {"drill date", nullptr, L(O({{"col", "OrderDate"}, {"op", "date"}, {"val", " 2024-03-05 "}})),
       " WHERE strftime(" + TS(D) + ", '%Y-%m-%d') = ?", {"'2024-03-05'"}},
      {"drill date today", nullptr, L(O({{"col", "orderdate"}, {"op", "date"}, {"val", "today"}})),
       " WHERE " + today, {}},
      {"drill = yesterday", nullptr, L(O({{"col", "region"}, {"op", "="}, {"val", "yesterday"}})),
       " WHERE " + yesterday_r, {}},
      {"drill without op, yesterday is text", nullptr, L(O({{"col", "region"}, {"val", "yesterday"}})),
       " WHERE " + LC(R) + " = LOWER(?)", {"'yesterday'"}},
      {"drill year, standardised", nullptr, L(O({{"col", "orderdate"}, {"op", "year"}, {"val", "2024"}})),
       " WHERE CAST(\"std_year\" AS VARCHAR) = ?", {"'2024'"}, true},
      {"drill quarter", nullptr, L(O({{"col", "orderdate"}, {"op", "quarter"}, {"val", "q3"}})),
       " WHERE CAST(EXTRACT(QUARTER FROM " + TS(D) + ") AS VARCHAR) = ?", {"'3'"}},
      {"drill first letter", nullptr, L(O({{"col", "region"}, {"op", "first_letter"}, {"val", "N"}})),
       " WHERE UPPER(SUBSTRING(CAST(" + R + " AS VARCHAR), 1, 1)) = UPPER(?)", {"'N'"}},
      {"drill in", nullptr, L(O({{"col", "region"}, {"op", "in"}, {"values", L("A", " b ", "")}})),
       " WHERE " + LC(R) + " IN (LOWER(?), LOWER(?))", {"'A'", "'b'"}},
      {"drill not in", nullptr, L(O({{"col", "region"}, {"op", "not_in"}, {"values", L("İstanbul")}, {"val", ""}})),
       " WHERE " + LC(R) + " NOT IN (LOWER(?))", {"'İstanbul'"}},
      {"drill in without usable items", nullptr, L(O({{"col", "region"}, {"op", "in"}, {"values", L(" ", "")}})), "",
       {}},
      {"drill in without items is text", nullptr,
       L(O({{"col", "region"}, {"op", "in"}, {"values", Json::array()}, {"val", "x"}})),
       " WHERE " + LC(R) + " = LOWER(?)", {"'x'"}},
      {"drill !=", nullptr, L(O({{"col", "region"}, {"op", "!="}, {"val", "North"}})),
       " WHERE " + LC(R) + " != LOWER(?)", {"'North'"}},
      {"drill number compare", nullptr, L(O({{"col", "amount"}, {"op", ">"}, {"val", "10"}})),
       " WHERE TRY_CAST(" + A + " AS DOUBLE) > ?", {"10.0"}},
      {"drill date compare", nullptr, L(O({{"col", "orderdate"}, {"op", "<"}, {"val", "2024-01-01"}})),
       " WHERE " + TS(D) + " < TRY_CAST(? AS TIMESTAMP)", {"'2024-01-01'"}},
      {"drill compare without number", nullptr, L(O({{"col", "amount"}, {"op", ">"}, {"val", "many"}})), "", {}},
      {"drill operation compared exactly", nullptr, L(O({{"col", "region"}, {"op", "Year"}, {"val", "2024"}})),
       " WHERE " + LC(R) + " = LOWER(?)", {"'2024'"}},
      {"drill missing value", nullptr, L(O({{"col", "region"}})), " WHERE " + LC(R) + " = LOWER(?)", {"'None'"}},
      {"drill on a missing column", nullptr, L(O({{"col", "city"}, {"val", "x"}}), O({{"val", "x"}})), "", {}},
      {"dashboard then drill, same column", O({{"region", "North"}}),
       L(O({{"col", "region"}, {"op", "!="}, {"val", "South"}})),
       " WHERE " + LC(R) + " = LOWER(TRIM(?)) AND " + LC(R) + " != LOWER(?)", {"'North'", "'South'"}},
  };
  const ColumnMetadata plain = plain_meta(), with_std = std_meta();
  for (const auto& c : cases) {
    const ColumnMetadata& m = c.with_std ? with_std : plain;
    const SqlStatement st = _build_filter_where_clause(m.valid_cols, m.col_map, c.filters, c.drill,
                                                       c.no_types ? nullptr : &m.col_types);
    EXPECT_EQ(st.sql, c.where) << c.name;
    EXPECT_EQ(shown(st.params), c.params) << c.name;
  }
}

TEST(FilterWhereClause, MalformedFiltersFail) {
  const ColumnMetadata m = plain_meta();
  for (const Json& filters : {L("region"), Json("region")})
    EXPECT_THROW(_build_filter_where_clause(m, filters, nullptr), std::invalid_argument) << filters.dump();
  for (const Json& drill : {L("region"), L(Json::array()), O({{"col", "region"}})})
    EXPECT_THROW(_build_filter_where_clause(m, nullptr, drill), std::invalid_argument) << drill.dump();
}

TEST(TimestampSql, CoercionTextAndRelativeWords) {
  EXPECT_EQ(_coerce_timestamp_sql("\"d\""),
            "COALESCE(TRY_CAST(\"d\" AS TIMESTAMP), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%Y-%m-%d %H:%M:%S'), "
            "TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%Y-%m-%d'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%m/%d/%Y "
            "%H:%M:%S'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%m/%d/%Y %H:%M'), TRY_STRPTIME(CAST(\"d\" AS "
            "VARCHAR), '%m/%d/%Y'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%d/%m/%Y %H:%M:%S'), "
            "TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%d/%m/%Y %H:%M'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), "
            "'%d/%m/%Y'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%d.%m.%Y %H:%M:%S'), TRY_STRPTIME(CAST(\"d\" AS "
            "VARCHAR), '%d.%m.%Y %H:%M'), TRY_STRPTIME(CAST(\"d\" AS VARCHAR), '%d.%m.%Y'))");
  EXPECT_EQ(TS("\"d\""), _coerce_timestamp_sql("\"d\""));

  const std::string base = "CAST(" + TS("\"d\"") + " AS DATE) = CURRENT_DATE";
  struct Case {
    Json value;
    std::optional<std::string> clause;
  } cases[] = {
      {" today ", base},           {"TODAY", base},          {"Bugün", base},
      {"bugun", base},             {"BUGUN", base},          {"BUGÜN", base},
      {"Yesterday", base + " - INTERVAL 1 DAY"},             {"dün", base + " - INTERVAL 1 DAY"},
      {"DUN", base + " - INTERVAL 1 DAY"},                   {"YARIN", base + " + INTERVAL 1 DAY"},
      {"yarın", base + " + INTERVAL 1 DAY"},                 {"tomorrow", base + " + INTERVAL 1 DAY"},
      {"today!", std::nullopt},    {"this week", std::nullopt}, {nullptr, std::nullopt},
      {"", std::nullopt},          {0, std::nullopt},        {false, std::nullopt},
      {5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_relative_date_clause("\"d\"", c.value), c.clause) << c.value.dump();
}

TEST(DimensionSql, StandardisedColumnsFirstThenTheColumn) {
  const ColumnMetadata plain = plain_meta(), with_std = std_meta();
  ColumnMetadata year_only = plain_meta();
  year_only.valid_cols.push_back("std_year");
  year_only.col_map["std_year"] = "STD_Year";
  ColumnMetadata unnamed = plain_meta();
  unnamed.valid_cols.push_back("std_year");  // present without a stored name: absent
  unnamed.col_map["std_year"] = "";

  const std::string ts = TS(D);
  struct Case {
    const ColumnMetadata* meta;
    Json op;
    std::string expr;
  } cases[] = {
      {&plain, "year", "CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR)"},
      {&plain, "quarter", "CONCAT('Q', CAST(EXTRACT(QUARTER FROM " + ts + ") AS VARCHAR))"},
      {&plain, "month", "LPAD(CAST(EXTRACT(MONTH FROM " + ts + ") AS VARCHAR), 2, '0')"},
      {&plain, "year-quarter",
       "CONCAT(CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR), 'Q', CAST(EXTRACT(QUARTER FROM " + ts +
           ") AS VARCHAR))"},
      {&plain, " Year-Month ", "strftime(" + ts + ", '%Y-%m')"},
      {&plain, "date", "strftime(" + ts + ", '%Y-%m-%d')"},
      {&plain, "day", "CAST(" + D + " AS VARCHAR)"},
      {&plain, "first_letter", "UPPER(SUBSTRING(CAST(" + D + " AS VARCHAR), 1, 1))"},
      {&plain, "first_2", "UPPER(SUBSTRING(CAST(" + D + " AS VARCHAR), 1, 2))"},
      {&plain, nullptr, "CAST(" + D + " AS VARCHAR)"},
      {&plain, "", "CAST(" + D + " AS VARCHAR)"},
      {&plain, "week", "CAST(" + D + " AS VARCHAR)"},
      {&with_std, "YEAR", "CAST(\"std_year\" AS VARCHAR)"},
      {&with_std, "quarter", "CASE WHEN regexp_matches(CAST(\"std_quarter\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN CONCAT('Q', RIGHT(CAST(\"std_quarter\" AS VARCHAR), 1)) ELSE CAST(\"std_quarter\" AS VARCHAR) END"},
      {&with_std, "month", "CASE WHEN regexp_matches(CAST(\"STD_MONTH\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN LPAD(SUBSTRING(CAST(\"STD_MONTH\" AS VARCHAR), 6), 2, '0') ELSE LPAD(CAST(\"STD_MONTH\" AS VARCHAR), 2, '0') END"},
      {&with_std, "year-quarter", "CASE WHEN regexp_matches(CAST(\"std_quarter\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN CAST(\"std_quarter\" AS VARCHAR) ELSE CONCAT(CAST(\"std_year\" AS VARCHAR), CAST(\"std_quarter\" AS VARCHAR)) END"},
      {&with_std, "year-month", "CASE WHEN regexp_matches(CAST(\"STD_MONTH\" AS VARCHAR), '^[0-9]{4}[^0-9]') THEN CAST(\"STD_MONTH\" AS VARCHAR) ELSE CONCAT(CAST(\"std_year\" AS VARCHAR), '-', LPAD(CAST(\"STD_MONTH\" AS VARCHAR), 2, '0')) END"},
      {&with_std, "date", "CAST(\"std_date\" AS VARCHAR)"},
      {&with_std, "day", "LPAD(CAST(\"std_day\" AS VARCHAR), 2, '0')"},
      {&with_std, "first_letter", "UPPER(SUBSTRING(CAST(" + D + " AS VARCHAR), 1, 1))"},
      {&year_only, "year", "CAST(\"STD_Year\" AS VARCHAR)"},
      {&year_only, "year-month", "strftime(" + ts + ", '%Y-%m')"},
      {&unnamed, "year", "CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_dimension_sql_expression(D, c.op, c.meta->valid_cols, &c.meta->col_map), c.expr) << c.op.dump();

  EXPECT_EQ(_standardized_dimension_expr("year-month", year_only.valid_cols, year_only.col_map), std::nullopt);
  EXPECT_EQ(_standardized_dimension_expr("year-quarter", year_only.valid_cols, year_only.col_map), std::nullopt);
  EXPECT_EQ(_dimension_sql_expression(D, "year"), "CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR)");
}

}  // namespace
}  // namespace vx::store
