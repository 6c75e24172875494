// Telling one statement from two, dialect by dialect: literals, quoted names and comments hide
// their semicolons; trailing semicolons, blanks and comments are no second statement.
#include "platform/sql/statement_text.h"

#include <gtest/gtest.h>

namespace vx::sql {
namespace {

struct Case {
  const char* sql;
  Dialect dialect;
  bool second;
};

TEST(StatementText, SecondStatementsAreFoundOutsideLiteralsAndComments) {
  const Case cases[] = {
      {"select 1", Dialect::postgresql, false},
      {"select 1;", Dialect::postgresql, false},
      {"select 1 ;; \n -- done\n /* really */ ;", Dialect::postgresql, false},
      {"select 1; drop table x", Dialect::postgresql, true},
      {"select 1;drop table x", Dialect::tsql, true},
      {"select ';drop table x' as a", Dialect::postgresql, false},
      {"select 'it''s; fine'", Dialect::postgresql, false},
      {"select \"a;b\" from t", Dialect::postgresql, false},
      {"select $$;drop$$, $tag$ ; $$ ; $tag$", Dialect::postgresql, false},
      {"select $1; drop table x", Dialect::postgresql, true},
      {"select E'\\'; drop table x'", Dialect::postgresql, false},
      {"select '\\'; drop table x'", Dialect::postgresql, true},   // standard strings: backslash is a character
      {"select '\\'; drop table x'", Dialect::mysql, false},       // MySQL: the backslash escapes the quote
      {"select 1 /* a /* nested ; */ still */", Dialect::postgresql, false},
      {"select 1 /* a /* not nested */ ; drop table x", Dialect::mysql, true},
      {"select 1 # comment ; drop\n", Dialect::mysql, false},
      {"select 1 -- comment ; drop\n", Dialect::mysql, false},
      {"select 1 --x; drop table x", Dialect::mysql, true},        // "--" without a blank is no comment there
      {"select `a;b` from t", Dialect::mysql, false},
      {"select [a;b] from t; ", Dialect::tsql, false},
      {"select [a]];b] from t", Dialect::tsql, false},
      {"select N'x;y'; exec sp_who", Dialect::tsql, true},
      {"select 1; -- trailing comment", Dialect::tsql, false},
      {"select 1; /* c */ select 2", Dialect::sqlite, true},
      {"select 'unterminated; drop", Dialect::sqlite, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(holds_second_statement(c.sql, c.dialect), c.second) << c.sql << " (dialect " << static_cast<int>(c.dialect) << ")";
}

}  // namespace
}  // namespace vx::sql
