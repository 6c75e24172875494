// The semantic model bundle of a dataset: its named profiles and the active one.
//
// SemanticModelBundle keys, in order: "etl_id", "active_profile_id" (the "profile_id" of one of
// the profiles), "profiles" (at least one SemanticModel, no two with one "profile_id"),
// "updated_at". A record without "profiles" is read as the older one-model form.
#pragma once

#include "data/semantic/semantic_model.h"

namespace vx::charts {

using SemanticModelBundle = Json;

// One empty "default_profile" profile, never saved.
SemanticModelBundle _default_bundle(const Json& etl_id = "");

// One profile of a bundle: normalize_semantic_model of the same arguments.
SemanticModel _normalize_bundle_profile(const Json& item, const Json& etl_id = "", const Json& available_columns = nullptr);

// A new, valid bundle for any value. A "profiles" value that is not a list holds no profiles;
// a bundle without usable profiles becomes the default bundle. The stored active profile is
// compared in identifier form, so "Sales" names the profile "sales".
SemanticModelBundle normalize_semantic_bundle(const Json& bundle, const Json& etl_id = "",
                                              const Json& available_columns = nullptr);

// The active profile of the normalised bundle (its first profile when none is named).
SemanticModel get_active_semantic_profile(const Json& bundle, const Json& etl_id = "",
                                          const Json& available_columns = nullptr);

}  // namespace vx::charts
