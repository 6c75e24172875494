// The subject, chart and dashboard stores on a temporary installation: what each file shape
// gives, what the savers write and report, the chart listings, the id a new subject gets, and
// concurrent writers of subjects.json that must all survive.
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_admin.h"
#include "data/subjects/subject_store.h"
#include "subjects_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vx::subjects {
namespace {

using namespace testing;

// Runs the JSON file stores for subjects, charts, user charts and dashboards against real files,
// checking both what callers get back and what is left on disk. Loaders turn damaged or oddly
// shaped content into something a caller can still use, while savers refuse such a file and leave
// its text alone. The later tests cover chart order and id matching, the choice of a fresh subject
// id, and threads changing one file together. The installation is reset before each test, so none
// sees the files of another.
class Stores : public ::testing::Test {
 protected:
  void SetUp() override { reset_installation(); }
};

TEST_F(Stores, WhatEachFileShapeGives) {
  struct Case {
    std::optional<std::string> file;  // nullopt: no file
    Json subjects_data, subjects;
  } subject_cases[] = {
      {std::nullopt, {{"subjects", Json::array()}}, Json::array()},
      {R"({"subjects": [{"id": 2, "name": "B"}, {"id": 1}], "extra": true})",
       {{"subjects", {{{"id", 2}, {"name", "B"}}, {{"id", 1}}}}, {"extra", true}},
       {{{"id", 2}, {"name", "B"}}, {{"id", 1}}}},
      {R"({"other": 1})", {{"other", 1}}, Json::array()},
      {R"({"subjects": {"id": 1}})", {{"subjects", {{"id", 1}}}}, Json::array()},
      {"{damaged", {{"subjects", Json::array()}}, Json::array()},
  };
  // load_subjects_data hands back the parsed object as it is, extra keys and an odd "subjects"
  // value included, and falls back to an empty list when there is no file or it cannot be parsed.
  // load_subjects gives a list for all of these shapes, so it can be looped over unchecked.
  for (const auto& c : subject_cases) {
    put_config("subjects.json", c.file);
    EXPECT_EQ(load_subjects_data(), c.subjects_data) << c.file.value_or("(none)");
    EXPECT_EQ(load_subjects(), c.subjects) << c.file.value_or("(none)");
  }

  const std::pair<std::optional<std::string>, Json> chart_cases[] = {
      {std::nullopt, Json::array()},
      {R"({"charts": [{"id": 1, "chart_code": "fig = 1", "order": 2}, {"id": 2}, "odd"]})",
       {{{"id", 1}, {"order", 2}}, {{"id", 2}}, "odd"}},
      {R"({"charts": "none"})", Json::array()},
      {R"([1, 2])", Json::array()},
  };
  // Loading strips "chart_code" from records but lets the text "odd" through, so a reader of this
  // list must not assume that each entry is an object.
  for (const auto& [file, charts] : chart_cases) {
    put_config("charts_config.json", file);
    EXPECT_EQ(load_charts_config(), charts) << file.value_or("(none)");
  }
}

TEST_F(Stores, SaversWriteCleanRecordsKeepOtherKeysAndReportFailure) {
  put_config("charts_config.json", R"({"charts": [], "note": "kept"})");
  // Saving is stricter than loading: 7 and "odd" are dropped. "note" survives because the new list
  // is put into the existing file's object.
  ASSERT_TRUE(save_charts_config(Json{{{"id", 1}, {"chart_code", "x = 1"}, {"title", "Ciro"}}, 7, "odd"}));
  EXPECT_EQ(read_config_json("charts_config.json"), (Json{{"charts", {{{"id", 1}, {"title", "Ciro"}}}}, {"note", "kept"}}));
  // Null is stored as an empty array, so the key still holds a list afterwards.
  ASSERT_TRUE(save_user_charts(nullptr));
  EXPECT_EQ(read_config_json("user_charts.json"), (Json{{"user_charts", Json::array()}}));
  ASSERT_TRUE(update_subjects([](Json& list) {
    list.push_back({{"id", 1}, {"name", "Müşteri Analizi"}});
    return true;
  }) == WriteOutcome::saved);
  // Non-ASCII letters are written as themselves.
  EXPECT_NE(read_config_text("subjects.json")->find("Müşteri Analizi"), std::string::npos);
  ASSERT_TRUE(dashboards::save_dashboards(Json::array({{{"id", "d1"}, {"name", "Özet"}}})));
  EXPECT_EQ(dashboards::load_dashboards(), Json::array({{{"id", "d1"}, {"name", "Özet"}}}));

  // A damaged file is never replaced, and every saver says so.
  const std::pair<const char*, std::function<bool()>> savers[] = {
      {"subjects.json", [] { return save_subjects(Json::array()); }},
      {"subjects.json", [] { return save_subjects_data(Json{{"subjects", Json::array()}}); }},
      {"subjects.json", [] { return update_subject(1, [](Json& s) { s["name"] = "x"; }) == WriteOutcome::saved; }},
      {"charts_config.json", [] { return save_charts_config(Json::array()); }},
      {"charts_config.json", [] { return update_charts_config([](Json& l) { l.push_back({{"id", 1}}); }); }},
      {"user_charts.json", [] { return save_user_charts(Json::array()); }},
      {"user_charts.json", [] { return update_user_charts([](Json& l) { l.push_back({{"id", 1}}); }); }},
      {"dashboards.json", [] { return dashboards::save_dashboards(Json::array()); }},
      {"dashboards.json", [] { return dashboards::update_dashboards([](Json& l) { l.push_back({{"id", "x"}}); }); }},
  };
  for (const auto& [file, save] : savers) {
    SCOPED_TRACE(file);
    // Each saver gets the damaged text anew and the file is removed afterwards, so no case depends
    // on what the one before it left.
    put_config(file, "{damaged");
    EXPECT_FALSE(save());
    // The raw text is compared because load_subjects would show a damaged file and an emptied one
    // alike, as an empty list.
    EXPECT_EQ(read_config_text(file), "{damaged");
    put_config(file, std::nullopt);
  }
  // A file of another shape is refused, not replaced.
  const std::pair<const char*, std::function<bool()>> shaped[] = {
      {R"({"subjects": {"id": 1}})", [] { return update_subjects([](Json&) { return true; }) == WriteOutcome::saved; }},
      {R"([{"id": 1}])", [] { return save_subjects(Json::array()); }},
  };
  // The first callback returns true, as in the successful update above, so the refusal can only
  // come from the shape of the file: "subjects" is an object there, and the second file is a bare
  // array.
  for (const auto& [content, save] : shaped) {
    put_config("subjects.json", content);
    EXPECT_FALSE(save()) << content;
    EXPECT_EQ(read_config_text("subjects.json"), content);
  }
  for (const char* content : {R"({"charts": 5})", R"([{"id": 1}])"}) {
    put_config("charts_config.json", content);
    EXPECT_FALSE(save_charts_config(Json::array())) << content;
    EXPECT_EQ(read_config_text("charts_config.json"), content);
  }
}

TEST_F(Stores, ChartListingsAndUserCharts) {
  put_config_json("subjects.json", {{"subjects", {{{"id", 3}, {"name", "Satış"}},
                                                  {{"id", 4}, {"name", "Satış"}},
                                                  {{"id", 0}, {"name", "Sıfır"}},
                                                  {{"id", "a1b2"}, {"name", "Paket"}}}}});
  put_config_json("charts_config.json",
                  {{"charts", {{{"id", 1}, {"subject_id", 3}, {"order", 2}},
                               {{"id", 2}, {"subject_id", 3}, {"order", 1}},
                               {{"id", 3}, {"subject_id", 3}},
                               {{"id", 4}, {"subject_id", 3}, {"enabled", false}},
                               {{"id", 5}, {"subject_id", 4}, {"order", 0}},
                               {{"id", 6}, {"subject_id", "3"}},
                               {{"id", 7}, {"subject_id", 0}},
                               {{"id", 8}, {"subject_id", "a1b2"}, {"chart_code", "fig"}},
                               {{"id", 9}, {"subject_id", 3.0}, {"order", 1}}}}});
  auto ids = [](const Json& charts) {
    std::vector<int> out;
    for (const Json& c : charts) out.push_back(c["id"].get<int>());
    return out;
  };
  // Worked through: chart 5 leads with order 0, charts 2 and 9 tie at 1 and keep their file order,
  // chart 1 follows at 2, and 3, 6, 7 and 8 have no order. Chart 4 is disabled. Under "Satış"
  // chart 5 drops out, since it belongs to subject 4, the second of that name.
  const std::pair<std::optional<std::string>, std::vector<int>> cases[] = {
      {std::nullopt, {5, 2, 9, 1, 3, 6, 7, 8}},  // all enabled, by order, 999 last, stable
      {"Satış", {2, 9, 1, 3}},                   // the first subject of the name; equal values, not texts
      {"Sıfır", {}},                             // an id of 0 names no subject
      {"Paket", {8}},
      {"Yok", {}},
      {"", {5, 2, 9, 1, 3, 6, 7, 8}},
  };
  // An empty name means no filter, just like no name, but an unknown name gives an empty list.
  // Treating the two alike would list other subjects' charts under a mistyped name.
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name.value_or("(none)"));
    const Json charts = get_charts(name);
    EXPECT_EQ(ids(charts), expected);
    // Chart 8 is stored with code, so there is something to strip in the cases that list it.
    for (const Json& c : charts) EXPECT_FALSE(c.contains("chart_code"));
  }

  put_config_json("user_charts.json", {{"user_charts", {{{"id", 1}, {"user_id", 7}, {"chart_code", "x"}},
                                                        {{"id", 2}, {"user_id", "7"}},
                                                        {{"id", 3}, {"user_id", 8}},
                                                        {{"id", 4}, {"user_id", 7.0}}}}});
  // Owners equal as JSON values: 7 and 7.0 alike, the text "7" not.
  EXPECT_EQ(ids(load_user_charts(Json(7))), (std::vector<int>{1, 4}));
  EXPECT_EQ(ids(load_user_charts(Json("7"))), (std::vector<int>{2}));
  EXPECT_EQ(ids(load_user_charts(Json(9))), (std::vector<int>{}));
  EXPECT_EQ(ids(load_user_charts()), (std::vector<int>{1, 2, 3, 4}));
  // value_or turns a chart that was not found into a null value, so the comparison fails in the
  // ordinary way instead of throwing.
  EXPECT_EQ(get_user_chart_by_id(3).value_or(Json())["user_id"], 8);
  EXPECT_EQ(get_user_chart_by_id(1).value_or(Json()).contains("chart_code"), false);
  EXPECT_EQ(get_user_chart_by_id(99), std::nullopt);
}

