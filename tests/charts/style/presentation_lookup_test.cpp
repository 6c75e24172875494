// Presentation options and the style triple of a metric spec.
#include "charts/style/presentation_lookup.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

TEST(PresentationLookup, TheSpecsOwnObjectOrAnEmptyOne) {
  const Json spec = {{"presentation", {{"show_labels", "end"}}}};
  const Json& p = resolve_presentation(spec);
  // The result refers into the spec, so it is valid only as long as the spec lives and is not
  // changed; comparing addresses is what proves that nothing was copied.
  EXPECT_EQ(&p, &spec["presentation"]);  // the same object, not a copy
  const Json empty_spec = {{"presentation", Json::object()}};
  // An empty object that is present is returned itself, not replaced by the fallback.
  EXPECT_EQ(&resolve_presentation(empty_spec), &empty_spec["presentation"]);
  for (const Json& s : {Json::object(), Json({{"presentation", nullptr}}), Json({{"presentation", {1, 2}}}),
                        Json({{"presentation", "end"}}), Json({{"presentation", 3}})}) {
    EXPECT_EQ(resolve_presentation(s), Json::object()) << s.dump();
  }
  // A bad presentation value is tolerated, but a spec that is no object is an error; resolve_style
  // below accepts even a text as spec.
  EXPECT_THROW(resolve_presentation(Json::array()), vx::py::TypeError);
}

TEST(PresentationLookup, StyleTriple) {
  const Json vivid = {"#4F46E5", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#06B6D4"};
  struct Case {
    Json spec;
    const char* template_name;
    double opacity;
    Json palette;
  } cases[] = {
      {Json::object(), "plotly_white", 0.85, vivid},
      {"not a mapping", "plotly_white", 0.85, vivid},
      {{{"style", {{"template", "   "}, {"opacity", 0}}}}, "plotly_white", 0.85, vivid},
      {{{"style", {{"template", "plotly_dark"}, {"opacity", "0"}, {"barColor", "#123456"}}}}, "plotly_dark", 0.0,
       {"#123456"}},
  };
  for (const auto& c : cases) {
    // The number 0 counts as unset and gives 0.85, while the text "0" is parsed and gives 0.0. A
    // barColor replaces the whole palette with that one colour.
    const StyleTriple t = resolve_style(c.spec);
    EXPECT_EQ(t.template_name, c.template_name) << c.spec.dump();
    EXPECT_EQ(t.opacity, c.opacity) << c.spec.dump();
    EXPECT_EQ(t.palette, c.palette) << c.spec.dump();
  }
}

}  // namespace
}  // namespace vx::charts
