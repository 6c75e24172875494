// The wizard's run: analyst, architect, layout repair, chart saving and completion.
#include "ai/wizard/run.h"

#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/provider_call.h"
#include "ai/interpret/interpret.h"
#include "ai/prompts/dashboard_wizard.h"
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/values.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/heavy_requests.h"
#include "charts/manage/chart_ids.h"
#include "charts/manage/interaction_metadata.h"
#include "charts/spec/metric_spec.h"
#include "dashboards/services/recommendation.h"
#include "data/etl/ai_privacy.h"
#include "data/store/catalogue.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_data.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/task_registry.h"
#include "platform/frame/records.h"
#include "platform/log/logger.h"
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vx::ai::wizard {
namespace {

void print(const std::string& line) { foundation::print_sink()(line); }

// A string is returned as it is; other values, null included, take their py::str form.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// Only an absent key gives the fallback; a stored null comes back as null, which is why several
// callers test the result again.
Json member(const Json& record, const char* key, Json fallback) {
  auto it = record.find(key);
  return it == record.end() ? std::move(fallback) : *it;
}

// Accepts one bare id as well as a list: 7 becomes [7], while null, 0 and "" become an empty list.
Json id_list(const Json& etl_ids) {
  if (etl_ids.is_array()) return etl_ids;
  return py::truthy(etl_ids) ? Json::array({etl_ids}) : Json::array();
}

// Both pointers are set or both are null, so testing one is enough. They point into the subjects
// passed to find_dataset and are valid only while that value lives unchanged.
struct FoundDataset {
  const Json* subject = nullptr;
  const Json* etl = nullptr;
};

// Ids are compared in text form, so a stored 7 matches a requested "7". The first match in subject
// order wins, and malformed subjects are passed over.
FoundDataset find_dataset(const Json& subjects, const std::string& wanted) {
  if (!subjects.is_array()) return {};
  for (const Json& subject : subjects) {
    if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
    for (const Json& etl : subject["etl"])
      if (etl.is_object() && py::str(member(etl, "id", Json())) == wanted) return {&subject, &etl};
  }
  return {};
}

// Reads row 0 without a check, so the frame must have at least one row; analyst() skips empty
// heads before calling this.
Json first_row(const frame::Frame& df) {
  Json row = Json::object();
  for (std::size_t i = 0; i < df.num_columns(); ++i) row[df.columns()[i]] = frame::cell_json(df.column_at(i), 0);
  return row;
}

// A missing entry, or one that is not a list, gives no extra columns instead of an error. Nulls
// within the list are dropped.
std::vector<std::string> extra_mask_columns(const Json& by_etl, const std::string& etl_key) {
  std::vector<std::string> out;
  if (!by_etl.is_object()) return out;
  auto it = by_etl.find(etl_key);
  if (it == by_etl.end() || !it->is_array()) return out;
  for (const Json& c : *it)
    if (!c.is_null()) out.push_back(text_of(c));
  return out;
}

// An existing chart as a candidate; its stored id is required.
Json existing_candidate(const Json& chart, const char* prefix) {
  // The exception is not caught by the analyst; it reaches Run's call operator and fails the whole
  // task, not just this chart.
  if (!chart.is_object() || !chart.contains("id")) throw py::TypeError("a stored chart has no id");
  const Json hierarchy = member(chart, "recommended_hierarchy", Json());
  // The prefix tells the two chart stores apart, since both may hold the same number: 12 becomes
  // "system_12" or "user_12". A chart that says nothing about cross filtering counts as supporting
  // it.
  return Json{{"id", prefix + py::str(chart["id"])},
              {"title", member(chart, "title", Json())},
              {"etl_id", member(chart, "etl_id", Json())},
              {"subject_id", member(chart, "subject_id", Json())},
              {"chart_type", member(chart, "chart_type", "")},
              {"x_column", member(chart, "x_column", "")},
              {"y_column", member(chart, "y_column", "")},
              {"interaction_key_column", member(chart, "interaction_key_column", "")},
              {"supports_cross_filter", py::truthy(member(chart, "supports_cross_filter", true))},
              {"recommended_hierarchy", hierarchy.is_array() ? hierarchy : Json::array()}};
}

// What the model is shown of a candidate.
Json architect_candidate(const Json& c) {
  const Json id = member(c, "id", Json());
  const Json hierarchy = member(c, "recommended_hierarchy", Json());
  // Generated candidates carry no "id" yet, so their temp_id, such as "gen_0_2", is shown in its
  // place and lets the layout refer to a chart that is not saved. Descriptions and metric specs
  // are left out.
  return Json{{"id", py::truthy(id) ? id : member(c, "temp_id", Json())},
              {"title", member(c, "title", "")},
              {"etl_id", member(c, "etl_id", Json())},
              {"chart_type", member(c, "chart_type", "")},
              {"x_column", member(c, "x_column", "")},
              {"y_column", member(c, "y_column", "")},
              {"interaction_key_column", member(c, "interaction_key_column", "")},
              {"supports_cross_filter", py::truthy(member(c, "supports_cross_filter", false))},
              {"recommended_hierarchy", hierarchy.is_array() ? hierarchy : Json::array()}};
}

// One wizard run, used once. The analyst fills etl_metadata_ and all_potential_charts_, the
// architect turns them into a layout, a matrix and styling, and complete() repairs and publishes
// the result. The stages share these fields without a lock and depend on that order.
class Run {
 public:
  explicit Run(const WizardRequest& r) : r_(r), t_(foundation::get_translator(r.lang)) {}

  // A stage that returns false has already set the task to failed, so the run just stops there.
  // Exceptions end here too: the work is on a background thread, and a client polling the task
  // would otherwise see it as running.
  void operator()() {
    print("[Wizard] Task " + r_.task_id + " started. Two-Stage Orchestration enabled.");
    try {
      tasks::update_task_status(r_.task_id, "running");
      progress(5, tr("dashboard_manager.wizard_step_metadata"));
      if (!analyst()) return;
      progress(80, tr("dashboard_manager.wizard_step_ai"));
      if (!architect()) return;
      progress(90, tr("dashboard_manager.wizard_step_charts"));
      complete();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      const std::string text = foundation::failure_message(failure, "Unknown error");
      log::root_logger().error("[Wizard CRITICAL Error] " + text + "\n" + foundation::failure_trace(failure));
      tasks::update_task_status(r_.task_id, "failed", "Orchestration Error: " + text);
    }
  }

 private:
  std::string tr(const char* key) const { return py::str(t_(key)); }
  void progress(std::int64_t value, const std::string& message) {
    tasks::update_task_progress(r_.task_id, value, message);
  }
  void fail(const std::string& text) { tasks::update_task_status(r_.task_id, "failed", text); }
  // Compares the raw JSON value with the text, so any method other than "generate" takes the
  // existing-charts path.
  bool generate() const { return r_.method == "generate"; }

  // Gathers the metadata of each usable dataset and the candidate charts. Unknown datasets, and
  // those without a table or rows, are skipped without failing the run; false is returned only
  // after fail() has been called.
  bool analyst() {
    // Kept in a local for the whole loop because find_dataset returns pointers into it.
    const Json subjects = subjects::load_subjects();
    const Json ids = id_list(r_.etl_ids);
    for (std::size_t etl_idx = 0; etl_idx < ids.size(); ++etl_idx) {
      const Json& etl_id = ids[etl_idx];
      const std::string key = py::str(etl_id);
      const FoundDataset found = find_dataset(subjects, key);
      if (!found.etl) continue;
      const Json table = member(*found.etl, "duckdb_table", Json());
      if (!py::truthy(table)) continue;
      // The dataset's first rows and the figures the store measures over it, read inside one of
      // the user's heavy slots (waiting for it in the same queue as the user's requests); the rows
      // are never read whole.
      const Json subject_id = member(*found.subject, "id", Json());
      // These three are declared outside the block below because they are used after the heavy
      // slot has been given back.
      Json columns = Json::array();
      AiDatasetHead loaded;
      std::optional<AiDatasetView> view;
      {
        // The slot lasts to the end of this block. Reading, building the view and measuring belong
        // inside it; the slow model calls come after it, so they do not keep the user's other
        // requests waiting.
        users::HeavyScope heavy(py::str(r_.user_id), r_.lang);
        // A refused slot ends the whole run, not just this dataset, and the refusal text becomes
        // the task's error.
        if (!heavy.ok()) {
          fail(heavy.refusal_text());
          return false;
        }
        const std::optional<store::TableInfo> info = store::get_table_info(text_of(table));
        if (info)
          for (const std::string& c : info->columns) columns.push_back(c);
        loaded = _read_dataset_head(subject_id, etl_id, kPromptHeadRows);
        // The check comes before first_row and the view, which need rows. The continue also leaves
        // the block and so releases the slot; the dataset gets no metadata and no charts.
        if (!loaded.head || loaded.head->num_rows() == 0) {
          print("[Wizard] Skip ETL " + key + ": No data");
          continue;
        }
        // The view is filled only for "generate". The later view-> accesses rely on the second
        // generate() check, which leaves the iteration first in the other case.
        if (generate()) {
          view = _ai_dataset_view(loaded, r_.mask_identifiers, extra_mask_columns(r_.mask_columns_by_etl, key));
          // The statistics the analyst's prompt tells of, measured (and stored) while the slot is held.
          (void)_get_or_refresh_etl_stats(key, &*loaded.head, 100, loaded.total_rows, "[Wizard Analyst]");
        }
      }
      const frame::Frame& df = *loaded.head;
      const Json name = member(*found.etl, "name", Json());
      etl_metadata_.push_back(Json{{"id", etl_id}, {"name", name}, {"columns", columns}, {"sample", first_row(df)}});
      // With existing charts only the metadata is needed; no model is asked about the dataset, and
      // the candidates are collected after the loop.
      if (!generate()) continue;

      progress(10 + 20 * static_cast<std::int64_t>(etl_idx), py::str(name) + " analiz ediliyor...");
      const Json profile = dashboards::profile_from_columns(columns);
      const std::string hint = dashboards::build_recommendation_hint(profile, r_.lang, 6);
      // The user's wish comes first and the hint from the column profile after it. Stripping
      // removes the leading line break left by an empty wish.
      const std::string message = py::strip(text_of(r_.custom_request) + "\n" + hint);
      const std::vector<Json> specs = interpret::generate_batch_metric_specs(
          &df, key, r_.lang, message, &view->model_head, 6, 2, "Wizard Analyst",
          interpret::WholeDataset{view->sample, loaded.total_rows});
      print("[Wizard Analyst] Metric specs found: " + std::to_string(specs.size()));
      // At most six specs per dataset are used, even if more come back.
      for (std::size_t i = 0; i < specs.size() && i < 6; ++i) {
        if (!specs[i].is_object()) continue;
        const Json spec = charts::normalize_metric_spec(specs[i]);
        // A spec without a chart family is dropped here, so the direct spec["chart_family"] access
        // below finds its key.
        if (!spec.is_object() || !py::truthy(member(spec, "chart_family", Json()))) continue;
        const Json meta = charts::_build_interaction_metadata({etl_id, Json(), Json(), Json(), spec});
        const Json title = member(spec, "title", Json());
        const Json hierarchy = member(meta, "recommended_hierarchy", Json::array());
        // temp_id joins the dataset's position and the spec's position: the third spec of the
        // first dataset is "gen_0_2". Skipped specs leave gaps, but the ids stay unique within the
        // run. The fallback title counts from one, so the same spec would be "Chart 3".
        all_potential_charts_.push_back(Json{
            {"temp_id", "gen_" + std::to_string(etl_idx) + "_" + std::to_string(i)},
            {"title", py::truthy(title) ? title : Json("Chart " + std::to_string(i + 1))},
            {"description", member(spec, "description", "")},
            {"chart_type", spec["chart_family"]},
            {"metric_spec", spec},
            {"etl_id", etl_id},
            {"subject_id", member(*found.subject, "id", Json())},
            {"x_column", member(meta, "x_column", "")},
            {"y_column", member(meta, "y_column", "")},
            {"interaction_key_column", member(meta, "interaction_key_column", "")},
            {"supports_cross_filter", member(meta, "supports_cross_filter", false)},
            {"recommended_hierarchy", hierarchy},
        });
      }
    }
    if (!generate()) {
      // Existing charts on the chosen datasets, their dataset ids compared by text form.
      std::set<std::string> chosen;
      // Built from all requested ids, so charts of a dataset that was skipped above for want of
      // rows are still candidates.
      for (const Json& id : ids) chosen.insert(py::str(id));
      auto on_chosen = [&](const Json& chart) {
        return chart.is_object() && chosen.count(py::str(member(chart, "etl_id", Json())));
      };
      for (const Json& chart : subjects::load_charts_config())
        if (on_chosen(chart)) all_potential_charts_.push_back(existing_candidate(chart, "system_"));
      // Personal charts are looked up for the requesting user only, by the id stored when the
      // request was accepted.
      for (const Json& chart : subjects::load_user_charts(r_.user_id))
        if (on_chosen(chart)) all_potential_charts_.push_back(existing_candidate(chart, "user_"));
    }
    // Only "generate" fails without candidates. A run over existing charts goes on to the
    // architect with an empty list.
    if (all_potential_charts_.empty() && generate()) {
      fail(tr(kNoChartsGenerated));
      return false;
    }
    return true;
  }

  // Ranks the candidates against the column profiles, asks the model once for a layout and keeps
  // only parts of a usable type. Nothing is saved here, so a failed answer leaves the chart store
  // unchanged.
  bool architect() {
    // Keyed by the dataset id's text form, since JSON object keys are strings.
    Json profiles = Json::object();
    for (const Json& etl : etl_metadata_)
      profiles[py::str(etl["id"])] = dashboards::profile_from_columns(member(etl, "columns", Json::array()));
    Json candidates = Json::array();
    for (const Json& c : all_potential_charts_) candidates.push_back(architect_candidate(c));
    const Json ranked = dashboards::rank_chart_candidates(candidates, profiles);
    const std::string prompt = prompts::get_dashboard_wizard_prompt(
        etl_metadata_, ranked, text_of(r_.dashboard_type), text_of(r_.custom_request), r_.lang);
    const ProviderReply reply = call_default_provider_with_prompt(prompt, std::string(kArchitectSystemMessage),
                                                                  kArchitectTimeout);
    const Json result = extract_architect_answer(reply.text);
    const Json layout = member(result, "layout", Json::array());
    // A layout that is not a list is replaced by an empty one, which the check for widgets below
    // then reports as a failed answer.
    layout_ = layout.is_array() ? layout : Json::array();
    interaction_matrix_ = member(result, "interaction_matrix", Json::object());
    Json preset = member(result, "css_preset", Json());
    // A missing preset and a disallowed one both end at the default for the dashboard type, so a
    // poor styling choice by the model does not cost the user the dashboard.
    if (!py::truthy(preset)) preset = default_css_preset_for_type(r_.dashboard_type);
    if (!is_allowed_css_preset(preset)) preset = default_css_preset_for_type(r_.dashboard_type);
    css_preset_ = preset;
    const Json css = member(result, "css", "");
    // Anything but text is replaced by "", so the finished result carries a string under "css".
    css_ = css.is_string() ? css : Json("");
    print("[Wizard Architect] Final Layout count: " + std::to_string(layout_.size()));
    // An answer without a single widget is a failed call, not a dashboard of a lone filter.
    if (std::none_of(layout_.begin(), layout_.end(), [](const Json& w) { return w.is_object(); })) {
      fail(tr(kEmptyArchitectAnswer));
      return false;
    }
    return true;
  }

  // The order matters: the layout is repaired, new charts get their stored ids, the filter is
  // added, and only then is the matrix built, because it is checked against the ids of the final
  // widgets.
  void complete() {
    // This snapshot serves the repair only. store_new_charts works on the list handed to it at
    // writing time, as other charts may have been saved in between.
    const Json stored = subjects::load_charts_config();
    RepairOutcome repaired = repair_layout(layout_, etl_metadata_, Json(all_potential_charts_), r_.dashboard_type,
                                           stored, py::isoformat(py::now_local()));
    // When nothing new has to be saved the store is not touched. A failed save has already marked
    // the task as failed, so the run must not go on to "completed".
    if (!repaired.charts_to_save.empty() && !store_new_charts(repaired)) return;

    // A filter is added only if the layout has none and there is at least one dataset to filter.
    // filter_widget_for may return null, in which case the layout stays as it is.
    if (!repaired.has_filter_widget && !etl_metadata_.empty()) {
      Json filter = filter_widget_for(etl_metadata_, layout_.size(), repaired.max_y);
      if (!filter.is_null()) layout_.push_back(std::move(filter));
    }
    Json matrix = normalize_interaction_matrix(interaction_matrix_, widget_ids_of(layout_));
    // If nothing is left after normalizing, for instance because the model gave no interactions, a
    // default matrix is derived from the final layout.
    if (matrix.empty()) matrix = default_interaction_matrix(layout_);

    progress(98, tr("dashboard_manager.wizard_step_final"));
    // The result is handed over together with the status, so a client that sees "completed" finds
    // the layout in the same record.
    tasks::update_task_status(r_.task_id, "completed", std::nullopt,
                              Json{{"layout", layout_},
                                   {"interaction_matrix", matrix},
                                   {"css_preset", css_preset_},
                                   {"css", css_}});
    print("[Wizard] COMPLETED. Generated " + std::to_string(repaired.charts_to_save.size()) + " used charts.");
  }

  // The new charts join the chart store as it stands at the moment of writing: their ids follow
  // its highest id then, and the layout's references are rewritten to them.
  bool store_new_charts(RepairOutcome& repaired) {
    std::vector<std::int64_t> ids;
    const bool saved = subjects::update_charts_config([&](Json& charts) {
      // Cleared at the start of the callback so that ids holds just the numbers of this call, one
      // per chart, even if the callback were run again.
      ids.clear();
      // Read from the list being updated and then counted up locally: if the next id is 41, three
      // new charts get 41, 42 and 43.
      std::int64_t next = charts::next_chart_id(charts);
      for (const Json& record : repaired.charts_to_save) {
        Json stored = record;
        stored["id"] = next;
        ids.push_back(next++);
        charts.push_back(std::move(stored));
      }
    });
    // The layout is rewritten only after a successful save; otherwise its widgets would refer to
    // charts that do not exist.
    if (!saved) {
      fail(tr("common.save_failed"));
      return false;
    }
    // ids, charts_to_save and chart_widgets run in parallel: chart_widgets[k] is the layout
    // position of the widget showing chart k. With id 41 that widget refers to "system_41".
    // Widgets must not be moved or removed between the repair and this loop.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      repaired.charts_to_save[k]["id"] = ids[k];
      layout_[repaired.chart_widgets[k]]["data-chart-id"] = "system_" + std::to_string(ids[k]);
    }
    return true;
  }

  // A reference, not a copy: the request must outlive the run. _wizard_generate_bg meets this by
  // finishing the run within its own call.
  const WizardRequest& r_;
  const foundation::Translator t_;
  Json etl_metadata_ = Json::array();
  std::vector<Json> all_potential_charts_;
  Json layout_ = Json::array();
  Json interaction_matrix_ = Json::object();
  Json css_preset_;
  Json css_;
};

}  // namespace

// Takes everything from the first opening brace to the last closing one, so prose or a code fence
// around the answer does no harm. Two separate objects would be cut out as one piece, fail to
// parse and give the empty layout.
Json extract_architect_answer(const std::string& text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  // The order test covers text such as "} {", where the last closing brace comes before the first
  // opening one and the length below would underflow.
  if (open == std::string::npos || close == std::string::npos || close < open) return Json{{"layout", Json::array()}};
  try {
    Json parsed = json::loads(std::string_view(text).substr(open, close - open + 1));
    if (parsed.is_object()) return parsed;
  } catch (const std::exception&) {
    // not JSON: an empty layout
  }
  // The fallback has the same shape as a real answer, so the architect needs no special case and
  // reports it as an answer without widgets.
  return Json{{"layout", Json::array()}};
}

// Runs to the end on the calling thread; success and failure are reported through the task
// registry, not through a return value.
void _wizard_generate_bg(const WizardRequest& request) { Run{request}(); }

}  // namespace vx::ai::wizard
