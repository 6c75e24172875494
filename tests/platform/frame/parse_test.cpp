// The lenient date-time parser, the layout rule of to_datetime and the text-to-number
// conversion, including the error texts under "raise".
#include "platform/frame/civil_time.h"
#include "platform/frame/convert.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/text_form.h"

#include <gtest/gtest.h>

using namespace vx::frame;

namespace {

// Renders a nanosecond count as text with a T between date and time. As the expected texts show, a
// zero fraction is left out, half a second prints as .500000, and nine digits appear only when the
// value needs them.
std::string iso(std::int64_t ns) {
  std::string s;
  civil::append_timestamp(s, ns, 'T');
  return s;
}

// Turns a parse into one comparable string: the ISO time on success, "-" on refusal. A table row
// can then expect either outcome in the same column. The default order is month first, which the
// slashed rows of the table depend on.
std::string parsed(std::string_view text, DayOrder order = DayOrder::month_first) {
  const auto p = parse_datetime(text, order);
  return p ? iso(p->ns) : "-";
}

TEST(FrameDatetimeParser, AcceptedAndRefusedTexts) {
  // Each pair holds an input and its expected time, already moved to UTC: 10:00 at +03:00 becomes
  // 07:00, and 20240131+03:00 falls back to 21:00 of the day before. Month first gives way when it
  // cannot hold, so 13/02/2024 is 13 February, while 13/13/2024 fits neither order. 3000-01-01 is
  // refused because signed 64-bit nanoseconds since 1970 run out in April 2262.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-01-31", "2024-01-31T00:00:00"},
      {" 2024-01-31T10:05 ", "2024-01-31T10:05:00"},
      {"2024-01-31 10:05:30,5", "2024-01-31T10:05:30.500000"},
      {"2024-01-31 10:05:30.123456789", "2024-01-31T10:05:30.123456789"},
      {"2024-01-31T10:00:00+03:00", "2024-01-31T07:00:00"},
      {"2024-01-31T10:00:00-0130", "2024-01-31T11:30:00"},
      {"2024-01-31 10:00 UTC", "2024-01-31T10:00:00"},
      {"2024-03", "2024-03-01T00:00:00"},
      {"2024", "2024-01-01T00:00:00"},
      {"20240131", "2024-01-31T00:00:00"},
      {"2024/01/31", "2024-01-31T00:00:00"},
      {"01/02/2024", "2024-01-02T00:00:00"},
      {"13/02/2024", "2024-02-13T00:00:00"},
      {"31.01.2024 23:59:59", "2024-01-31T23:59:59"},
      {"1-31-24", "2024-01-31T00:00:00"},
      {"12/31/69", "1969-12-31T00:00:00"},
      {"Jan 31, 2024", "2024-01-31T00:00:00"},
      {"sept 3 2024", "2024-09-03T00:00:00"},
      {"31 January 2024", "2024-01-31T00:00:00"},
      {"31-Jan-2024", "2024-01-31T00:00:00"},
      {"January 2024", "2024-01-01T00:00:00"},
      {"Wed, 31 Jan 2024 10:00:00 GMT", "2024-01-31T10:00:00"},
      {"01/02/2024 12:30 AM", "2024-01-02T00:30:00"},
      {"01/02/2024 1:05pm", "2024-01-02T13:05:00"},
      {"2262-04-11", "2262-04-11T00:00:00"},
      {"not a date", "-"},
      {"", "-"},
      {"2024-02-30", "-"},
      {"2024-13-01", "-"},
      {"13/13/2024", "-"},
      {"2024-01-31 25:00", "-"},
      {"10:30", "-"},
      {"12.50", "-"},
      {"123", "-"},
      {"3000-01-01", "-"},
      {"2024-01-31 10:00 PM", "2024-01-31T22:00:00"},
      {"2024-01-31 junk", "-"},
      {"Jan 31", "-"},
      {"İstanbul 2024", "-"},
      // Each way a date can open, and texts refused by their first run of letters or digits.
      {"2024.01.31", "2024-01-31T00:00:00"},
      {"3 Jan 2024", "2024-01-03T00:00:00"},
      {"Jan. 31, 2024", "2024-01-31T00:00:00"},
      {"Wednesday 31 January 2024", "2024-01-31T00:00:00"},
      {"c4ca4238a0b923820dcc509a6f75849b", "-"},
      {"45c48cce2e2d7fbde1d3d3b6d2a9e3d4", "-"},
      {"2024a", "-"},
      {"7a", "-"},
      {"12345", "-"},
      {"123456789", "-"},
      {"24:00", "-"},
      {"+2024-01-31", "-"},
      {"Bölge 7", "-"},
      // Eight digits: a real yyyymmdd, then only a time, a zone or nothing.
      {"20240229", "2024-02-29T00:00:00"},
      {"20240131T10:05", "2024-01-31T10:05:00"},
      {"20240131t10:05", "2024-01-31T10:05:00"},
      {"20240131 10:05", "2024-01-31T10:05:00"},
      {"20240131Z", "2024-01-31T00:00:00"},
      {"20240131 utc", "2024-01-31T00:00:00"},
      {"20240131GMT", "2024-01-31T00:00:00"},
      {"20240131+03:00", "2024-01-30T21:00:00"},
      {"20230229", "-"},
      {"20241301", "-"},
      {"20240100", "-"},
      {"20240132", "-"},
      {"20240131T", "-"},
      {"20240131Tx", "-"},
      {"20240131abc", "-"},
      {"12345678abcdef9012345678abcdef90", "-"},
      {"20240131ab9c5e1f0d3a7b2c4e6f8a9b", "-"},
      // A month's name: a blank or a dash next, after its point if it has one.
      {"Dec-2024", "2024-12-01T00:00:00"},
      {"Dec.-5-2024", "2024-12-05T00:00:00"},
      {"dec\t5 2024", "2024-12-05T00:00:00"},
      {"dec5a1f0d3a7b2c4e6f8a9b", "-"},
      {"Dec.5 2024", "-"},
      {"Dec", "-"},
      {"Dec.", "-"},
  };
  for (const auto& [text, want] : cases) {
    // The input is streamed into the message because EXPECT_EQ lets the loop go on, and several
    // rows may fail in one run.
    EXPECT_EQ(parsed(text), want) << text;
    // The count that lets a column skip its conversion never misses a text that reads.
    if (std::string_view(want) != "-") EXPECT_EQ(count_possible_dates(Column::strings({text}), 1), 1u) << text;
  }
  // The same text gives 2 January in the table above, so this shows that the order argument alone
  // changes the reading.
  EXPECT_EQ(parsed("01/02/2024", DayOrder::day_first), "2024-02-01T00:00:00");
}

