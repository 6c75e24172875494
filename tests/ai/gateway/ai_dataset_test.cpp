// The dataset side of the AI endpoints without HTTP: identifier normalising, the order in which
// the reader is tried, the statistics profile (stored, refreshed under the dataset's own table,
// or a snapshot), the preview payload and JSON sanitising, and the gateway's slots.
#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "data/etl/statistics_store.h"
#include "data/store/store.h"
#include "platform/web/app.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::ai {
namespace {

using frame::Column;
using frame::Frame;

vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

// Each call made to the reader is recorded, so the table checks the candidates and also their
// order and the absence of repeats.
TEST(AiDataset, ReaderCandidatesInOrder) {
  struct Case {
    Json subject;
    std::vector<Json> calls;
  };
  // A number is turned into text first, so 12 is asked for as "12". Text with blanks is tried as
  // given and then trimmed. Null and the empty text close the list as fallbacks, and a candidate
  // already tried is not repeated: for "" the list is "" and null, not "", null, "". The word
  // "__none__" counts as no subject at all and is never passed to the reader.
  const Case cases[] = {
      {nullptr, {nullptr, ""}},
      {12, {"12", nullptr, ""}},
      {"12", {"12", nullptr, ""}},
      {" 12 ", {" 12 ", "12", nullptr, ""}},
      {"", {"", nullptr}},
      {"__none__", {nullptr, ""}},
  };
  for (const Case& c : cases) {
    std::vector<Json> seen;
    // The reader finds nothing on purpose, which forces the loader through its whole list. The
    // dataset id arrives trimmed, " d1 " as "d1", both in the reader and in the result.
    AiDataset got = _load_ai_dataset(c.subject, " d1 ", [&](const Json& subject, const std::string& etl) {
      EXPECT_EQ(etl, "d1");
      seen.push_back(subject);
      return std::optional<Frame>();
    });
    EXPECT_EQ(seen, c.calls) << c.subject.dump();
    EXPECT_FALSE(got.df);
    EXPECT_EQ(got.eid, "d1");
  }
  int calls = 0;
  // Null, empty and blank ids all count as no dataset. The subject is still normalised in the
  // result, so the number 7 comes back as the text "7" although nothing was read.
  for (const Json& empty : {Json(), Json(""), Json("  \t")}) {
    AiDataset none = _load_ai_dataset(7, empty, [&](const Json&, const std::string&) {
      ++calls;
      return std::optional<Frame>(Frame());
    });
    EXPECT_FALSE(none.df);
    EXPECT_EQ(none.sid, "7");
  }
  EXPECT_EQ(calls, 0) << "no dataset id, no read";
  // The first frame ends the search, an empty one too.
  AiDataset first = _load_ai_dataset(" 7 ", "d", [&](const Json& subject, const std::string&) {
    ++calls;
    // The counter is still 0 from the block above, so a total of 1 proves that the search stopped
    // at the untrimmed " 7 ". The sid is the trimmed "7" even though the raw form is the one that
    // matched.
    return subject == Json(" 7 ") ? std::optional<Frame>(Frame()) : std::nullopt;
  });
  EXPECT_TRUE(first.df);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first.sid, "7");
  EXPECT_FALSE(_load_ai_dataset(1, "d", nullptr).df) << "no reader handed over";
}

TEST(AiDataset, StatisticsStoredRefreshedOrSnapshot) {
  store::close_thread_connection();
  Frame df = Frame::from_columns({{"customer", Column::strings({"a", "b", "c"})}, {"amount", Column::float64({1, 2, 3})}});
  ASSERT_TRUE(store::create_table_from_dataframe(df, "stats_src"));
  // This entry ties the dataset id "e-stats" to the store table "stats_src". It is the source of
  // the table_name expected below, since the frame itself carries no name.
  test_support::write_json_file(env->config_dir() / "subjects.json",
                                J(R"({"subjects": [{"id": 9, "name": "S", "etl": [{"id": "e-stats", "duckdb_table": "stats_src"}]}]})"));
  // An empty dataset id gives a null value even when a frame is at hand.
  EXPECT_EQ(_get_or_refresh_etl_stats("", &df), nullptr);
  // The lines captured so far are thrown away, so the emptiness check further down covers both the
  // refresh and the stored read.
  env->take_lines();
  // Nothing stored: a refresh, kept under the dataset's store table.
  Json fresh = _get_or_refresh_etl_stats("e-stats", &df);
  EXPECT_EQ(fresh["table_name"], "stats_src");
  EXPECT_EQ(fresh["row_count"], 3);
  EXPECT_TRUE(fresh.contains("updated_at"));
  auto stored = etl::get_etl_statistics("e-stats");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["table_name"], "stats_src");
  // Stored and detailed: returned as stored, nothing logged.
  EXPECT_EQ(_get_or_refresh_etl_stats("e-stats", &df)["updated_at"], (*stored)["updated_at"]);
  EXPECT_TRUE(env->take_lines().empty());
  store::close_thread_connection();
  std::filesystem::remove(env->config_dir() / "subjects.json");
}

