// Style and presentation blocks reduced to what the renderers read.
#include "charts/spec/style.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }
// Both sides of a comparison pass through this, so spacing and line breaks in the expected
// literals do not matter.
std::string D(const Json& v) { return json::dumps(v); }

// Each key has its own rule, and a key that fails it is left out without harming the others.
// Palette and color_scheme are trimmed, lower-cased and must be known words: ' Vivid ' becomes
// 'vivid', 'rainbow' goes. Template is trimmed but keeps its case and accepts other text, as
// 'anything goes' shows. Keys such as bargap, orientation and opacity are dropped.
TEST(SanitizeStyle, KeptKeysInTheirAllowedForms) {
  // Colors must be a list; a single text is not wrapped into one. Blank and non-text entries are
  // removed, but a kept entry is not trimmed: ' #ff0000 ' keeps its spaces. If nothing is left,
  // the key itself goes. A text that holds JSON is not parsed and counts as no record, so it gives
  // an empty object.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"palette": " Vivid "})", R"({"palette": "vivid"})"},
      {R"({"palette": "rainbow"})", "{}"},
      {R"({"color_scheme": "MONOCHROME"})", R"({"color_scheme": "monochrome"})"},
      {R"({"color_scheme": "Default"})", R"({"color_scheme": "default"})"},
      {R"({"colors": "#ff0000"})", "{}"},
      {R"({"colors": [" #ff0000 ", "", 12, null, "   "]})", R"({"colors": [" #ff0000 "]})"},
      {R"({"colors": []})", "{}"},
      {R"({"colors": ["", 1]})", "{}"},
      {R"({"template": "  Plotly_Dark  "})", R"({"template": "Plotly_Dark"})"},
      {R"({"template": "anything goes"})", R"({"template": "anything goes"})"},
      {R"({"template": "", "bargap": 0.1, "orientation": "h", "opacity": 0.4})", "{}"},
      {R"({"template": "t", "colors": ["a"], "color_scheme": "default", "palette": "ocean"})",
       R"({"palette": "ocean", "color_scheme": "default", "colors": ["a"], "template": "t"})"},
      {R"("{\"palette\": \"ocean\"}")", "{}"},
      {R"(["ocean"])", "{}"},
      {"null", "{}"},
  };
  // The input text is printed on failure because the cases have no names of their own.
  for (const auto& [in, out] : cases) EXPECT_EQ(D(_sanitize_style(J(in))), D(J(out))) << in;
}

// A reference line stands or falls with its value, which must read as a number: ' -1e3 ' gives
// -1000.0 and true gives 1.0, while '12,5', an empty text, null or a list drop the whole line.
// Zero is a real value and stays. The axis is 'x' in either letter case and falls back to 'y' for
// 'z' or nothing. A blank color is left out here, whereas identity_line writes an empty one.
TEST(SanitizePresentation, OverlaysInTheirAllowedForms) {
  // Quadrants and identity_line need an enabled that reads as yes, otherwise the block is dropped.
  // Inside enabled quadrants a bad part costs just itself: x_value 'abc' goes while y_value 5
  // stays as 5.0. Label values become text, null turning into an empty one. The switches
  // overlay_line and annotate_last_point differ: a clear no is kept as false, and only an
  // undecided word such as 'perhaps' removes the key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"reference_line": {"value": 0}})", R"({"reference_line": {"axis": "y", "value": 0.0, "label": ""}})"},
      {R"({"reference_line": {"axis": "X", "value": "12.5", "label": " Target ", "color": " red "}})",
       R"({"reference_line": {"axis": "x", "value": 12.5, "label": "Target", "color": "red"}})"},
      {R"({"reference_line": {"axis": "z", "value": "0"}})", R"({"reference_line": {"axis": "y", "value": 0.0, "label": ""}})"},
      {R"({"reference_line": {"value": true, "color": "  "}})", R"({"reference_line": {"axis": "y", "value": 1.0, "label": ""}})"},
      {R"({"reference_line": {"value": 100}})", R"({"reference_line": {"axis": "y", "value": 100.0, "label": ""}})"},
      {R"({"reference_line": {"value": " -1e3 "}})", R"({"reference_line": {"axis": "y", "value": -1000.0, "label": ""}})"},
      {R"({"reference_line": {"value": "abc"}})", "{}"},
      {R"({"reference_line": {"value": "12,5"}})", "{}"},
      {R"({"reference_line": {"value": [1]}})", "{}"},
      {R"({"reference_line": {"value": null}})", "{}"},
      {R"({"reference_line": {"value": ""}})", "{}"},
      {R"({"reference_line": {"axis": "x"}})", "{}"},
      {R"({"reference_line": 5})", "{}"},
      {R"({"identity_line": {"enabled": "evet"}})", R"({"identity_line": {"enabled": true, "label": "", "color": ""}})"},
      {R"({"identity_line": {"enabled": 1, "label": 2, "color": " #000 "}})",
       R"({"identity_line": {"enabled": true, "label": "2", "color": "#000"}})"},
      {R"({"identity_line": {"enabled": "hayır"}})", "{}"},
      {R"({"identity_line": {"enabled": "sure"}})", "{}"},
      {R"({"identity_line": {}})", "{}"},
      {R"({"quadrants": {"enabled": true, "x_value": "abc", "y_value": 5}})",
       R"({"quadrants": {"enabled": true, "y_value": 5.0}})"},
      {R"({"quadrants": {"enabled": "yes", "y_value": "", "x_value": "2", "threshold_mode": "Median"}})",
       R"({"quadrants": {"enabled": true, "x_value": 2.0, "threshold_mode": "median"}})"},
      {R"({"quadrants": {"enabled": true, "threshold_mode": "equal"}})", R"({"quadrants": {"enabled": true}})"},
      {R"({"quadrants": {"enabled": true, "labels": {"top_left": null, "mine": 3}}})",
       R"({"quadrants": {"enabled": true, "labels": {"top_left": "", "mine": "3"}}})"},
      {R"({"quadrants": {"enabled": true, "labels": "TL"}})", R"({"quadrants": {"enabled": true}})"},
      {R"({"quadrants": {"enabled": false, "x_value": 1}})", "{}"},
      {R"({"quadrants": {"x_value": 1}})", "{}"},
      {R"({"overlay_line": "hayır"})", R"({"overlay_line": false})"},
      {R"({"overlay_line": "perhaps"})", "{}"},
      {R"({"annotate_last_point": "yes"})", R"({"annotate_last_point": true})"},
      {R"({"show_labels": "INSIDE"})", R"({"show_labels": "inside"})"},
      {R"({"show_labels": "outside"})", "{}"},
      {R"({"bargap": 0.2, "max_length": 5, "opacity": 1})", "{}"},
      {R"({"annotate_last_point": false, "show_labels": "all", "overlay_line": true,
           "quadrants": {"enabled": 1}, "identity_line": {"enabled": true}, "reference_line": {"value": 1}})",
       R"({"reference_line": {"axis": "y", "value": 1.0, "label": ""},
           "identity_line": {"enabled": true, "label": "", "color": ""}, "quadrants": {"enabled": true},
           "overlay_line": true, "show_labels": "all", "annotate_last_point": false})"},
      {"[1]", "{}"},
      {"\"{}\"", "{}"},
  };
  // The case with all six blocks lists its input in the opposite order to the expected output, so
  // it also shows that the order of the input keys does not upset the result.
  for (const auto& [in, out] : cases) EXPECT_EQ(D(_sanitize_presentation(J(in))), D(J(out))) << in;
}

}  // namespace
}  // namespace vx::charts