TEST_F(Stores, ANewSubjectNeverInheritsTheReferencesOfADeletedOne) {
  // The new id is one above the highest found in any of these places, and gaps are not filled: 1,
  // 2, 7 gives 8. Otherwise a chart or right still naming 12 would attach itself to a new subject
  // 12. Texts count once trimmed, so " 30 " gives 31. In the last case only the text "4" is
  // usable, which gives 5.
  struct Case {
    const char* name;
    Json subjects, charts, user_charts, dashboards, users;
    std::int64_t expected;
  } cases[] = {
      {"empty installation", Json::array(), nullptr, nullptr, nullptr, nullptr, 1},
      {"subjects 1, 2, 7", {{{"id", 1}}, {{"id", 2}}, {{"id", 7}}}, nullptr, nullptr, nullptr, nullptr, 8},
      {"a system chart of deleted subject 12", {{{"id", 1}}}, {{"charts", {{{"subject_id", 12}}}}}, nullptr, nullptr, nullptr, 13},
      {"a user chart naming \"15\"", Json::array(), nullptr, {{"user_charts", {{{"subject_id", "15"}}}}}, nullptr, nullptr, 16},
      {"a dashboard of 20", Json::array(), nullptr, nullptr, {{{"subject_id", 20}}}, nullptr, 21},
      {"a user's right to \" 30 \"", Json::array(), nullptr, nullptr, nullptr,
       {{"ayse", {{"id", 2}, {"allowed_subjects", {"", " 30 ", "x"}}}}}, 31},
      {"negative, text and package ids do not count",
       {{{"id", -99901}}, {{"id", "3f2a9c1e-0000-4000-8000-000000000000"}}, {{"id", "4"}}},
       {{"charts", {{{"subject_id", -5}}, {{"subject_id", "abc"}}}}}, nullptr, nullptr, nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case resets again; a leftover chart of subject
    // 12 would raise the results after it. A null below means that the file is not written at all.
    reset_installation();
    if (!c.charts.is_null()) put_config_json("charts_config.json", c.charts);
    if (!c.user_charts.is_null()) put_config_json("user_charts.json", c.user_charts);
    if (!c.dashboards.is_null()) put_config_json("dashboards.json", c.dashboards);
    if (!c.users.is_null()) put_config_json("users.json", c.users);
    // The subjects are passed in by the caller, while the other references are read from their
    // files.
    EXPECT_EQ(next_subject_id(c.subjects), c.expected);
  }
}

// Two dataset saves (each adds its dataset, then records the rows written) and a subject edit
// from the page, at the same time, many times over: every change must be in the file.
TEST_F(Stores, ConcurrentDatasetSavesAndASubjectEditAllSurvive) {
  put_config_json("subjects.json", {{"subjects", {{{"id", 1}, {"name", "Satış"}, {"description", ""}, {"enabled", true},
                                                   {"order", 1}, {"statistical_cards", Json::array()}}}}});
  // Being a compile-time constant, this can be read in the lambdas without a capture.
  constexpr int kRounds = 40;
  auto dataset_saver = [](const std::string& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = prefix + std::to_string(i);
      // The prefix keeps ids apart between the threads, "A0" from "B0". A failed ASSERT returns
      // from this lambda only, so the other threads run on.
      ASSERT_EQ(update_subject(1,
                               [&](Json& subject) {
                                 // The subject starts without "queries" and "etl"; push_back on
                                 // the null that the lookup creates makes the array.
                                 subject["queries"].push_back({{"id", "q-" + id}, {"name", id}});
                                 subject["etl"].push_back({{"id", id}, {"name", id + " (Ham Veri)"}, {"row_count", 0}});
                               }),
                WriteOutcome::saved);
      // A second, separate update, so other writers can get in between. If one of them wrote back
      // an older copy, the dataset would vanish or its count would return to 0.
      ASSERT_EQ(update_dataset(id, [&](Json& etl, Json&) { etl["row_count"] = 1000 + i; }), WriteOutcome::saved);
    }
  };
  std::thread a(dataset_saver, "A");
  std::thread b(dataset_saver, "B");
  std::thread editor([] {
    for (int i = 0; i < kRounds; ++i) {
      // The arguments are texts: "1" finds the subject whose id is the number 1, and "2" is stored
      // as the number 2. The edit must change these fields without touching datasets added
      // meanwhile.
      const SubjectChange change = edit_subject("1", "Satış " + std::to_string(i), "açıklama", "2",
                                                R"([{"title": "Ciro", "operation": "sum"}])");
      ASSERT_EQ(change.outcome, WriteOutcome::saved);
    }
  });
  // All writers must be finished before the file is read, and destroying a thread that is still
  // joinable would end the program.
  a.join();
  b.join();
  editor.join();

  const Json subject = load_subjects().at(0);
  // The editor alone changes the name, so its last round, "Satış 39", must stand. An earlier
  // number would mean that a dataset save wrote back an old copy.
  EXPECT_EQ(subject["name"], "Satış " + std::to_string(kRounds - 1));
  EXPECT_EQ(subject["order"], 2);
  EXPECT_EQ(subject["statistical_cards"], Json::parse(R"([{"title": "Ciro", "operation": "sum"}])"));
  // Two savers of 40 rounds make 80 datasets and 80 queries.
  ASSERT_EQ(subject["etl"].size(), 2u * kRounds);
  ASSERT_EQ(subject["queries"].size(), 2u * kRounds);
  for (const Json& etl : subject["etl"]) {
    const std::string id = etl["id"];
    // The digits after the one-letter prefix are the round: "A7" must hold 1007, and 0 would show
    // that its second update was lost.
    EXPECT_EQ(etl["row_count"], 1000 + std::stoi(id.substr(1))) << id;
  }
}

