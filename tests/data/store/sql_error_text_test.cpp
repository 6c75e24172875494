// The engine's failures in the reader's words: each statement below fails in a real DuckDB, and
// its message becomes one of ours, in Turkish and in English, naming what it is about; texts that
// are no engine failure pass on as they are.
#include "data/store/sql_error_text.h"

#include "app/foundation/languages.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

namespace vx::store {
namespace {

vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

std::string engine_failure(sql::duckdb::Connection& c, const std::string& statement) {
  try {
    c.query(statement);
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "no failure: " << statement;
  return {};
}

TEST(SqlErrorText, EngineFailuresNameTheirColumnFunctionOrValue) {
  sql::duckdb::Database db = sql::duckdb::Database::in_memory();
  sql::duckdb::Connection c(db);
  c.query("CREATE TABLE satis AS SELECT 'İzmir' AS \"Şehir\", 10.5 AS tutar, 'x' AS kod");
  const struct {
    std::string statement, tr, en;
  } cases[] = {
      {"SELECT SUM(\"Şehir\") AS toplam FROM satis", "\"sum\" işlevi \"Şehir\" sütununa uygulanamıyor: bu sütun sayı değil, metin tutuyor.",
       "The function \"sum\" cannot be applied to the column \"Şehir\": it holds text, not numbers."},
      {"select avg( kod ) from satis", "\"avg\" işlevi \"kod\" sütununa uygulanamıyor: bu sütun sayı değil, metin tutuyor.",
       "The function \"avg\" cannot be applied to the column \"kod\": it holds text, not numbers."},
      {"SELECT miktar FROM satis", "\"miktar\" adında bir sütun yok.", "There is no column named \"miktar\"."},
      {"SELECT * FROM satislar", "\"satislar\" adında bir tablo yok.", "There is no table named \"satislar\"."},
      {"SELECT yok_boyle(tutar) FROM satis", "\"yok_boyle\" adında bir işlev yok.", "There is no function named \"yok_boyle\"."},
      {"SELECT CAST(kod AS INTEGER) FROM satis", "\"x\" değeri INT32 türüne dönüştürülemedi.",
       "The value \"x\" could not be converted to INT32."},
      {"SELECT \"Şehir\", SUM(tutar) FROM satis", "\"Şehir\" sütunu GROUP BY içinde yer almalı ya da bir toplama işlevine verilmeli.",
       "The column \"Şehir\" must be in GROUP BY or passed to an aggregate function."},
      {"SELECT FROM WHERE", "SQL sözdizimi hatası, şunun yakınında: WHERE", "SQL syntax error near: WHERE"},
  };
  for (const auto& k : cases) {
    const std::string raw = engine_failure(c, k.statement);
    EXPECT_EQ(readable_sql_error(raw, k.statement, foundation::get_translator(std::string("tr"))), k.tr) << raw;
    EXPECT_EQ(readable_sql_error(raw, k.statement, foundation::get_translator(std::string("en"))), k.en) << raw;
  }
  // Any other failure of the engine: a sentence of ours, never its text.
  EXPECT_EQ(readable_sql_error("Invalid Input Error: something else", "", foundation::get_translator(std::string("en"))),
            "The query could not be run.");
  // Messages already written for people pass on.
  for (const char* own : {"Sorgu zaman aşımına uğradı", "Dimension column 'nope' not found", ""})
    EXPECT_FALSE(readable_sql_error(own, "", foundation::get_translator(std::string("tr")))) << own;
}

}  // namespace
}  // namespace vx::store
