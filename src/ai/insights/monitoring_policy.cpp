// The AI monitoring policy, its fingerprint and the evaluation of a dashboard.
#include "ai/insights/monitoring_policy.h"

#include "ai/gateway/provider_resolution.h"
#include "ai/insights/dashboard_sources.h"
#include "app/users/current_user.h"
#include "data/columns/columns_data.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"

#include <openssl/evp.h>

#include <algorithm>
#include <set>

namespace vx::ai {
namespace {

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// Each byte gives two digits, high half first, so 0x0a is written "0a" and a SHA-256 digest is
// always 64 characters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// The first present, non-empty member of `keys`, as trimmed lower-case text.
std::string descriptor_field(const Json& entry, std::initializer_list<const char*> keys) {
  // The first non-empty member decides, even if trimming leaves nothing: a name of "  " yields ""
  // and the next key is not tried. " Amount " yields "amount".
  for (const char* key : keys) {
    auto it = entry.find(key);
    if (it != entry.end() && py::truthy(*it)) return py::lower(py::strip(text_of(*it)));
  }
  return "";
}

std::size_t ai_widget_count(const Json& layout) {
  if (!layout.is_array()) return 0;
  return static_cast<std::size_t>(std::count_if(layout.begin(), layout.end(), is_ai_insight_widget));
}

Json id_list(const std::vector<std::string>& ids) {
  Json out = Json::array();
  for (const std::string& id : ids) out.push_back(id);
  return out;
}

std::string now_text() { return py::isoformat(py::now_local()); }

}  // namespace

// Stored approvals are compared with digests made here. Changing the separators, the key order or
// the escaping changes every fingerprint, and each approved dashboard would then read as
// "policy_changed".
std::string canonical_digest(const Json& value) {
  json::DumpOptions options;
  options.ensure_ascii = false;
  options.sort_keys = true;
  options.item_separator = ", ";
  options.key_separator = ": ";
  return sha256_hex(json::dumps(value, options));
}

Json _build_etl_schema_signatures(const std::vector<std::string>& etl_ids) {
  Json out = Json::object();
  const dashboards::ColumnSources sources = dashboards::local_column_sources();
  for (const std::string& id : etl_ids) {
    // A dataset listed twice is read and signed once.
    if (out.contains(id)) continue;
    const Json data = dashboards::get_etl_columns_data(sources, id);
    const Json columns = data.is_object() && data.contains("columns_data") ? data["columns_data"] : Json::array();
    std::vector<std::pair<std::string, std::string>> entries;
    if (columns.is_array())
      for (const Json& entry : columns) {
        if (!entry.is_object()) continue;
        std::string name = descriptor_field(entry, {"name", "column"});
        // A column without a name cannot be identified, so it does not enter the signature.
        if (name.empty()) continue;
        entries.emplace_back(std::move(name), descriptor_field(entry, {"type", "dtype"}));
      }
    // Sorting by name and then type makes the signature independent of column order: (b, int), (a,
    // text) signs the same as (a, text), (b, int). Renaming, retyping, adding or removing a named
    // column changes it.
    std::sort(entries.begin(), entries.end());
    Json list = Json::array();
    for (auto& [name, type] : entries) list.push_back(Json{{"name", name}, {"type", type}});
    out[id] = canonical_digest(list);
  }
  return out;
}

// Unlike the schema signatures, the names keep their case, so "Name" and "name" are two columns.
// For an allowed dataset [" Name ", "Name", ""] becomes ["Name"].
Json _normalize_mask_columns_by_etl(const Json& mask_columns_by_etl, const std::vector<std::string>& etl_ids) {
  Json out = Json::object();
  if (!mask_columns_by_etl.is_object()) return out;
  const std::set<std::string> allowed(etl_ids.begin(), etl_ids.end());
  for (auto it = mask_columns_by_etl.begin(); it != mask_columns_by_etl.end(); ++it) {
    if (!allowed.count(it.key()) || !it.value().is_array()) continue;
    Json cleaned = Json::array();
    std::set<std::string> seen;
    for (const Json& column : it.value()) {
      std::string name = py::strip(text_of(column));
      if (name.empty() || !seen.insert(name).second) continue;
      cleaned.push_back(std::move(name));
    }
    // A dataset whose names were all blank still gets an entry, with an empty list.
    out[it.key()] = std::move(cleaned);
  }
  return out;
}

// The ids are sorted on a copy, so the order in which the layout mentions its datasets does not
// matter. The layout itself adds only its widget count: moving a widget keeps the approval, adding
// a second AI Insight widget turns the count from 1 to 2 and voids it. The mask settings are not
// part of the digest.
std::string _build_ai_monitoring_fingerprint(const Json& layout, const std::string& provider_scope,
                                             const std::vector<std::string>& etl_ids, const Json& schema_signatures) {
  std::vector<std::string> sorted = etl_ids;
  std::sort(sorted.begin(), sorted.end());
  return canonical_digest(Json{{"provider_scope", provider_scope},
                               {"etl_ids", id_list(sorted)},
                               {"schema_signatures", schema_signatures},
                               {"ai_widget_count", ai_widget_count(layout)}});
}

// The fingerprint must be built from the same inputs as in
// _evaluate_dashboard_ai_monitoring_state; if one side gains or loses an input, a fresh approval
// no longer matches. The record is only returned, and storing it is the caller's task.
Json _build_ai_monitoring_policy_from_layout(const Json& layout, const Json& mask_identifiers,
                                             const Json& mask_columns_by_etl) {
  const Json steps = layout.is_array() ? layout : Json::array();
  const std::vector<std::string> etl_ids = _extract_dashboard_ai_monitoring_etl_ids(steps);
  const std::string scope = _get_ai_provider_scope();
  // With the "online" scope masking is on even when the caller passed false; with another scope
  // the caller's value decides.
  const bool mask = scope == "online" || _truthy(mask_identifiers);
  const Json mask_columns = _normalize_mask_columns_by_etl(
      py::truthy(mask_columns_by_etl) ? mask_columns_by_etl : Json::object(), etl_ids);
  const Json signatures = _build_etl_schema_signatures(etl_ids);
  const std::string fingerprint = _build_ai_monitoring_fingerprint(steps, scope, etl_ids, signatures);
  // Built outside a request (a test, a script), the record names no approver.
  const Json approver = web::has_request_context() ? users::current_user().id.value_or(nullptr) : Json();
  Json policy = Json::object();
  policy["approved"] = true;
  policy["status"] = "approved";
  policy["approved_at"] = now_text();
  policy["approved_by_user_id"] = approver;
  policy["provider_scope"] = scope;
  policy["etl_ids"] = id_list(etl_ids);
  policy["schema_signatures"] = signatures;
  policy["fingerprint"] = fingerprint;
  policy["mask_identifiers"] = mask;
  policy["mask_columns_by_etl"] = mask_columns;
  policy["updated_at"] = now_text();
  return policy;
}

bool has_ai_insight_widget(const Json& layout) { return ai_widget_count(layout) > 0; }

// The fingerprint is computed anew from the current layout, provider scope and columns on each
// call, so a change in any of them shows up without the stored policy being touched.
Json _evaluate_dashboard_ai_monitoring_state(const Json& dashboard) {
  const Json layout = dashboard.is_object() && dashboard.contains("layout") ? dashboard["layout"] : Json::array();
  // Answered before the provider or any column data is read. This result has no `provider_scope`,
  // `schema_signatures` or `current_fingerprint`, so readers must look at `required` first.
  if (!has_ai_insight_widget(layout))
    return Json{{"required", false}, {"approved", true}, {"reason", "not_required"}, {"policy", Json::object()},
                {"etl_ids", Json::array()}};
  const std::vector<std::string> etl_ids = _extract_dashboard_ai_monitoring_etl_ids(layout);
  const std::string scope = _get_ai_provider_scope();
  const Json signatures = _build_etl_schema_signatures(etl_ids);
  const std::string fingerprint = _build_ai_monitoring_fingerprint(layout, scope, etl_ids, signatures);
  // The dashboard is surely an object here: anything else was given an empty layout above and has
  // already returned.
  auto stored = dashboard.find("ai_monitoring_policy");
  const Json policy = stored != dashboard.end() && stored->is_object() ? *stored : Json::object();
  std::string reason = "approved";
  // Approval is tested before the fingerprint, so a dashboard without a policy reads
  // "not_approved" rather than "policy_changed". An approved policy that lacks a fingerprint is
  // compared as "", which never equals a 64-digit digest, and reads "policy_changed".
  if (!_truthy(policy.contains("approved") ? policy["approved"] : Json()))
    reason = "not_approved";
  else if ((policy.contains("fingerprint") && py::truthy(policy["fingerprint"]) ? text_of(policy["fingerprint"])
                                                                               : std::string()) != fingerprint)
    reason = "policy_changed";
  return Json{{"required", true},
              {"approved", reason == "approved"},
              {"reason", reason},
              {"policy", policy},
              {"provider_scope", scope},
              {"etl_ids", id_list(etl_ids)},
              {"schema_signatures", signatures},
              {"current_fingerprint", fingerprint}};
}

}  // namespace vx::ai
