// Summaries, prompt hints and column enrichment of semantic models.
#include "data/semantic/semantic_hints.h"

#include "platform/json/members.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <unordered_map>

namespace vx::charts {

namespace {

using json::member_or_null;

// Derives read-only views of a semantic model: a status summary, hint text for a prompt and
// labelled column records. Each view first normalises its input, so the code after that can count
// on the fixed keys and text values of a normalised model. The bundle summary picks the active
// profile and then shares the summary code of a single model. None of these functions changes its
// arguments or keeps state between calls.
std::string text_at(const Json& record, const char* key) { return _safe_text(member_or_null(record, key)); }

Json summary_of(const SemanticModel& m) {
  const std::size_t dims = member_or_null(m, "dimensions").size();
  const std::size_t measures = member_or_null(m, "measures").size();
  const std::string time_dim = text_at(m, "default_time_dimension");
  Json out = Json::object();
  // Both kinds are needed for "configured". Three dimensions without a measure give "partial", and
  // so does a lone default time dimension; a label or description alone still counts as "missing".
  out["status"] = dims > 0 && measures > 0                        ? "configured"
                  : dims > 0 || measures > 0 || !time_dim.empty() ? "partial"
                                                                  : "missing";
  out["dimension_count"] = dims;
  out["measure_count"] = measures;
  out["default_time_dimension"] = time_dim;
  out["label"] = text_at(m, "label");
  out["profile_id"] = text_at(m, "profile_id");
  out["updated_at"] = text_at(m, "updated_at");
  return out;
}

// The fixed text pieces of one language, with their leading blanks and dashes, so the builder only
// puts values between them.
struct HintTexts {
  const char* heading;
  const char* time_dimension;
  const char* description;
  const char* dimensions;
  const char* column;
  const char* type;
  const char* synonyms;
  const char* measures;
};

// Filled by position: the order must follow the fields of HintTexts, and a new field needs a text
// in both languages.
constexpr HintTexts kEnglish = {"Semantic Hints:", "- Default time dimension: ", "- Description: ",
                                "- Dimensions:",   " -> column=",               " type=",
                                " | synonyms: ",   "- Measures:"};
constexpr HintTexts kTurkish = {"Semantik İpuçları:", "- Varsayılan zaman boyutu: ", "- Açıklama: ",
                                "- Boyutlar:",        " -> kolon=",                  " tip=",
                                " | eşanlamlılar: ",  "- Ölçüler:"};

}  // namespace

Json semantic_model_summary(const Json& model) {
  // A value that is no record has no id to offer; normalising then yields the empty default model,
  // whose status is "missing".
  const Json etl_id = model.is_object() ? member_or_null(model, "etl_id") : Json("");
  return summary_of(normalize_semantic_model(model, etl_id));
}

Json semantic_bundle_summary(const Json& bundle) {
  const Json etl_id = bundle.is_object() ? member_or_null(bundle, "etl_id") : Json("");
  SemanticModelBundle b = normalize_semantic_bundle(bundle, etl_id);
  Json out = summary_of(get_active_semantic_profile(b, b["etl_id"]));
  out["profile_count"] = member_or_null(b, "profiles").size();
  out["active_profile_id"] = text_at(b, "active_profile_id");
  return out;
}

std::string build_semantic_prompt_text(const Json& model, const Json& available_columns, const Json& lang,
                                       std::size_t max_dimensions, std::size_t max_measures) {
  // No id is passed in, so the name below can fall back only to an etl_id the model itself
  // carries.
  const SemanticModel m = normalize_semantic_model(model, "", available_columns);
  const HintTexts& t = lang.is_string() && lang.get_ref<const std::string&>() == "en" ? kEnglish : kTurkish;

  std::string name = text_at(m, "label");
  if (name.empty()) name = text_at(m, "etl_id");
  if (name.empty()) name = "-";
  const std::string description = text_at(m, "description");
  std::string time_dim = text_at(m, "default_time_dimension");
  if (time_dim.empty()) time_dim = "-";

  std::string out = t.heading;
  out += "\n- Model: " + name;
  out += std::string("\n") + t.time_dimension + time_dim;
  if (!description.empty()) out += std::string("\n") + t.description + description;

  const Json& dims = m["dimensions"];
  // A limit of 0 or an empty list gives 0, which leaves out the section's heading as well.
  const std::size_t n_dims = std::min(max_dimensions, dims.size());
  if (n_dims > 0) {
    out += std::string("\n") + t.dimensions;
    for (std::size_t i = 0; i < n_dims; ++i) {
      const Json& d = dims[i];
      // The values are read without checks because normalising has written these keys as text. A
      // line reads "  - Region -> column=region type=attribute", followed by " | synonyms: area,
      // zone" when there are any.
      out += "\n  - " + d["label"].get<std::string>() + t.column + d["column"].get<std::string>() + t.type +
             d["semantic_type"].get<std::string>();
      std::string synonyms;
      for (std::size_t k = 0; k < d["synonyms"].size(); ++k) {
        if (k > 0) synonyms += ", ";
        synonyms += d["synonyms"][k].get<std::string>();
      }
      if (!synonyms.empty()) out += t.synonyms + synonyms;
    }
  }
  const Json& measures = m["measures"];
  const std::size_t n_measures = std::min(max_measures, measures.size());
  if (n_measures > 0) {
    out += std::string("\n") + t.measures;
    for (std::size_t i = 0; i < n_measures; ++i) {
      const Json& x = measures[i];
      // Gives for example "  - Revenue -> sum(amount)"; the filters of a measure are not part of
      // the hint.
      out += "\n  - " + x["label"].get<std::string>() + " -> " + x["aggregation"].get<std::string>() + "(" +
             x["column"].get<std::string>() + ")";
    }
  }
  return out;
}

Json enrich_columns_data(const Json& columns_data, const Json& model) {
  const SemanticModel m = normalize_semantic_model(model);
  // The pointers lead into m, which stays alive and unchanged until the function returns.
  std::unordered_map<std::string, const Json*> by_column;
  for (const auto& d : m["dimensions"]) {
    const std::string column = text_at(d, "column");
    if (!column.empty()) by_column[py::lower(column)] = &d;
  }

  Json out = Json::array();
  if (!columns_data.is_array()) return out;
  for (const auto& entry : columns_data) {
    if (!entry.is_object()) continue;
    const std::string name = text_at(entry, "name");
    const Json* match = nullptr;
    if (!name.empty()) {
      auto it = by_column.find(py::lower(name));
      if (it != by_column.end()) match = it->second;
    }
    // An unmatched column goes through the same steps with this empty record, which gives blank
    // texts and an empty synonym list, so the added keys are present in each result.
    static const Json none = Json::object();
    const Json& d = match ? *match : none;
    const std::string label = text_at(d, "label");
    std::string display;
    // Label "Net Revenue" on column "amount" shows "Net Revenue · amount". Label "Region" on
    // "region" differs only in case and shows "Region" alone; without a label the column name is
    // shown.
    if (!label.empty() && py::lower(label) != py::lower(name)) {
      display = label + " · " + name;
    } else if (!label.empty()) {
      display = label;
    } else {
      display = name;
    }
    // The entry's other keys stay; values it already has under the keys set below are replaced.
    Json copy = entry;
    copy["semantic_label"] = label;
    copy["semantic_type"] = text_at(d, "semantic_type");
    copy["semantic_description"] = text_at(d, "description");
    copy["semantic_synonyms"] = member_or_null(d, "synonyms").is_array() ? member_or_null(d, "synonyms") : Json::array();
    copy["display_name"] = std::move(display);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace vx::charts
