// The user chart API.
#include "charts/manage/user_charts.h"

#include "app/common/request_helpers.h"
#include "charts/manage/chart_ids.h"
#include "charts/manage/interaction_metadata.h"
#include "charts/manage/metric_spec_request.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/dataset_access.h"
#include "platform/json/members.h"
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"

namespace vx::charts {
namespace {

// Lets users list, read, save, change and delete their own charts. The caller passes in the
// ChartOwner: saving stamps its user_id on the new record, and the other actions match stored
// records against it. Saving and updating first check the named subject and dataset against the
// user's rights, then derive the spec and metadata, and only then change the list in one store
// cycle. When a cycle does not find the record, throwing NoSuchChart abandons it, and the action
// answers 404.
struct NoSuchChart {};

ManageAnswer action(int status, bool success, std::string message) {
  return {status, {{"success", success}, {"message", std::move(message)}}};
}
ManageAnswer save_failed() { return action(500, false, common::tr("common.save_failed")); }

using json::member_or_null;

// A record without a user_id belongs to nobody, and an entry that is no record is rejected first,
// so the loops below can call this on whatever the list holds.
bool owned_by(const Json& chart, const ChartOwner& owner) {
  if (!chart.is_object()) return false;
  auto user = chart.find("user_id");
  return user != chart.end() && *user == owner.user_id;
}

// A filled form field as a whole number; nullopt when empty or absent; 400 naming the field when
// it is not a whole number.
std::optional<std::int64_t> filled_number(const web::MultiDict& form, std::string_view key) {
  std::optional<std::string> text = common::filled(form, key);
  if (!text) return std::nullopt;
  try {
    return py::parse_int(*text);
  } catch (const py::Error&) {
    // This call must not return, as the function has no value to give after it.
    common::refuse_not_a_number(key);
  }
}

// The form's subject as stored: its whole number when given, else `kept`.
Json subject_of(const web::MultiDict& form, const Json& kept) {
  const std::optional<std::int64_t> id = filled_number(form, "subject_id");
  return id ? Json(*id) : kept;
}

Json subject_name_of(const web::MultiDict& form) { return form.get("subject_name"); }

// A chart names only a subject and a dataset its saver may read now: another one is answered as
// an unknown one, before anything of the dataset is read.
std::optional<ManageAnswer> refused_names(const Json& subject_id, const Json& etl_id) {
  switch (subjects::refused_by_rights(subject_id, etl_id)) {
    case subjects::SaveRefusal::subject: return action(404, false, common::tr("common.subject_not_found"));
    case subjects::SaveRefusal::dataset: return action(404, false, common::tr("common.dataset_not_found"));
    case subjects::SaveRefusal::none: break;
  }
  return std::nullopt;
}

}  // namespace

ManageAnswer list_user_charts(const ChartOwner& owner) {
  return {200, {{"user_charts", subjects::load_user_charts(owner.user_id)}}};
}

ManageAnswer get_user_chart(const ChartOwner& owner, std::int64_t chart_id) {
  std::optional<Json> chart = subjects::get_user_chart_by_id(chart_id);
  // The lookup goes by id alone, so ownership is checked here. A missing chart and another user's
  // chart get the same answer, which does not reveal that the id exists.
  if (!chart || !owned_by(*chart, owner)) return {404, {{"error", common::tr("manage_charts.msg_not_found_or_unauthorized")}}};
  return {200, std::move(*chart)};
}

ManageAnswer save_user_chart(const ChartOwner& owner, const web::MultiDict& form) {
  const Json subject_id = subject_of(form, nullptr);
  const Json etl_id = common::field_or_null(form, "etl_id");
  // Has to stay ahead of the metadata build, which is given the dataset's id.
  if (std::optional<ManageAnswer> refused = refused_names(subject_id, etl_id)) return std::move(*refused);
  const Json spec = _parse_metric_spec_from_request(form.get_opt("metric_spec"));
  const Json meta = _build_interaction_metadata(
      {.etl_id = etl_id, .x_column = nullptr, .y_column = nullptr, .existing_hierarchy = nullptr, .metric_spec = spec});
  const Json chart_type = form.contains("chart_type") ? Json(form.get("chart_type")) : Json("bar");
  // Set inside the cycle, where the id is allocated, and read after it for the answer. It is
  // reported only when the save succeeded.
  std::int64_t new_id = 0;
  const bool saved = subjects::update_user_charts([&](Json& charts) {
    new_id = next_chart_id(charts);
    charts.push_back({{"id", new_id},
                      {"user_id", owner.user_id},
                      {"customer_name", owner.customer_name},
                      {"title", common::field_or_null(form, "title")},
                      {"description", common::field_or_null(form, "description")},
                      {"chart_type", chart_type},
                      {"x_column", meta["x_column"]},
                      {"y_column", meta["y_column"]},
                      {"interaction_key_column", meta["interaction_key_column"]},
                      {"supports_cross_filter", meta["supports_cross_filter"]},
                      {"recommended_hierarchy", meta["recommended_hierarchy"]},
                      {"metric_spec", spec},
                      {"subject_id", subject_id},
                      {"subject_name", subject_name_of(form)},
                      {"etl_id", etl_id},
                      {"created_at", py::isoformat(py::now_local())},
                      {"enabled", true}});
  });
  if (!saved) return save_failed();
  ManageAnswer answer = action(200, true, common::tr("manage_charts.msg_saved"));
  answer.body["chart_id"] = new_id;
  return answer;
}

ManageAnswer update_user_chart(const ChartOwner& owner, const web::MultiDict& form) {
  // The text is kept beside the number because the answer at the end gives the id back as it was
  // posted.
  const std::optional<std::string> chart_id_text = common::filled(form, "chart_id");
  if (!chart_id_text) return action(400, false, common::tr("manage_charts.msg_id_required"));
  // The dereference holds because the field is known to be filled: filled_number then either
  // returns a number or refuses the request.
  const std::int64_t chart_id = *filled_number(form, "chart_id");
  // `stored` points into this list, so it has to live until the metadata has been built.
  const Json all = subjects::load_user_charts();
  if (all.empty()) return action(404, false, common::tr("manage_charts.msg_not_found_or_denied"));
  // Used on the loaded list and again inside the cycle, so both passes pick the record by the same
  // rule: the owner and the id must both match.
  auto mine = [&](const Json& chart) { return owned_by(chart, owner) && same_number(member_or_null(chart, "id"), chart_id); };
  const Json* stored = nullptr;
  for (const Json& chart : all)
    if (mine(chart)) {
      stored = &chart;
      break;
    }
  if (!stored) return action(404, false, common::tr("manage_charts.msg_not_found_or_denied"));

  const Json etl_id = common::field_or_null(form, "etl_id");
  // Kept optional and not resolved at once: the rights check falls back on the loaded record's
  // subject, the cycle on the subject that the record holds by then.
  const std::optional<std::int64_t> posted_subject = filled_number(form, "subject_id");
  // The record as it would be kept: the posted subject, else the stored one.
  if (std::optional<ManageAnswer> refused =
          refused_names(posted_subject ? Json(*posted_subject) : member_or_null(*stored, "subject_id"), etl_id))
    return std::move(*refused);
  const Json chart_type = form.contains("chart_type") ? Json(form.get("chart_type")) : Json("bar");
  // Derived from the loaded copy before the cycle starts, so the locked part only assigns finished
  // values.
  const Json spec = _parse_metric_spec_from_request(form.get_opt("metric_spec"), member_or_null(*stored, "metric_spec"));
  const Json meta = _build_edited_interaction_metadata(form, *stored, etl_id, spec);

  bool saved = false;
  try {
    saved = subjects::update_user_charts([&](Json& charts) {
      // The record as it is now, found again: changes made meanwhile survive.
      for (Json& chart : charts) {
        if (!mine(chart)) continue;
        chart["title"] = common::field_or_null(form, "title");
        chart["description"] = common::field_or_null(form, "description");
        chart["chart_type"] = chart_type;
        for (const char* key :
             {"x_column", "y_column", "interaction_key_column", "supports_cross_filter", "recommended_hierarchy"})
          chart[key] = meta[key];
        chart["metric_spec"] = spec;
        chart["subject_id"] = posted_subject ? Json(*posted_subject) : member_or_null(chart, "subject_id");
        chart["subject_name"] = subject_name_of(form);
        chart["etl_id"] = etl_id;
        // The first match ends the search; the throw below is reached only when the chart was
        // deleted, or no longer matched, since it was loaded.
        return;
      }
      throw NoSuchChart{};
    });
  } catch (const NoSuchChart&) {
    return action(404, false, common::tr("manage_charts.msg_not_found_or_denied"));
  }
  if (!saved) return save_failed();
  ManageAnswer answer = action(200, true, common::tr("manage_charts.msg_updated"));
  // This is the posted text, so "12" comes back as a text, while save_user_chart answers with a
  // number.
  answer.body["chart_id"] = *chart_id_text;
  return answer;
}

ManageAnswer delete_user_chart(const ChartOwner& owner, std::int64_t chart_id) {
  bool saved = false;
  try {
    saved = subjects::update_user_charts([&](Json& charts) {
      // The list is rebuilt without the chart, as erasing while looping would upset the iteration.
      // With ids 1, 2 and 3 and 2 to delete, `kept` ends as 1 and 3; every record that matches
      // both owner and id is left out.
      Json kept = Json::array();
      bool removed = false;
      for (Json& chart : charts) {
        if (owned_by(chart, owner) && same_number(member_or_null(chart, "id"), chart_id)) {
          removed = true;
          continue;
        }
        kept.push_back(std::move(chart));
      }
      // By now the records have been moved out of `charts`, so a cycle without a match must not
      // finish normally. The throw has to come before the assignment below and leaves the stored
      // list as it was.
      if (!removed) throw NoSuchChart{};
      charts = std::move(kept);
    });
  } catch (const NoSuchChart&) {
    return {404, {{"success", false}, {"message", common::tr("manage_charts.msg_not_found_or_unauthorized")}}};
  }
  // Reached only when a record was removed, so a false here means that the write failed, not that
  // the chart was missing.
  if (!saved) return save_failed();
  return action(200, true, common::tr("manage_charts.msg_deleted"));
}

}  // namespace vx::charts
