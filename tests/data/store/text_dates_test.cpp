// Time grains over dates stored as text: the grouped read that groups by the texts first (each
// text parsed once) answers what parsing every row answers.
#include "platform/frame/records.h"
#include "platform/sql/fail_hook.h"
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using json::Json;

// Runs each grouped query twice on one table, once with metrics that groups of equal texts can be
// combined into and once with a distinct count added, and requires equal answers. The fail hook
// fails nothing in this test; it collects the SELECT statements, and the name __vx_text_0 in the
// last one tells which form was used. The loops cover six grains, with and without a second
// dimension and with and without a filter.
Json rows_of(const frame::Frame& df) { return frame::to_records(df); }

Json dims(const char* op, bool with_region) {
  Json out = Json::array({{{"column", "Tarih"}, {"op", op}, {"alias", "t"}}});
  if (with_region) out.push_back({{"column", "bolge"}, {"op", "first_letter"}, {"alias", "b"}});
  return out;
}

TEST_F(StoreTest, TextDateGrainsGroupedByTheirTextsAnswerAsEveryRowParsed) {
  // ISO, day-first with dots, month-first with slashes, with a time, unreadable, empty, null.
  Json rows = Json::array();
  const char* dates[] = {"2024-01-31", "31.01.2024", "02/15/2024", "2024-02-15 10:30:00", "15.03.2025 08:00",
                         "yarın",      "",           nullptr,      "2024-12-01",          "01.12.2024"};
  // The ten dates each come up four times, out of step with the regions and the null amounts.
  // "2024-01-31" falls on rows 0, 10, 20 and 30, with Ege, Marmara, İç Anadolu, Ege and null, 15,
  // 30, 45, so an average combined from groups must count only the amounts present.
  for (int i = 0; i < 40; ++i) {
    const char* d = dates[i % 10];
    rows.push_back({{"Tarih", d ? Json(d) : Json(nullptr)},
                    {"bolge", i % 3 == 0 ? "Ege" : i % 3 == 1 ? "Marmara" : "İç Anadolu"},
                    {"tutar", i % 7 == 0 ? Json(nullptr) : Json(i * 1.5)},
                    {"adet", i}});
  }
  ASSERT_TRUE(create_table_from_dataframe(frame::from_records(rows), "satis"));

  const Json metrics = Json::array({{{"column", "tutar"}, {"agg", "sum"}, {"alias", "toplam"}},
                                    {{"column", "tutar"}, {"agg", "avg"}, {"alias", "ortalama"}},
                                    {{"column", "adet"}, {"agg", "min"}, {"alias", "en_az"}},
                                    {{"column", "adet"}, {"agg", "max"}, {"alias", "en_cok"}},
                                    {{"column", "*"}, {"agg", "count"}, {"alias", "satir"}}});
  // A distinct count cannot be summed up from groups: with it the rows are parsed one by one.
  Json per_row_metrics = metrics;
  per_row_metrics.push_back({{"column", "adet"}, {"agg", "count_distinct"}, {"alias", "farkli"}});

  std::vector<std::string> statements;
  // Returning false lets the statement run, so the hook only observes.
  sql::set_fail_hook([&](std::string_view sql) {
    if (sql.starts_with("SELECT ")) statements.emplace_back(sql);
    return false;
  });
  for (const char* op : {"year", "quarter", "month", "year-quarter", "year-month", "date"})
    for (bool with_region : {false, true})
      for (const Json& filters : {Json::object(), Json{{"bolge", Json::array({"Ege", "Marmara"})}}}) {
        // Both queries get the same order because their rows are compared by position below.
        const Json order = Json::array({{{"key", "t"}}, {{"key", "toplam"}, {"direction", "DESC"}}});
        GroupedMetricsQuery grouped{dims(op, with_region), metrics, filters, nullptr, order, nullptr};
        GroupedMetricsQuery per_row{dims(op, with_region), per_row_metrics, filters, nullptr, order, nullptr};
        // Emptied so that the check after the first query cannot pass on a statement left from an
        // earlier round.
        statements.clear();
        Json fast = rows_of(get_grouped_metrics_dataframe("satis", grouped));
        ASSERT_FALSE(statements.empty());
        EXPECT_NE(statements.back().find("__vx_text_0"), std::string::npos) << statements.back();
        Json slow = rows_of(get_grouped_metrics_dataframe("satis", per_row));
        // The list is not emptied between the two queries: if the second sent no SELECT, the last
        // entry would still be the grouped one and this check would fail.
        EXPECT_EQ(statements.back().find("__vx_text_0"), std::string::npos);
        for (Json& r : slow) r.erase("farkli");
        ASSERT_EQ(fast.size(), slow.size()) << op;
        for (std::size_t i = 0; i < fast.size(); ++i)
          for (const auto& [key, value] : slow[i].items()) {
            // The two forms may add floats in a different order, so these values get a small
            // tolerance while counts, texts and nulls must match exactly.
            if (value.is_number_float())
              EXPECT_NEAR(fast[i][key].get<double>(), value.get<double>(), 1e-9) << op << " " << key;
            else
              EXPECT_EQ(fast[i][key], value) << op << " " << key << " " << with_region;
          }
      }
  // The hook refers to the local list, so it is removed while that list still exists; TearDown
  // runs only after the test body has ended.
  sql::set_fail_hook({});

  // A limit and an order on a name that is no answer column keep the per-row form.
  GroupedMetricsQuery odd{dims("year", false), metrics, Json::object(), nullptr,
                          Json::array({{{"key", "tutar"}}}), 2};
  // "tutar" is a stored column, but the answer names it only by the aliases toplam and ortalama,
  // so ordering by it throws.
  EXPECT_ANY_THROW(get_grouped_metrics_dataframe("satis", odd));
  GroupedMetricsQuery limited{dims("year", false), metrics, Json::object(), nullptr,
                              Json::array({{{"key", "t"}}}), 2};
  EXPECT_EQ(rows_of(get_grouped_metrics_dataframe("satis", limited)).size(), 2u);
}

}  // namespace
}  // namespace vx::store::testing
