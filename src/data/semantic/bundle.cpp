// Normalisation of semantic model bundles.
#include "data/semantic/bundle.h"

#include "platform/json/members.h"

#include <unordered_set>

namespace vx::charts {

namespace {

using json::member_or_null;

// Turns an arbitrary JSON value into a bundle with at least one profile, unique profile ids and an
// active id that names one of them. Three inputs are told apart: a value that is no record becomes
// the default bundle, a record without "profiles" is wrapped as a single profile, and otherwise
// the listed profiles are normalised one by one. Picking the active profile normalises first and
// so can rely on those guarantees.
const std::string& text_of(const Json& record, const char* key) { return record[key].get_ref<const std::string&>(); }

}  // namespace

SemanticModelBundle _default_bundle(const Json& etl_id) {
  SemanticModel profile = _default_model(etl_id);
  SemanticModelBundle b = Json::object();
  b["etl_id"] = _safe_text(etl_id);
  // The id is copied out before the profile is moved into the list below.
  b["active_profile_id"] = profile["profile_id"];
  b["profiles"] = Json::array({std::move(profile)});
  b["updated_at"] = "";
  return b;
}

SemanticModel _normalize_bundle_profile(const Json& item, const Json& etl_id, const Json& available_columns) {
  return normalize_semantic_model(item, etl_id, available_columns);
}

SemanticModelBundle normalize_semantic_bundle(const Json& bundle, const Json& etl_id, const Json& available_columns) {
  if (!bundle.is_object()) return _default_bundle(etl_id);

  if (!bundle.contains("profiles")) {
    SemanticModel m = normalize_semantic_model(bundle, etl_id, available_columns);
    std::string etl = _safe_text(m["etl_id"]);
    std::string active = _safe_text(m["profile_id"]);
    std::string updated = _safe_text(m["updated_at"]);
    SemanticModelBundle b = Json::object();
    b["etl_id"] = etl.empty() ? _safe_text(etl_id) : etl;
    b["active_profile_id"] = active.empty() ? std::string("default_profile") : active;
    b["profiles"] = Json::array({std::move(m)});
    b["updated_at"] = std::move(updated);
    return b;
  }

  SemanticModelBundle out = Json::object();
  std::string etl = _safe_text(member_or_null(bundle, "etl_id"));
  if (etl.empty()) etl = _safe_text(etl_id);
  out["etl_id"] = etl;
  out["active_profile_id"] = _safe_text(member_or_null(bundle, "active_profile_id"));
  out["profiles"] = Json::array();
  out["updated_at"] = _safe_text(member_or_null(bundle, "updated_at"));

  Json& profiles = out["profiles"];
  const Json& given = member_or_null(bundle, "profiles");
  if (given.is_array()) {
    std::unordered_set<std::string> taken;
    const Json etl_json = etl;
    for (const auto& item : given) {
      // The bundle's own id, or the caller's when it has none, is handed down to profiles that
      // carry no etl_id.
      SemanticModel p = _normalize_bundle_profile(item, etl_json, available_columns);
      const std::string& id = text_of(p, "profile_id");
      // Of two profiles with one id the first stays: "Sales" and "sales" both normalise to
      // "sales", so the second is dropped.
      if (id.empty() || !taken.insert(id).second) continue;
      profiles.push_back(std::move(p));
    }
  }
  // For this default the caller's id comes before the one in the record.
  if (profiles.empty()) {
    const std::string arg = _safe_text(etl_id);
    return _default_bundle(arg.empty() ? Json(etl) : Json(arg));
  }

  const std::string wanted = _normalize_identifier(out["active_profile_id"], "");
  bool found = false;
  for (const auto& p : profiles) {
    if (!wanted.empty() && text_of(p, "profile_id") == wanted) {
      found = true;
      break;
    }
  }
  // An unknown or blank stored id falls back to the first profile, which exists because the empty
  // list was handled above.
  out["active_profile_id"] = found ? wanted : text_of(profiles.front(), "profile_id");
  return out;
}

SemanticModel get_active_semantic_profile(const Json& bundle, const Json& etl_id, const Json& available_columns) {
  SemanticModelBundle b = normalize_semantic_bundle(bundle, etl_id, available_columns);
  const std::string& active = text_of(b, "active_profile_id");
  for (auto& p : b["profiles"]) {
    // b is local, so the profile can be moved out instead of copied.
    if (text_of(p, "profile_id") == active) return std::move(p);
  }
  return std::move(b["profiles"].front());
}

}  // namespace vx::charts
