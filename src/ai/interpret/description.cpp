// One plain sentence on what a chart specification shows.
#include "ai/interpret/interpret.h"

#include "app/foundation/languages.h"
#include "charts/spec/metric_spec.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

namespace vx::ai::interpret {
namespace {

// Null and missing members both read as the empty text. The strip matters for the choice of
// sentence, because a name made only of spaces then counts as not given.
std::string member_text(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  return py::strip(it->is_string() ? it->get<std::string>() : py::str(*it));
}

// The text under `key` in `t`, or `fallback` when the files do not hold one.
std::string text_or(const foundation::Translator& t, const std::string& key, const std::string& fallback) {
  // A translator result equal to the key itself is taken as "no such text", as is anything that is
  // not a string.
  const Json value = t(key);
  return value.is_string() && value.get<std::string>() != key ? value.get<std::string>() : fallback;
}

}  // namespace

std::string _build_metric_spec_description(const Json& metric_spec, const Json& lang) {
  const Json spec = metric_spec.is_object() ? charts::normalize_metric_spec(metric_spec) : Json::object();
  if (!spec.is_object() || spec.empty()) return "";
  const std::string family = py::lower(member_text(spec, "chart_family"));
  const std::string x_dimension = member_text(spec, "x_dimension");
  const std::string breakout = member_text(spec, "breakout_dimension");
  std::string aggregation;
  std::string measure_column;
  // Only the first measure is described; further ones leave no trace in the sentence.
  if (auto it = spec.find("measures"); it != spec.end() && it->is_array() && !it->empty() && it->front().is_object()) {
    aggregation = py::lower(member_text(it->front(), "aggregation"));
    measure_column = member_text(it->front(), "column");
  }
  const std::string lang_text = lang.is_string() ? lang.get<std::string>() : py::str(lang);
  // Anything whose lower-case form does not begin with "tr" is described in English, so "TR-tr"
  // gives Turkish and "de" gives English.
  const foundation::Translator t = foundation::get_translator(py::lower(lang_text).starts_with("tr") ? "tr" : "en");

  // A family without a phrase of its own is shown under its lower-cased name, but an aggregation
  // without one becomes empty.
  const std::string family_text = text_or(t, "chart_wizard.family_phrase_" + family, family);
  const std::string agg_text = aggregation.empty() ? "" : text_or(t, "chart_wizard.description_agg_" + aggregation, "");
  // Both forms are offered to the templates, so that a sentence can open with the family or name
  // it further on.
  const std::string capital = py::capitalize(family_text);
  const auto sentence = [&](const char* key) {
    return text::fill_placeholders(text_or(t, std::string("chart_wizard.") + key, ""),
                                   {{"Family", capital},
                                    {"family", family_text},
                                    {"agg", agg_text},
                                    {"x", x_dimension},
                                    {"breakout", breakout},
                                    {"measure", measure_column}});
  };
  // The most specific sentence wins. A breakout without an x dimension does not count, so such a
  // specification falls through to the measure sentence or the distribution one. A measure on "*"
  // has no column to name and is described as a distribution.
  if (!breakout.empty() && !x_dimension.empty()) return sentence("description_by_two");
  if (!x_dimension.empty()) return sentence("description_by_one");
  if (!measure_column.empty() && measure_column != "*") return sentence("description_for_measure");
  return sentence("description_distribution");
}

}  // namespace vx::ai::interpret
