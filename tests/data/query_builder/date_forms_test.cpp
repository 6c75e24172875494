// Dates written as text in uploaded files: the forms read (as the store reads text for grouping
// by time), the proposal of the upload form, and the conversion of columns typed DATE or
// TIMESTAMP with its failure naming column, line and value.
#include "data/query_builder/date_forms.h"
#include "data/query_builder/number_forms.h"
#include "platform/frame/frame.h"
#include "platform/frame/text_form.h"

#include <gtest/gtest.h>

namespace vx::query_builder {
namespace {

using vx::frame::Column;
using vx::frame::Frame;

// Goes through a one-row datetime column so that the expected values can be written as text.
// Midnight prints as the day alone, so "2023-11-28" stands for 2023-11-28 00:00:00.
std::string stamp(std::optional<std::int64_t> ns) {
  if (!ns) return "none";
  const Column c = Column::datetime({*ns});
  return std::string(vx::frame::CellText(c)(0));
}

// Dots mean day first, so "1.2.2024" is 1 February. Slashes try month first and swap when that is
// impossible: 28 is no month, so "28/11/2023" is 28 November. Dashes need the year in front.
// Missing seconds become 00, and surrounding spaces are ignored.
TEST(DateForms, TheStoresFormsAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"2023-11-28", "2023-11-28"},
      {" 2023-11-28 10:30:05 ", "2023-11-28 10:30:05"},
      {"2023-11-28T10:30", "2023-11-28 10:30:00"},
      {"28.11.2023", "2023-11-28"},
      {"1.2.2024", "2024-02-01"},
      {"28.11.2023 10:30", "2023-11-28 10:30:00"},
      {"28.11.2023 10:30:05", "2023-11-28 10:30:05"},
      {"28/11/2023", "2023-11-28"},     // day first when month first is no date
      {"03/04/2024", "2024-03-04"},     // month first wins, as in the store
      {"28/11/2023 23:59", "2023-11-28 23:59:00"},
      {"29.02.2023", "none"},                    // no such day
      {"31.04.2024", "none"},
      {"2023-13-01", "none"},
      {"28-11-2023", "none"},
      {"2023-11-28+03:00", "none"},
      {"28.11", "none"},
      {"Kasım 2023", "none"},
      {"68.044,86", "none"},
      {"1234", "none"},
      {"", "none"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(stamp(parse_date_text(text)), expected) << text;
}

// Blank values have no say, and a column of blanks gets no proposal. One value that is no date
// rules out both types. One time other than midnight makes the column TIMESTAMP, while "00:00:00"
// still counts as a plain day.
TEST(DateForms, ProposalFollowsEveryValueShown) {
  const std::tuple<std::vector<std::string>, const char*> cases[] = {
      {{"28.11.2023", "", "02.01.2024"}, "DATE"},
      {{"28.11.2023 10:30", "02.01.2024"}, "TIMESTAMP"},
      {{"2023-11-28", "2024-01-02 00:00:00"}, "DATE"},
      {{"28.11.2023", "yarın"}, "none"},
      {{"", " "}, "none"},
      {{"68.044,86"}, "none"},
  };
  for (const auto& [values, expected] : cases) {
    const auto proposed = proposed_date_type(Column::strings(values), values.size());
    EXPECT_STREQ(proposed.value_or("none"), expected) << values[0];
  }
  // An integer column gets no proposal, even when its digits could be read as a day.
  EXPECT_FALSE(proposed_date_type(Column::int64({20231128}), 1));
  EXPECT_STREQ(proposed_date_type(Column::strings({"28.11.2023", "bozuk"}), 1).value_or("none"), "DATE")
      << "only the rows shown count";
}

// "Tarih" and "Zaman" hold mixed forms and a blank each; "Not" starts with a good date, so its
// failure has to come from the second row.
TEST(DateForms, ColumnsTypedDateOrTimestampBecomeDateTimes) {
  const Frame df = Frame::from_columns({{"Tarih", Column::strings({"28.11.2023", "", "02/01/2024 10:30"})},
                                        {"Zaman", Column::strings({"28.11.2023 10:30", "2024-01-02T08:00:00", ""})},
                                        {"Not", Column::strings({"28.11.2023", "x", "y"})}});
  const auto line_of = [](std::size_t row) { return row + 2; };
  const Frame typed = apply_column_types(df, {{"Tarih", "DATE"}, {"Zaman", "TIMESTAMP"}}, line_of);
  ASSERT_EQ(typed.column("Tarih").type(), vx::frame::Type::datetime);
  ASSERT_EQ(typed.column("Zaman").type(), vx::frame::Type::datetime);
  // A column absent from the type list stays text, although its first value reads as a date.
  EXPECT_EQ(typed.column("Not").type(), vx::frame::Type::string);
  const vx::frame::CellText tarih(typed.column("Tarih")), zaman(typed.column("Zaman"));
  EXPECT_EQ(std::string(tarih(0)), "2023-11-28");
  // An empty text becomes null instead of failing the conversion.
  EXPECT_TRUE(typed.column("Tarih").is_null(1));
  EXPECT_EQ(std::string(tarih(2)), "2024-02-01") << "a DATE keeps the day only";
  EXPECT_EQ(std::string(zaman(0)), "2023-11-28 10:30:00");
  EXPECT_EQ(std::string(zaman(1)), "2024-01-02 08:00:00");

  // Both types share the same message wording; the type carried by the error tells them apart.
  for (const char* type : {"DATE", "TIMESTAMP"}) {
    try {
      apply_column_types(df, {{"Not", type}}, line_of);
      ADD_FAILURE() << "no error";
    } catch (const ColumnValueError& e) {
      EXPECT_EQ(e.column(), "Not");
      EXPECT_EQ(e.line(), 3u);
      EXPECT_EQ(e.value(), "x");
      EXPECT_EQ(e.type(), type);
      EXPECT_STREQ(e.what(), "Column 'Not', line 3: 'x' is not a date");
    }
  }
}

}  // namespace
}  // namespace vx::query_builder
