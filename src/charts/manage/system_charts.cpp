// System chart create, update, toggle and guarded deletion.
#include "charts/manage/system_charts.h"

#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "charts/manage/chart_ids.h"
#include "charts/manage/interaction_metadata.h"
#include "charts/manage/metric_spec_request.h"
#include "data/dashboard_store/chart_usage.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"

#include <exception>

namespace vx::charts {
namespace {

// Thrown inside a store cycle that found nothing to change: nothing is written.
struct NoSuchChart {};

ManageAnswer ok(std::string message) { return {200, {{"success", true}, {"message", std::move(message)}}}; }
// Differs from ok only in `success`, so a caller has to read that flag and not the status.
ManageAnswer refused(std::string message) { return {200, {{"success", false}, {"message", std::move(message)}}}; }
ManageAnswer save_failed() { return {500, {{"success", false}, {"message", common::tr("common.save_failed")}}}; }
ManageAnswer not_found() { return refused(common::tr("manage_charts.msg_not_found")); }

Json form_text_or_null(const web::MultiDict& form, const char* key) { return common::field_or_null(form, key); }

// The form's text when present and not empty, else null.
Json filled_or_null(const web::MultiDict& form, const char* key) {
  std::optional<std::string> value = common::filled(form, key);
  return value ? Json(*value) : Json(nullptr);
}

// The whole number of a field that must hold one; absent fails like an unreadable text.
std::int64_t required_int(const web::MultiDict& form, const char* key) {
  return common::required_whole_number_field(form, key);
}

using json::member_or_null;

// The separator goes in only once there is text: "Sales" and "Stock" with ", " give "Sales,
// Stock", and an empty list gives an empty text.
std::string joined(const Json& names, std::string_view separator) {
  std::string out;
  for (const Json& name : names) {
    if (!out.empty()) out += separator;
    out += py::str(name);
  }
  return out;
}

// The map is keyed by the id as text, so chart 12 is looked up under "12". A missing entry, or one
// that is no array, becomes an empty array, which both deletions read as a chart that no dashboard
// shows.
Json usage_of(const Json& usage_map, std::int64_t chart_id) {
  auto it = usage_map.find(std::to_string(chart_id));
  return it != usage_map.end() && it->is_array() ? *it : Json::array();
}

// The metric spec and axes a save computes before it takes the file's lock.
struct ChartFields {
  Json chart_type;
  Json metric_spec;
  Json meta;
};

}  // namespace

// nullopt tells the caller to fall back on its own fixed message, as both deletions do.
std::optional<std::string> translated_text(std::string_view key) {
  Json value = foundation::get_translator()(key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Numbers, metric spec and metadata are worked out before the store cycle, which is left with the
// new id, the default order and the append. This keeps the time under the file's lock short.
ManageAnswer add_chart(const web::MultiDict& form) {
  // Presence decides here, not content: a posted but empty order still goes to required_int, while
  // an empty subject_id on the next line means that there is none.
  const std::optional<std::int64_t> order =
      form.contains("order") ? std::optional<std::int64_t>(required_int(form, "order")) : std::nullopt;
  const Json subject_id = common::filled(form, "subject_id") ? Json(required_int(form, "subject_id")) : Json(nullptr);
  const Json chart_type = form.contains("chart_type") ? Json(form.get("chart_type")) : Json("bar");
  const Json spec = _parse_metric_spec_from_request(form.get_opt("metric_spec"));
  const Json meta = _build_interaction_metadata({.etl_id = form_text_or_null(form, "etl_id"), .x_column = nullptr, .y_column = nullptr,
                                                 .existing_hierarchy = nullptr, .metric_spec = spec});
  // A filled axis from the form wins; otherwise the axis that the metadata worked out is stored.
  const Json x_column = common::filled(form, "x_column") ? Json(form.get("x_column")) : meta["x_column"];
  const Json y_column = common::filled(form, "y_column") ? Json(form.get("y_column")) : meta["y_column"];

  // The default order is counted from the list handed over by the cycle: with four charts stored
  // and no posted order, the new chart gets 5. It has to be computed before the append, which
  // would raise the count.
  const bool saved = subjects::update_charts_config([&](Json& charts) {
    // Allocated inside the file's lock, so two additions never share an id.
    Json chart = {{"id", next_chart_id(charts)},
                  {"title", form_text_or_null(form, "title")},
                  {"description", form_text_or_null(form, "description")},
                  {"enabled", true},
                  {"order", order ? *order : static_cast<std::int64_t>(charts.size()) + 1},
                  {"chart_type", chart_type},
                  {"x_column", x_column},
                  {"y_column", y_column},
                  {"interaction_key_column", meta["interaction_key_column"]},
                  {"supports_cross_filter", meta["supports_cross_filter"]},
                  {"recommended_hierarchy", meta["recommended_hierarchy"]},
                  {"metric_spec", spec},
                  {"subject_id", subject_id},
                  {"etl_id", filled_or_null(form, "etl_id")}};
    charts.push_back(std::move(chart));
  });
  return saved ? ok(common::tr("manage_charts.msg_added")) : save_failed();
}

// Works in two passes. The first loads the chart outside the cycle, to answer early for an unknown
// id and to derive the type, spec and metadata from the stored record. The second finds the record
// again inside the cycle and only assigns. A chart that was deleted between the two passes is
// answered as not found as well.
ManageAnswer update_chart(const web::MultiDict& form) {
  const std::int64_t chart_id = required_int(form, "chart_id");
  const std::int64_t order = required_int(form, "order");
  // nullopt stands for no posted subject. It is kept as such until the cycle, where the subject
  // that the record holds at that moment then stays.
  const std::optional<std::int64_t> posted_subject =
      common::filled(form, "subject_id") ? std::optional<std::int64_t>(required_int(form, "subject_id")) : std::nullopt;

  std::optional<Json> stored = find_chart(subjects::load_charts_config(), chart_id);
  if (!stored) return not_found();
  const Json etl_id = filled_or_null(form, "etl_id");
  const Json& stored_type = member_or_null(*stored, "chart_type");
  // A posted type wins; without one the stored type stays, and "bar" serves only a record that has
  // none.
  const Json chart_type = form.contains("chart_type") ? Json(form.get("chart_type"))
                          : stored_type.is_null()     ? Json("bar")
                                                      : stored_type;
  const Json spec = _parse_metric_spec_from_request(form.get_opt("metric_spec"), member_or_null(*stored, "metric_spec"));
  const Json meta = _build_edited_interaction_metadata(form, *stored, etl_id, spec);

  bool found = true;
  bool saved = false;
  try {
    saved = subjects::update_charts_config([&](Json& charts) {
      // The record as it is now, found by id again: other changes made meanwhile survive.
      for (Json& chart : charts) {
        // Entries that are not records are stepped over and stay in the list as they are.
        if (!chart.is_object() || !same_number(member_or_null(chart, "id"), chart_id)) continue;
        const Json subject_id = posted_subject ? Json(*posted_subject) : member_or_null(chart, "subject_id");
        // Only the keys assigned from here on change. `enabled` is not among them, so an update
        // leaves a switched-off chart off.
        chart["title"] = form_text_or_null(form, "title");
        chart["description"] = form_text_or_null(form, "description");
        chart["order"] = order;
        chart["chart_type"] = chart_type;
        for (const char* key :
             {"x_column", "y_column", "interaction_key_column", "supports_cross_filter", "recommended_hierarchy"})
          chart[key] = meta[key];
        chart["metric_spec"] = spec;
        chart["subject_id"] = subject_id;
        chart["etl_id"] = etl_id;
        // The first record with the id ends the search, so the throw after the loop is reached
        // only when there was none.
        return;
      }
      throw NoSuchChart{};
    });
  } catch (const NoSuchChart&) {
    found = false;
  }
  // Has to come before the test of `saved`, which is still false after the throw and would turn a
  // missing chart into a failed save.
  if (!found) return not_found();
  return saved ? ok(common::tr("manage_charts.msg_updated")) : save_failed();
}

ManageAnswer toggle_chart(const web::MultiDict& form) {
  const std::int64_t chart_id = required_int(form, "chart_id");
  // Declared outside the cycle because the message after the save has to name the state that the
  // record ended in.
  bool enabled = false;
  bool saved = false;
  try {
    saved = subjects::update_charts_config([&](Json& charts) {
      for (Json& chart : charts) {
        if (!chart.is_object() || !same_number(member_or_null(chart, "id"), chart_id)) continue;
        auto current = chart.find("enabled");
        // A missing key counts as on and becomes false, as true does; a stored false becomes true.
        enabled = !(current == chart.end() || py::truthy(*current));
        chart["enabled"] = enabled;
        return;
      }
      throw NoSuchChart{};
    });
  } catch (const NoSuchChart&) {
    return not_found();
  }
  if (!saved) return save_failed();
  return ok(common::tr(enabled ? "manage_charts.msg_activated" : "manage_charts.msg_deactivated"));
}

ManageAnswer delete_chart(const web::MultiDict& form) {
  const std::int64_t chart_id = required_int(form, "chart_id");
  // Usage is looked up before the store cycle, so a refusal returns without starting one.
  const Json names = usage_of(dashboards::_build_chart_dashboard_usage_map(dashboards::load_dashboards()), chart_id);
  if (!names.empty()) {
    std::optional<std::string> text = translated_text("manage_charts.delete_in_use_error");
    if (!text) return refused("Chart kullanımda olduğu için silinemez.");
    vx::text::replace_all_in(*text, "{dashboards}", joined(names, ", "));
    return refused(*text);
  }
  // Unlike the update and the toggle, this does not look whether a record had the id: once the
  // save succeeds, the answer is the deleted message either way.
  const bool saved = subjects::update_charts_config([&](Json& charts) { remove_charts(charts, chart_id); });
  return saved ? ok(common::tr("manage_charts.msg_deleted")) : save_failed();
}

// Takes the ids out of the form, sorts them into charts in use and deletable ones, then either
// refuses the whole batch or removes all of it. The removals share one store cycle, so the batch
// is saved as a whole and not chart by chart.
ManageAnswer bulk_delete_charts(const web::MultiDict& form) {
  try {
    const std::vector<std::string> values = form.get_all("chart_ids");
    if (values.empty()) return refused(common::tr("manage_charts.msg_none_selected"));
    std::vector<std::int64_t> ids;
    for (const std::string& value : values) {
      // Only plain ASCII digits pass, so "12" is kept while "-3", " 4" and an empty value are
      // dropped without a message.
      const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      if (digits) ids.push_back(py::parse_int(value));
    }
    // Reached when values were posted but none was usable; "x" and "7" together go on with 7
    // alone.
    if (ids.empty()) return refused(common::tr("manage_charts.msg_bad_ids"));

    // Serves only the titles in a refusal; the removal works on the list that the store cycle
    // hands over.
    const Json charts = subjects::load_charts_config();
    const Json usage_map = dashboards::_build_chart_dashboard_usage_map(dashboards::load_dashboards());
    Json restricted = Json::array();
    std::vector<std::int64_t> deletable;
    for (std::int64_t id : ids) {
      Json names = usage_of(usage_map, id);
      if (names.empty()) {
        deletable.push_back(id);
        continue;
      }
      Json title = common::tr("manage_charts.msg_unknown_chart");
      // The placeholder title stays both for an id without a record and for a record without a
      // title, so each chart in use can still be listed.
      if (std::optional<Json> chart = find_chart(charts, id)) title = chart->value("title", title);
      restricted.push_back({{"id", id}, {"title", title}, {"usage_names", std::move(names)}});
    }

    if (!restricted.empty()) {
      std::string lines;
      // The message spells out at most five charts. With seven in use, it lists five, joined by ";
      // ", and the line after the loop adds the translated remainder with a count of 2. The
      // restricted_charts list in the answer still holds all seven.
      for (std::size_t i = 0; i < restricted.size() && i < 5; ++i) {
        if (i) lines += "; ";
        lines += py::str(restricted[i]["title"]) + " (" + joined(restricted[i]["usage_names"], ", ") + ")";
      }
      if (restricted.size() > 5) lines += "; " + vx::text::replace_all(common::tr("manage_charts.msg_more_charts"), "{count}",
                                                                   std::to_string(restricted.size() - 5));
      std::optional<std::string> text = translated_text("manage_charts.bulk_delete_restricted");
      std::string message;
      if (text) {
        message = *text;
        vx::text::replace_all_in(message, "{restricted_charts}", lines);
      } else {
        message = "Chartlar kullanımda olduğu için silinemez: " + lines;
      }
      // With ids 3, 4 and 5 of which only 4 is in use, this reports 2 deletable and 1 restricted,
      // and nothing is deleted. Braced lists are evaluated in order, so restricted_count has to
      // stay ahead of the entry that moves `restricted` away.
      return {200,
              {{"success", false},
               {"deletable_count", deletable.size()},
               {"restricted_count", restricted.size()},
               {"message", message},
               {"restricted_charts", std::move(restricted)}}};
    }

    const bool saved = subjects::update_charts_config([&](Json& stored) {
      for (std::int64_t id : deletable) remove_charts(stored, id);
    });
    if (!saved) return save_failed();
    const std::size_t count = deletable.size();
    std::optional<std::string> text = translated_text("manage_charts.bulk_delete_success");
    std::string message;
    if (text) {
      message = *text;
      vx::text::replace_all_in(message, "{deleted_count}", std::to_string(count));
    } else {
      message = std::to_string(count) + " chart başarıyla silindi!";
    }
    return {200, {{"success", true}, {"deleted_count", count}, {"message", message}}};
  } catch (...) {
    // Any exception from the steps above, a failed load included, becomes a refusal with status
    // 200 that carries the failure's text. The other actions here have no such net and let
    // failures reach their caller.
    return refused("Birim hata: " + foundation::failure_message(std::current_exception()));
  }
}

}  // namespace vx::charts