TEST(AiDataset, PreviewPayload) {
  // One day in nanoseconds, the unit of the datetime cells: 3 * day is 1970-01-04, and the second
  // "clock" cell is 1970-01-02 01:00:00.
  const std::int64_t day = 86'400'000'000'000LL;
  Frame df = Frame::from_columns({
      {"f", Column::float64({2.5, NAN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})},
      {"i", Column::int64({1, 2, 3, 4})},
      {"b", Column::boolean({1, 0, 1, 0})},
      {"midnight", Column::datetime({0, day, frame::kNaT, 3 * day})},
      {"clock", Column::datetime({0, day + 3'600'000'000'000LL, 2 * day, 3 * day})},
      {"2024", Column::strings({"", "x", "y", "z"})},
  });
  Json p = _build_dataset_preview_payload(df);
  ASSERT_EQ(p["sample_rows"].size(), 4u);
  // Whether a time is written is decided for the column, not the cell. One cell of "clock" lies
  // off midnight, so its first cell reads "1970-01-01 00:00:00", while the same instant in
  // "midnight" is shortened to the date.
  EXPECT_EQ(p["sample_rows"][0], J(R"({"f": 2.5, "i": 1, "b": true, "midnight": "1970-01-01", "clock": "1970-01-01 00:00:00", "2024": ""})"));
  // NaN and both infinities become null, because JSON has no number for them.
  for (int r : {1, 2, 3}) EXPECT_EQ(p["sample_rows"][r]["f"], nullptr) << r;
  // A missing date is written as the text "NaT", unlike a missing number, which is null. It also
  // does not stop the column from counting as all midnight.
  EXPECT_EQ(p["sample_rows"][2]["midnight"], "NaT");
  EXPECT_EQ(p["columns_info"][3], J(R"({"name": "midnight", "type": "datetime64[ns]"})"));
  // A limit of 0 empties the rows only; the column list still describes all six columns.
  EXPECT_EQ(_build_dataset_preview_payload(df, 0)["sample_rows"], Json::array());
  EXPECT_EQ(_build_dataset_preview_payload(df, 0)["columns_info"].size(), 6u);
  // With 100 rows and no limit given, the default of 8 applies.
  std::vector<double> many(100, 1.0);
  EXPECT_EQ(_build_dataset_preview_payload(Frame::from_columns({{"v", Column::float64(many)}}))["sample_rows"].size(), 8u);

  Json nested = Json::object();
  // The bad values sit at two depths, one directly in the list and one in an object inside it, so
  // the sanitiser has to descend through both kinds of container.
  nested["1"] = Json::array({NAN, Json{{"x", std::numeric_limits<double>::infinity()}}, 2.5, "t"});
  EXPECT_EQ(_sanitize_for_json(nested), J(R"({"1": [null, {"x": null}, 2.5, "t"]})"));
}

TEST(Gateway, SlotsHoldWhatStartUpHandsOver) {
  // This has to be a copy. The slots are shared by the whole process and the next call overwrites
  // them, so a reference would show the new values and nothing could be put back.
  const GatewaySlots before = gateway_slots();
  web::App app(web::AppConfig{.secret_key = "slots"});
  init_ai_provider(
      app, "/nonexistent", nullptr, nullptr, [](const Json&, const std::string& etl) { return std::optional<Frame>(Frame::of_rows(etl.size())); },
      [](const Json&) { return std::string("single"); }, [](const Json&) { return std::string("batch"); },
      [](const std::string& c) { return c + ")"; }, [](const std::string& c) { return "clean " + c; }, nullptr);
  const GatewaySlots& s = gateway_slots();
  // The reader handed over builds a frame with as many rows as the dataset id has letters, so 3
  // rows for "abc" show that the id reached it.
  EXPECT_EQ(s.get_subject_data(nullptr, "abc")->num_rows(), 3u);
  EXPECT_EQ(s.get_single_chart_prompt(Json::object()), "single");
  EXPECT_EQ(s.get_batch_chart_prompt(Json::object()), "batch");
  EXPECT_EQ(s.auto_fix_unclosed_paren("f("), "f()");
  EXPECT_EQ(s.clean_plotly_code("x"), "clean x");
  const std::string code = "fig = 1";
  // Addresses are compared, not texts: both calls hand back the very string they were given, so
  // the caller's string has to outlive the result.
  EXPECT_EQ(&enforce_strict_drilldown_guardrails(code), &code);
  EXPECT_EQ(&verify_and_fix_code(code, nullptr), &code);
  web::App other(web::AppConfig{.secret_key = "slots"});
  // Puts the saved callables back for tests that run later in the same process. The checks above
  // are EXPECTs, which carry on after a failure, so a failed one does not skip this step.
  init_ai_provider(other, "", nullptr, nullptr, before.get_subject_data, before.get_single_chart_prompt,
                   before.get_batch_chart_prompt, before.auto_fix_unclosed_paren, before.clean_plotly_code, nullptr);
}

}  // namespace
}  // namespace vx::ai