TEST(FrameDatetimeParser, TextsThatCannotBeDatesAreCountedWithoutParsing) {
  // Hashes, codes and names are refused by their first bytes; missing cells and NaT texts never
  // count; the count stops at `enough`; other column types are left to their own rules.
  const Column no_dates = Column::strings({"c4ca4238a0b923820dcc509a6f75849b", "grp_0001", "Bölge 7", "not a date",
                                           "12345", "", "  NaT ", "None", "20240131ab9c5e1f0d3a7b2c4e6f8a9b",
                                           "87654321fedcba09", "dec5a1f0d3a7b2c4"});
  EXPECT_EQ(count_possible_dates(no_dates, 2), 0u);
  // Ties the count to the real conversion: a column counted as 0 must come out entirely null under
  // coerce, otherwise skipping the conversion would lose dates.
  EXPECT_EQ(to_datetime(no_dates, {.errors = Errors::coerce}).null_count(), no_dates.size());
  // Three of these five texts are dates, but the count stops once it reaches 2.
  EXPECT_EQ(count_possible_dates(Column::strings({"grp_1", "2024-01-05", "x", "Jan 2024", "2024-02-01"}), 2), 2u);
  // With fewer dates than the limit, the result is the true count, here 1.
  EXPECT_EQ(count_possible_dates(Column::strings({"2024-01-05", "grp_2"}), 2), 1u);
  EXPECT_EQ(count_possible_dates(Column::float64({1.0, 2.0}), 2), 2u);
}

