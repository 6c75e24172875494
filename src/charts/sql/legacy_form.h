// The single-measure (legacy) form of a metric spec, as the store chart builder's
// filter, validation and dimension readers take it: a metric spec already in that form
// passes through untouched, any other one is brought to canonical form and its first measure
// projected.
#pragma once

#include "platform/json/json.h"

#include <utility>

namespace vx::charts {

using Json = vx::json::Json;

// Either the argument itself (no copy; the view must not outlive it) or a projection owned by
// the view.
class LegacySpecView {
 public:
  static LegacySpecView same(const Json& spec) { return LegacySpecView(&spec, Json()); }
  static LegacySpecView owning(Json spec) { return LegacySpecView(nullptr, std::move(spec)); }
  LegacySpecView(const LegacySpecView&) = delete;
  LegacySpecView& operator=(const LegacySpecView&) = delete;
  LegacySpecView(LegacySpecView&& other) noexcept
      : owned_(std::move(other.owned_)), ref_(other.ref_) {}

  const Json& get() const noexcept { return ref_ ? *ref_ : owned_; }
  const Json& operator*() const noexcept { return get(); }
  const Json* operator->() const noexcept { return &get(); }
  // True when the view is the argument itself.
  bool passed_through() const noexcept { return ref_ != nullptr; }

 private:
  LegacySpecView(const Json* ref, Json owned) : owned_(std::move(owned)), ref_(ref) {}
  Json owned_;
  const Json* ref_;
};

// A record holding "time_dim", "series_dim", "metric_col", "agg" or "layers" (any value): that
// record. Any other record: the projection of its first measure (the empty record when it has
// none). Anything else: the empty record. The guard's failures pass to the caller.
LegacySpecView _coerce_metric_spec_legacy(const Json& metric_spec);

}  // namespace vx::charts
