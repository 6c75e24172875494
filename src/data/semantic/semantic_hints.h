// What the rest of the system reads of a semantic model: a status summary, the hint text handed
// to language models (English or Turkish), and column lists labelled with business names.
#pragma once

#include "data/semantic/bundle.h"

#include <cstddef>

namespace vx::charts {

// {"status": "configured" | "partial" | "missing", "dimension_count", "measure_count",
//  "default_time_dimension", "label", "profile_id", "updated_at"} of the normalised model.
Json semantic_model_summary(const Json& model);

// The summary of the bundle's active profile, then "profile_count" and "active_profile_id".
Json semantic_bundle_summary(const Json& bundle);

// The hint lines of the model, joined with "\n" (no line break at the end): English only for
// `lang` exactly "en", Turkish otherwise; at most `max_dimensions` dimensions and
// `max_measures` measures, in model order. With `available_columns`, items on other columns
// are left out.
std::string build_semantic_prompt_text(const Json& model, const Json& available_columns = nullptr,
                                       const Json& lang = "tr", std::size_t max_dimensions = 12,
                                       std::size_t max_measures = 12);

// A copy of every record of `columns_data` with "semantic_label", "semantic_type",
// "semantic_description", "semantic_synonyms" and "display_name" set from the dimension on
// its "name" (ignoring letter case; the later of two dimensions on one column wins). Entries
// that are not records are left out.
Json enrich_columns_data(const Json& columns_data, const Json& model);

}  // namespace vx::charts