TEST(FrameDatetimeParser, FirstTextDecidesTheLayoutOfTheColumn) {
  // Under coerce a value that does not fit the layout becomes kNaT instead of throwing, so each
  // cell of a mixed column can be checked separately.
  ToDatetimeOptions coerce;
  coerce.errors = Errors::coerce;
  // Month first from the first value, so 13/01/2024 no longer reads.
  Column got = to_datetime(Column::strings({"05/01/2024", "13/01/2024"}), coerce);
  EXPECT_EQ(iso(got.ints()[0]), "2024-05-01T00:00:00");
  EXPECT_EQ(got.ints()[1], kNaT);
  // Day first from the first value, which makes 01/02/2024 the first of February.
  got = to_datetime(Column::strings({"13/01/2024", "01/02/2024"}), coerce);
  EXPECT_EQ(iso(got.ints()[1]), "2024-02-01T00:00:00");
  // ISO dates and date-times share one layout; other layouts do not mix with it.
  got = to_datetime(Column::strings({"2024-01-05", "2024-01-05 10:00:00", "01/05/2024"}), coerce);
  EXPECT_EQ(iso(got.ints()[1]), "2024-01-05T10:00:00");
  EXPECT_EQ(got.ints()[2], kNaT);
  // Without a readable first text every value is read on its own.
  got = to_datetime(Column::strings({"NaT", "junk", "2024-01-05", "05/01/2024"}), coerce);
  EXPECT_EQ(got.ints()[0], kNaT);
  EXPECT_EQ(got.ints()[1], kNaT);
  // Both the ISO text and this slashed one are read, which could not happen if either had fixed a
  // layout for the column. Read alone, 05/01/2024 falls back to month first and gives 1 May.
  EXPECT_EQ(iso(got.ints()[3]), "2024-05-01T00:00:00");
  ToDatetimeOptions dayfirst = coerce;
  // 05/01/2024 is valid in both orders, so only this flag turns 1 May into 5 January.
  dayfirst.dayfirst = true;
  EXPECT_EQ(iso(to_datetime(Column::strings({"05/01/2024"}), dayfirst).ints()[0]), "2024-01-05T00:00:00");
}