TEST_F(Stores, LookupsByIdCompareTextForms) {
  put_config_json("subjects.json",
                  {{"subjects", {{{"id", 3}, {"name", "Üç"}},
                                 {{"id", "3"}, {"name", "text three"}, {"etl", {{{"id", "e1"}, {"name", "E1"}}}}},
                                 {{"id", 5}, {"etl", {{{"id", 42}, {"name", "numeric id"}, {"duckdb_table", "etl_5_42"},
                                                       {"row_count", 9}}}}}}}});
  // Both the number 3 and the text "3" match by text form; the first in the file wins.
  EXPECT_EQ(find_subject("3").value_or(Json())["name"], "Üç");
  EXPECT_EQ(find_subject(5).value_or(Json())["id"], 5);
  EXPECT_EQ(find_subject(6), std::nullopt);
  // The stored id is the number 42, found by its text. ASSERT is needed because the next line
  // dereferences the result.
  ASSERT_TRUE(find_dataset("42"));
  EXPECT_EQ(find_dataset("42")->subject["id"], 5);
  // The first subject of the id without an "etl" key is passed over.
  EXPECT_EQ(get_subject_etls("3"), Json::parse(R"([{"id": "e1", "name": "E1", "duckdb_table": null, "row_count": 0}])"));
  // The listing has the same four keys whatever is stored: "e1" above gets null and 0 for what it
  // lacks, while stored values pass through and the id stays a number.
  EXPECT_EQ(get_subject_etls(5), Json::parse(R"([{"id": 42, "name": "numeric id", "duckdb_table": "etl_5_42", "row_count": 9}])"));
  EXPECT_EQ(get_subject_etls(9), Json::array());
  // An unknown id has an outcome of its own, so a caller can tell it from a completed save.
  EXPECT_EQ(update_dataset("nope", [](Json&, Json&) {}), WriteOutcome::not_found);
  EXPECT_EQ(update_subject(9, [](Json&) {}), WriteOutcome::not_found);
}

}  // namespace
}  // namespace vx::subjects
