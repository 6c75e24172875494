// The metric spec of a posted chart form and a stored chart prepared for a wizard page.
#include "charts/manage/metric_spec_request.h"

#include "charts/spec/metric_spec.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Tests what the wizard is handed: a spec read from a posted form field with a fallback, and a
// stored chart completed for editing. Both parts compare whole JSON values, and expected specs
// come from normalize_metric_spec itself. The rules of normalising are therefore not tested here,
// only when it is applied.
Json J(const char* text) { return json::loads(text); }

const Json kStored = J(R"({"chart_family": "pie", "measures": [{"column": "amount", "aggregation": "sum"}]})");
const Json kPosted = J(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "qty"}]})");

TEST(MetricSpecFromRequest, ReadsAnObjectOrFallsBack) {
  struct Case {
    const char* what;
    std::optional<std::string> raw;
    Json fallback;
    Json expected;
  };
  const Json normalized_stored = normalize_metric_spec(kStored);
  // The way the text fails decides how the fallback returns. Valid JSON of the wrong kind, such as
  // a list or null, returns it untouched; text that does not parse, including an empty one,
  // returns it normalised.
  const Case cases[] = {
      {"absent, no fallback", std::nullopt, nullptr, nullptr},
      {"blanks and line breaks, no fallback", " \n\t ", nullptr, nullptr},
      {"an object with blanks around it", "  " + kPosted.dump() + "\n", nullptr, normalize_metric_spec(kPosted)},
      {"an object replaces the fallback whole", kPosted.dump(), kStored, normalize_metric_spec(kPosted)},
      {"an array keeps the fallback as it is", "[1, 2]", kStored, kStored},
      {"null keeps the fallback as it is", "null", "legacy text", "legacy text"},
      {"not JSON: the fallback normalised", "{chart", kStored, normalized_stored},
      {"empty: the fallback normalised", "", kStored, normalized_stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_parse_metric_spec_from_request(c.raw, c.fallback), c.expected);
  }
}

TEST(PrepareChartForWizard, CarriesTitleAndTypeWithoutChangingTheChart) {
  const Json chart = {{"id", 1}, {"title", "Sales"}, {"description", "d"}, {"chart_type", ""}, {"metric_spec", kStored}};
  const Json prepared = _prepare_chart_for_wizard_edit(chart);
  EXPECT_EQ(prepared["metric_spec"]["title"], "Sales");
  EXPECT_EQ(prepared["metric_spec"]["description"], "d");
  // The chart's own type is empty, so it is filled from the spec's family.
  EXPECT_EQ(prepared["chart_type"], "pie");
  EXPECT_EQ(prepared["title"], "Sales");
  EXPECT_EQ(chart["metric_spec"], kStored);  // the argument is not changed

  Json titled = chart;
  titled["metric_spec"]["title"] = "Revenue";
  titled["chart_type"] = "bar";
  // Values already present win: the spec keeps "Revenue" over the chart's "Sales", and "bar" stays
  // although the family is pie.
  const Json kept = _prepare_chart_for_wizard_edit(titled);
  EXPECT_EQ(kept["metric_spec"]["title"], "Revenue");
  EXPECT_EQ(kept["chart_type"], "bar");

  // A spec that is no object, or a chart that is no record, passes through unchanged.
  const Json text_spec = {{"id", 2}, {"metric_spec", "legacy"}};
  EXPECT_EQ(_prepare_chart_for_wizard_edit(text_spec), text_spec);
  EXPECT_EQ(_prepare_chart_for_wizard_edit(7), 7);
}

}  // namespace
}  // namespace vx::charts