TEST(FrameDatetimeParser, RaiseNamesTheValueAndItsPosition) {
  // Returns the error text of a conversion, or a marker that matches no expected message when
  // nothing is thrown. Only ValueError is caught; another exception type would leave the lambda
  // and fail the test. Options left at their default must raise, since most calls below rely on
  // it.
  auto message = [](const Column& c, ToDatetimeOptions o = {}) {
    try {
      to_datetime(c, o);
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  // The format in the message is the one derived from the first value, and positions count from
  // zero, so the second value is at position 1.
  EXPECT_EQ(message(Column::strings({"2024-01-05", "abc"})),
            "time data \"abc\" doesn't match format \"%Y-%m-%d\", at position 1");
  EXPECT_EQ(message(Column::strings({"05/01/2024", "13/01/2024 10:00"})),
            "time data \"13/01/2024 10:00\" doesn't match format \"%m/%d/%Y\", at position 1");
  // When the first text itself cannot be read there is no layout to quote, hence the different
  // wording.
  EXPECT_EQ(message(Column::strings({"abc"})),
            "Unknown datetime string format, unable to parse: abc, at position 0");
  ToDatetimeOptions fmt;
  // An explicit format takes the place of the derived one, so an ISO date that would otherwise
  // read is now the value that fails.
  fmt.format = "%d.%m.%Y";
  EXPECT_EQ(message(Column::strings({"31.01.2024", "2024-01-31"}), fmt),
            "time data \"2024-01-31\" doesn't match format \"%d.%m.%Y\", at position 1");
  ToDatetimeOptions ignore;
  ignore.errors = Errors::ignore;
  const Column texts = Column::strings({"2024-01-05", "abc"});
  // Under ignore one unreadable value leaves the whole column as text, including the first cell,
  // which is a good date.
  EXPECT_EQ(to_datetime(texts, ignore).type(), Type::string);
  // A column type that cannot hold dates is a TypeError, distinct from the ValueError for a bad
  // value.
  EXPECT_THROW(to_datetime(Column::boolean({1})), TypeError);
}

TEST(FrameDatetimeParser, ExplicitFormatsAndNumbers) {
  // The inner pair is text and format. Day 060 of 2024 is 29 February, as January takes 31 days
  // and 29 remain. Digits under %f are a decimal fraction, so .25 means 250000 microseconds, not
  // 25. An offset is subtracted: midnight at +0200 is 22:00 of the previous day.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"31.01.2024 10:05", "%d.%m.%Y %H:%M"}, "2024-01-31T10:05:00"},
      {{"2024-01-31T10:05:06.25Z", "%Y-%m-%dT%H:%M:%S.%f%z"}, "2024-01-31T10:05:06.250000"},
      {{"2024-01-31 +0200", "%Y-%m-%d %z"}, "2024-01-30T22:00:00"},
      {{"Wednesday 31 jan 24", "%A %d %b %y"}, "2024-01-31T00:00:00"},
      {{"2024 060", "%Y %j"}, "2024-02-29T00:00:00"},
      {{"03:15 PM 2024-01-31", "%I:%M %p %Y-%m-%d"}, "2024-01-31T15:15:00"},
      {{"100%", "%Y%%"}, "-"},
      {{"2024-01-31 extra", "%Y-%m-%d"}, "-"},
      {{"2023-02-29", "%Y-%m-%d"}, "-"},
  };
  for (const auto& [in, want] : cases) {
    const auto v = parse_datetime_format(in.first, in.second);
    EXPECT_EQ(v ? iso(*v) : "-", want) << in.first;
  }
  // Numbers count nanoseconds since the epoch (2024 is in 1970).
  const Column mixed = Column::object({Json(2024), Json("2024"), Json(nullptr), Json(1.7e18)});
  const Column got = to_datetime(mixed);
  EXPECT_EQ(iso(got.ints()[0]), "1970-01-01T00:00:00.000002024");
  EXPECT_EQ(iso(got.ints()[1]), "2024-01-01T00:00:00");
  EXPECT_EQ(got.ints()[2], kNaT);
  EXPECT_EQ(to_datetime(Column::int64({0})).dtype(), "datetime64[ns]");
}

TEST(FrameToNumeric, ObjectColumnsAndIgnore) {
  const Column o = Column::object({Json(true), Json(3), Json(" 4 "), Json(nullptr)});
  const Column got = to_numeric(o);
  // The column with a null comes back as float64, with true as 1.0 and the padded " 4 " as 4.0;
  // the whole-number texts without a gap below give int64.
  EXPECT_EQ(got.dtype(), "float64");
  EXPECT_EQ(got.floats()[0], 1.0);
  EXPECT_EQ(got.floats()[2], 4.0);
  EXPECT_EQ(to_numeric(Column::strings({"7", "-8"})).dtype(), "int64");
  EXPECT_EQ(to_numeric(Column::strings({"x"}), Errors::ignore).type(), Type::string);
  try {
    // Twenty nines exceed the int64 maximum of 9223372036854775807, and the conversion reports
    // this rather than falling back to a rounded float.
    to_numeric(Column::strings({"1", "99999999999999999999"}));
    // Reached only if nothing was thrown; without it a missing error would let the test pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Integer out of range. at position 1");
  }
  EXPECT_THROW(to_numeric(Column::object({Json::array({1})})), TypeError);
}

TEST(FrameAstype, ConversionsAndTheirErrors) {
  // Conversion cuts toward zero: -2.9 becomes -2, where rounding down would give -3.
  EXPECT_EQ(astype(Column::float64({2.9, -2.9}), Type::int64).ints(), (std::vector<std::int64_t>{2, -2}));
  // NaN has no integer value, so the cast must throw instead of storing an arbitrary number.
  EXPECT_THROW(astype(Column::float64({NAN}), Type::int64), ValueError);
  EXPECT_EQ(astype(Column::strings({" 1.5 "}), Type::float64).floats()[0], 1.5);
  EXPECT_THROW(astype(Column::strings({"abc"}), Type::float64), ValueError);
  // Text becomes a boolean by being empty or not; "x" is true although it spells no truth value.
  EXPECT_EQ(astype(Column::strings({"", "x"}), Type::boolean).bools(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(astype(Column::int64({3}), Type::string).str(0), "3");
  EXPECT_EQ(astype(Column::strings({"2024-01-31"}), Type::datetime).dtype(), "datetime64[ns]");
}

}  // namespace
