// Frame structure, JSON records, missing-value types and the error texts of bad input.
#include "platform/frame/combine.h"
#include "platform/frame/errors.h"
#include "platform/frame/frame.h"
#include "platform/frame/records.h"
#include "platform/frame/sort.h"
#include "platform/frame/text_form.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::frame;

namespace {

// The rows are chosen for their gaps: b is null in the second and absent in the third, d exists in
// the last row alone, and a and c are complete.
Frame sample_frame() {
  return from_records(Json::parse(R"([{"a": 1, "b": "x", "c": 1.5},
                                      {"a": 2, "b": null, "c": 2.5},
                                      {"a": 3, "c": 3.5, "d": true}])"));
}

// Runs f and returns the text of the E it throws. A call that succeeds yields "(no error)", which
// then shows up in the failed comparison; an exception of another type passes through and fails
// the test.
template <class E, class F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Frame, RecordsGiveColumnsInFirstAppearanceOrderWithInferredTypes) {
  const Frame f = sample_frame();
  EXPECT_EQ(f.columns(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(f.dtypes(), (std::vector<std::string_view>{"int64", "object", "float64", "object"}));
  // A JSON null is None, a missing key NaN: they print differently.
  const Column b = astype_str(f.column("b"));
  EXPECT_EQ(b.str(1), "None");
  EXPECT_EQ(b.str(2), "nan");
  // A boolean column with a gap becomes object, as an integer one becomes float64.
  EXPECT_EQ(f.column("d").type(), Type::object);
  // The gap needs NaN, which an integer column cannot hold, hence float64.
  const Frame ints = from_records(Json::parse(R"([{"n": 1}, {"n": null}])"));
  EXPECT_EQ(ints.column("n").dtype(), "float64");
}

TEST(Frame, RecordsRoundTripWithJsonForms) {
  Frame f = sample_frame();
  // The first value is 2024-01-31 10:00:00 UTC plus 500,000,000 ns, half a second. The fraction
  // shows what each form keeps: the default prints .500000, the HTTP form drops it and epoch
  // milliseconds end in 500. The 0 in the last row is the start of 1970.
  f.set_column("t", Column::datetime({1706695200LL * 1'000'000'000 + 500'000'000, kNaT, 0}));
  const Json rec = to_records(f);
  EXPECT_EQ(rec[1]["b"], nullptr);
  EXPECT_EQ(rec[2]["b"], nullptr);
  EXPECT_EQ(rec[0]["t"], "2024-01-31 10:00:00.500000");
  EXPECT_EQ(rec[1]["t"], nullptr);
  JsonOptions http;
  http.dates = DateForm::http;
  EXPECT_EQ(to_records(f, http)[0]["t"], "Wed, 31 Jan 2024 10:00:00 GMT");
  JsonOptions iso;
  iso.dates = DateForm::iso;
  EXPECT_EQ(to_records(f, iso)[2]["t"], "1970-01-01T00:00:00");
  JsonOptions ms;
  ms.dates = DateForm::epoch_ms;
  EXPECT_EQ(to_records(f, ms)[0]["t"], 1706695200500LL);
  JsonOptions keep_nan;
  // By default both None and NaN become null. With this option off the absent b of the third row
  // comes out as a NaN number.
  keep_nan.nan_as_null = false;
  EXPECT_TRUE(std::isnan(to_records(f, keep_nan)[2]["b"].get<double>()));
  EXPECT_EQ(to_dict(f, "list")["a"], Json::parse("[1, 2, 3]"));
  // Without the "list" form a column becomes an object keyed by row label, and the labels are
  // written as text because JSON keys are strings.
  EXPECT_EQ(to_dict(f.select({"a"}))["a"], Json::parse(R"({"0": 1, "1": 2, "2": 3})"));
  EXPECT_EQ(from_rows(Json::parse("[[1, \"x\"], [2, null]]"), {"n", "s"}).column("s").null_kind(1),
            NullKind::none);
}

TEST(Frame, BadInputGivesClearErrors) {
  EXPECT_EQ(error_text<ValueError>([] {
              Frame::from_columns({{"a", Column::int64({1, 2})}, {"b", Column::int64({1})}});
            }),
            "All arrays must be of the same length");
  EXPECT_EQ(error_text<ValueError>([] { from_dict(Json::parse(R"({"a": [1, 2], "b": [1]})")); }),
            "All arrays must be of the same length");
  Frame f = sample_frame();
  EXPECT_EQ(error_text<KeyError>([&] { f.column("zz"); }), "'zz'");
  // All unknown names are gathered in the order asked for, and the known "a" is left out of the
  // message.
  EXPECT_EQ(error_text<KeyError>([&] { f.select({"a", "zz", "yy"}); }), "\"['zz', 'yy'] not in index\"");
  EXPECT_EQ(error_text<KeyError>([&] { f.drop({"zz"}); }), "\"['zz'] not found in axis\"");
  EXPECT_EQ(error_text<KeyError>([&] { sort_values(f, {{"zz", true}}); }), "'zz'");
  EXPECT_EQ(error_text<ValueError>([&] { f.set_column("e", Column::int64({1})); }),
            "Length of values (1) does not match length of index (3)");
  // A filter mask has one byte per row, so two entries do not fit the three rows.
  const std::vector<std::uint8_t> short_mask = {1, 0};
  EXPECT_EQ(error_text<ValueError>([&] { f.filter(short_mask); }), "Item wrong length 2 instead of 3.");
  // Sampling is without replacement, so four rows cannot be drawn from three.
  EXPECT_EQ(error_text<ValueError>([&] { f.sample(4, 1); }),
            "Cannot take a larger sample than population when 'replace=False'");
  EXPECT_EQ(error_text<ValueError>([] {
              from_rows(Json::parse("[[1]]"), {"a", "b"});
            }),
            "2 columns passed, passed data had 1 columns");
  EXPECT_THROW(from_records(Json::parse("[1, 2]")), ValueError);
  // The second argument makes drop skip names that the frame does not have.
  EXPECT_NO_THROW(f.drop({"zz"}, true));
}

// Copying a frame and then assigning to a column leaves the copy with its old values. An existing
// name keeps its position, a new one goes to the end, and rename and select return new frames.
// select follows the requested order and may repeat a column.
TEST(Frame, ColumnsAreSharedAndAssignmentReplacesInPlace) {
  Frame f = sample_frame();
  const Frame copy = f;
  f.set_column("a", Column::int64({7, 8, 9}));
  f.set_column("z", Column::int64({0, 0, 0}));
  EXPECT_EQ(copy.column("a").ints()[0], 1);  // the copy is unaffected
  EXPECT_EQ(f.columns(), (std::vector<std::string>{"a", "b", "c", "d", "z"}));
  EXPECT_EQ(f.rename({{"a", "A"}}).columns()[0], "A");
  EXPECT_EQ(f.select({"c", "a", "c"}).columns(), (std::vector<std::string>{"c", "a", "c"}));
  EXPECT_EQ(f.drop({"b", "d"}).columns(), (std::vector<std::string>{"a", "c", "z"}));
}

// Row labels travel with their rows: the mask keeps labels 0 and 2, and the descending sort on a,
// with values 1 and 3, turns them into 2 and 0. They are renumbered only on request, by
// reset_index.
TEST(Frame, RowLabelsFollowFiltersSortsAndSlices) {
  const Frame f = sample_frame();
  const std::vector<std::uint8_t> mask = {1, 0, 1};
  const Frame kept = f.filter(mask);
  EXPECT_EQ(kept.index().ints(), (std::vector<std::int64_t>{0, 2}));
  const Frame sorted = sort_values(kept, {{"a", false}});
  EXPECT_EQ(sorted.index().ints(), (std::vector<std::int64_t>{2, 0}));
  EXPECT_TRUE(sorted.reset_index().has_default_index());
  // Passing false keeps the old labels as a column named "index", placed first.
  EXPECT_EQ(sorted.reset_index(false).columns()[0], "index");
  EXPECT_EQ(f.tail(2).index().ints(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(f.head(2).has_default_index());
  // A negative count leaves out that many rows from the end: 3 - 1 = 2.
  EXPECT_EQ(f.head(-1).num_rows(), 2u);
  EXPECT_EQ(f.set_index("a").index().ints(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Frame, MissingValuesWidenIntegerAndBooleanColumns) {
  const Column ints = Column::int64({1, 2});
  // Position -1 means a missing row, not the last one, so the integers give 2 and a gap. The gap
  // decides the new type: float64 for integers, object for booleans, while a text column takes a
  // NaN null.
  const std::vector<std::int64_t> rows = {1, -1};
  EXPECT_EQ(ints.take(rows).dtype(), "float64");
  EXPECT_EQ(Column::boolean({1, 0}).take(rows).dtype(), "object");
  EXPECT_EQ(Column::strings({"a", "b"}).take(rows).null_kind(1), NullKind::nan);
  // Empty texts cleared to missing, as the store does before writing.
  const Column texts = Column::strings({"", " ", "x"});
  const std::vector<std::uint8_t> empty = {1, 0, 0};
  // Only rows with a 1 in the mask are replaced. The single space is not empty text and stays.
  const Column cleared = texts.where_set(empty, Scalar::null(NullKind::nan));
  EXPECT_TRUE(cleared.is_null(0));
  EXPECT_EQ(cleared.str(1), " ");
  const std::vector<std::uint8_t> first = {1, 0};
  // A text does not fit an integer column, so the result becomes object, which can hold both.
  EXPECT_EQ(Column::int64({1, 2}).where_set(first, Scalar::of_string("x")).dtype(), "object");
  EXPECT_EQ(Column::float64({NAN, 1}).fillna(Scalar::of_int(0)).floats()[0], 0.0);
}

// Columns are joined by name in order of first appearance, and a part without a column gets a gap
// there: s is missing in the second row, and y becomes object because its boolean has a gap.
// Labels are kept, so 0 occurs twice unless the second argument asks for new ones.
TEST(Frame, ConcatUnionsColumnsAndWidensTypes) {
  const Frame a = from_records(Json::parse(R"([{"x": 1, "s": "a"}])"));
  const Frame b = from_records(Json::parse(R"([{"x": 2.5, "y": true}])"));
  const Frame parts[] = {a, b};
  const Frame c = concat(parts);
  EXPECT_EQ(c.columns(), (std::vector<std::string>{"x", "s", "y"}));
  EXPECT_EQ(c.column("x").dtype(), "float64");
  EXPECT_TRUE(c.column("s").is_null(1));
  EXPECT_EQ(c.column("y").dtype(), "object");
  EXPECT_EQ(c.index().ints(), (std::vector<std::int64_t>{0, 0}));
  EXPECT_TRUE(concat(parts, true).has_default_index());
}

// Text offsets are held in 32 bits until a position past 4 GiB is stored, then in 64 bits, and
// read the same either way; take and slice of a text column keep their texts.
TEST(Frame, TextOffsetsWidenOnlyPastFourGiB) {
  constexpr std::uint64_t kBig = (std::uint64_t{1} << 32) + 5;
  TextOffsets grown;
  grown.push_back(7);
  // This is 4,294,967,295, the largest value 32 bits can hold, so the width must still be 4 bytes.
  // The next value, 4,294,967,301, is the first to need 8, and widening must keep the offsets
  // already stored.
  grown.push_back(0xFFFFFFFFu);
  EXPECT_EQ(grown.width(), 4u);
  grown.push_back(kBig);
  EXPECT_EQ(grown.width(), 8u);
  // The list begins with a 0 that was not pushed: offsets mark the bounds of texts, so there is
  // one more than there are texts.
  EXPECT_EQ(grown.to_vector(), (std::vector<std::uint64_t>{0, 7, 0xFFFFFFFFu, kBig}));

  TextOffsets written;
  written.resize(3);
  written[1] = 2;
  // Assignment by index has to widen as push_back does; a plain 32-bit reference would cut the
  // value down to 5.
  written[2] = kBig;  // through the writer's reference
  EXPECT_EQ(written.to_vector(), (std::vector<std::uint64_t>{0, 2, kBig}));

  const std::vector<std::uint64_t> small = {0, 1, 3}, large = {0, kBig};
  TextOffsets from_small = small, from_large = large;
  EXPECT_EQ(from_small.width(), 4u);
  EXPECT_EQ(from_large.width(), 8u);
  EXPECT_EQ(std::vector<std::uint64_t>(from_large.begin(), from_large.end()), large);

  const Column c = Column::strings({"ab", "", "çay", "x"});
  EXPECT_EQ(c.text().offsets.width(), 4u);
  const std::vector<std::int64_t> rows = {2, -1, 0, 3};
  const Column taken = c.take(rows);
  // The end is exclusive, so this takes entries 1 and 2, the empty text and "çay".
  const Column sliced = c.slice(1, 3);
  EXPECT_EQ(taken.str(0), "çay");
  EXPECT_TRUE(taken.is_null(1));
  EXPECT_EQ(taken.str(2), "ab");
  EXPECT_EQ(taken.str(3), "x");
  ASSERT_EQ(sliced.size(), 2u);
  EXPECT_EQ(sliced.str(0), "");
  EXPECT_EQ(sliced.str(1), "çay");
  // The last offset must equal the slice's own byte count. Keeping the bytes of the whole column
  // would leave the trailing "x" past the end of the last text.
  EXPECT_EQ(sliced.text().offsets.back(), sliced.text().bytes.size());
}

}  // namespace
