// The dashboard insight and the page insight: chart rows -> masked -> chart contexts -> one
// prompt -> one model call.
#include "ai/insights/insight_generation.h"

#include "data/subjects/fixture_dataset.h"
#include "ai/gateway/provider_call.h"
#include "ai/gateway/provider_resolution.h"
#include "ai/insights/dashboard_sources.h"
#include "ai/prompts/dashboard_insight.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "charts/serving/chart_data_view.h"
#include "dashboards/api/visibility.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/etl/ai_privacy.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/log/setup.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <optional>

namespace vx::ai {
namespace {

// Turns chart references into one prompt for the default language model, either for a stored
// dashboard or for a list sent by a page. Each reference is resolved, checked against the
// requester's rights, joined with its subject and loaded as rows; a chart that fails a step is
// skipped and the others go on. Rows must be masked before chart_context sees them, because its
// output goes into the prompt. The dashboard path takes its masking policy from the dashboard, the
// page path from the chart's dataset entry. If no chart is left, both return an error before any
// model call.
std::string text_of(const Json& value) {
  if (!py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// Returns a reference into `object`, or to one shared null when the key is missing or `object` is
// no object. `object` must outlive the result, so do not pass a temporary and keep the reference.
// Because null is a valid argument, lookups can be chained without checks.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// A chart the requester may not read is left out like a missing one.
bool chart_readable(const ResolvedChart& chart, const server::AllowedSubjectIds& allowed, const Json& user_id) {
  return chart.user_chart ? subjects::user_chart_passes(allowed, user_id, chart.record)
                          : subjects::system_chart_passes(allowed, chart.record);
}

// Ids are compared in text form, so a chart with subject 3 finds a subject stored as "3". The
// health-check fixture is tried only after the list has no match, so a stored subject with the
// same id wins.
std::optional<Json> find_subject(const Json& subjects_list, const Json& subject_id) {
  const std::string wanted = text_of(subject_id);
  if (subjects_list.is_array())
    for (const Json& s : subjects_list)
      if (s.is_object() && py::str(member(s, "id")) == wanted) return s;
  if (admin::is_health_check_fixture_subject(subject_id))
    return admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
  return std::nullopt;
}

// Anything but a list means no extra columns; entries that are not texts are taken in text form.
std::vector<std::string> mask_columns_of(const Json& list) {
  std::vector<std::string> out;
  if (list.is_array())
    for (const Json& c : list) out.push_back(c.is_string() ? c.get<std::string>() : py::str(c));
  return out;
}

// Blank names do not count as a wish to mask: ["", " "] gives false, ["", "email"] gives true.
bool any_named(const std::vector<std::string>& columns) {
  for (const std::string& c : columns)
    if (!py::strip(c).empty()) return true;
  return false;
}

// The chart type of the view, else the first non-empty of the spec's family, the chart's type
// and "bar".
std::string effective_type(const charts::ChartDataView& view, const Json& chart, const Json& spec) {
  if (!view.chart_type.empty()) return view.chart_type;
  // The spec comes before the chart: with no type in the view, a `chart_family` of "line" beats a
  // `chart_type` of "pie".
  for (const Json* v : {&member(spec, "chart_family"), &member(chart, "chart_type")})
    if (py::truthy(*v)) return text_of(*v);
  return "bar";
}

// `rows` is the frame to describe, already masked where needed. `view` serves only for its type
// and column names, since both callers have moved its own frame out by now.
Json chart_context(const std::string& ref, const Json& chart, const charts::ChartDataView& view,
                   const frame::Frame& rows) {
  // A `metric_spec` that is not an object counts as empty, so the lookups below fall through to
  // the next choice.
  const Json spec = member(chart, "metric_spec").is_object() ? member(chart, "metric_spec") : Json::object();
  const std::string type = effective_type(view, chart, spec);
  Json context = prompts::prepare_chart_context_for_ai(&rows, type, 50);
  std::string x = view.x_column;
  // The column the view really used comes first, then the chart's setting, then the spec's
  // dimension. The y column has no spec fallback and may stay empty.
  if (x.empty()) x = text_of(member(chart, "x_column"));
  if (x.empty()) x = text_of(member(spec, "x_dimension"));
  std::string y = view.y_column;
  if (y.empty()) y = text_of(member(chart, "y_column"));
  // Set after the context is prepared, so these values replace any of the same name in it. The id
  // is the reference as the layout or page gave it, prefix included.
  context["id"] = ref;
  context["title"] = py::truthy(member(chart, "title")) ? member(chart, "title") : Json("");
  context["description"] = py::truthy(member(chart, "description")) ? member(chart, "description") : Json("");
  context["type"] = type;
  context["x_column"] = x;
  context["y_column"] = y;
  return context;
}

std::string session_lang() { return users::session_language().value_or("tr"); }

// The text of `key` in the session's language.
std::string reader_text(std::string_view key) { return text_of(foundation::get_translator(session_lang())(key)); }

// Read once ahead of the chart loop, so all charts of one insight are judged by the same rights.
struct Requester {
  server::AllowedSubjectIds allowed;
  Json user_id;
  bool admin_view = false;  // an administrator not viewing as a user
};

Requester requester() {
  const users::CurrentUser user = users::current_user();
  // A session without a user id gives null here. An administrator who views as a user loses
  // `admin_view` and is checked like that user.
  return {subjects::get_allowed_subject_ids(), user.id.value_or(nullptr), user.is_admin() && !user.view_as_user};
}

}  // namespace

std::string insight_system_message(const std::string& lang) {
  // Every language other than "en" gets the Turkish instruction.
  if (lang == "en") return "You are a senior data analyst and dashboard expert. Produce strategic insights in English.";
  return "Sen kıdemli bir veri analisti ve dashboard uzmanısın. Türkçe olarak stratejik içgörüler üret.";
}

// Returns an object with either `error` or `insight`, `confidence` and `chart_count`. Exceptions
// from the work inside the try block come back as `error`, so callers have to look for that
// member.
Json generate_insight_for_dashboard(const Json& dashboard_id, const std::string& insight_type, const Json& max_length,
                                    bool include_stats, std::int64_t /*confidence_threshold*/) {
  const std::string id = text_of(dashboard_id);
  log::print("[AI DEBUG] generate_insight_for_dashboard started for dashboard: " + id);
  try {
    const Json all = dashboards::load_dashboards();
    // The pointer leads into `all`, which therefore has to stay alive and unchanged until the
    // layout and policy have been read.
    const Json* dashboard = all.is_array() ? dashboards::find_dashboard(all, id) : nullptr;
    if (!dashboard) {
      log::print("[AI DEBUG] Dashboard not found");
      return {{"error", reader_text("dashboard.report_not_found")}};
    }
    const std::vector<std::string> refs = _collect_dashboard_chart_refs(member(*dashboard, "layout"));
    if (refs.empty()) {
      log::print("[AI DEBUG] No chart widgets found in dashboard");
      return {{"error", reader_text("dashboard_manager.insight_no_charts")}};
    }
    log::print("[AI DEBUG] Found " + std::to_string(refs.size()) + " charts. Collecting data...");
    const Json& stored = member(*dashboard, "ai_monitoring_policy");
    // A missing or malformed policy becomes an empty one: no extra columns and no masking flag,
    // which leaves the provider's scope to decide.
    const Json policy = stored.is_object() ? stored : Json::object();
    const std::string scope = _get_ai_provider_scope();
    const Json mask_columns =
        member(policy, "mask_columns_by_etl").is_object() ? member(policy, "mask_columns_by_etl") : Json::object();
    // An online scope forces masking whatever the policy says. Otherwise the flag decides, and an
    // absent flag or the text "false" reads as off.
    const bool mask_default = scope == "online" || _truthy(member(policy, "mask_identifiers"));
    const Json subjects_list = subjects::load_subjects();
    const Requester who = requester();

    Json contexts = Json::array();
    for (const std::string& ref : refs) {
      const std::optional<ResolvedChart> chart = resolve_dashboard_chart(ref);
      if (!chart || !chart->record.is_object() || !chart_readable(*chart, who.allowed, who.user_id)) continue;
      const Json& record = chart->record;
      const Json& subject_id = member(record, "subject_id");
      // A chart without a subject has nothing to load rows from, so it is left out before the
      // lookup.
      if (!py::truthy(subject_id)) continue;
      const std::optional<Json> subject = find_subject(subjects_list, subject_id);
      if (!subject) continue;
      std::optional<charts::ChartDataView> view = charts::_build_dashboard_chart_data_view(record, *subject, nullptr, nullptr);
      if (!view || view->dataframe.num_rows() == 0) continue;
      // The policy's lists are keyed by dataset id in text form. With {"7": ["email"]}, a chart
      // whose `etl_id` is 7 gets "email", and that alone turns masking on for it even when
      // `mask_default` is false.
      const std::vector<std::string> extra = mask_columns_of(member(mask_columns, text_of(member(record, "etl_id")).c_str()));
      // The frame leaves the view here, which is why the row count is tested above. The view's
      // type and column names are still needed below.
      frame::Frame rows = std::move(view->dataframe);
      if (mask_default || any_named(extra)) rows = etl::mask_identifier_values_for_ai(rows, extra);
      contexts.push_back(chart_context(ref, record, *view, rows));
    }
    if (contexts.empty()) {
      log::print("[AI DEBUG] No valid data found for charts");
      return {{"error", reader_text("dashboard_manager.insight_no_data")}};
    }
    log::print("[AI DEBUG] Prepared context for " + std::to_string(contexts.size()) + " charts. Generating Prompt...");
    // Only a log entry: a prompt above this estimate is still sent in full.
    if (prompts::estimate_tokens(contexts) > 100000) log::print("[AI DEBUG] Token limit exceeded warning");
    // One language is used for the prompt, the system message and the empty-answer text, so they
    // cannot disagree.
    const std::string lang = session_lang();
    const std::string prompt = prompts::get_dashboard_insight_prompt(
        {.chart_contexts = contexts, .insight_type = insight_type, .max_length = max_length,
         .include_stats = include_stats, .lang = lang});
    log::print("[AI DEBUG] Calling AI Provider...");
    const ProviderReply reply = call_default_provider_with_prompt(prompt, insight_system_message(lang), kInsightTimeout);
    log::print("[AI DEBUG] AI Response received. Confidence: " + std::to_string(reply.confidence));
    // A failed call comes back as its error text with confidence 0: an error, never an insight.
    if (reply.confidence == 0) return {{"error", reply.text.empty() ? std::string("AI Error") : reply.text}};
    // Only replies with a confidence other than 0 get this far, so this is a call that went
    // through but brought no text.
    if (reply.text.empty()) {
      log::print("[AI DEBUG] AI returned empty text.");
      return {{"error", text_of(foundation::get_translator(lang)("dashboard_manager.wizard_empty_answer"))}};
    }
    // `chart_count` is the number of charts that reached the prompt: with 5 references of which 2
    // were skipped it is 3.
    return {{"insight", reply.text}, {"confidence", reply.confidence}, {"chart_count", contexts.size()}};
  } catch (...) {
    // Taken inside the handler, where the exception is still current. The caller gets the message
    // alone; the trace goes to the log.
    const std::exception_ptr failure = std::current_exception();
    const std::string text = foundation::failure_message(failure, "Unknown error");
    log::print("[AI DEBUG] Error generating insight: " + text + "\n" + foundation::failure_trace(failure));
    return {{"error", text}};
  }
}

namespace {

// No usable provider is a state of the installation, not a failed request: said as such in the
// reader's language, and nothing is sent.
PageInsight no_provider_insight(const std::string& lang) {
  // A translation that is not a text is put in text form, so `message` is a string in every case.
  const Json text = foundation::get_translator(lang)("dashboard.ai_insight_no_provider");
  return {{{"no_provider", true}, {"message", text.is_string() ? text : Json(py::str(text))}}, 200};
}

}  // namespace

// Returns the body together with its HTTP status. There is no catch here, so exceptions from
// loading, masking or the call reach the caller. References are taken in the order given and
// repeats are kept: the same chart named twice gives two contexts.
PageInsight generate_page_insight(const std::vector<std::string>& chart_ids, const std::string& insight_type,
                                  const Json& max_length, bool include_stats) {
  const Json subjects_list = subjects::load_subjects();
  const std::string scope = _get_ai_provider_scope();
  const Requester who = requester();
  Json contexts = Json::array();
  for (const std::string& ref : chart_ids) {
    const std::optional<ResolvedChart> chart = resolve_dashboard_chart(ref);
    if (!chart || !chart->record.is_object()) {
      log::print("[PAGE INSIGHT] chart_info not found for: " + ref);
      continue;
    }
    const Json& record = chart->record;
    const Json& etl_id = member(record, "etl_id");
    const Json& subject_id = member(record, "subject_id");
    if (!py::truthy(subject_id)) {
      log::print("[PAGE INSIGHT] no subject_id for chart: " + ref);
      continue;
    }
    // An administrator (not viewing as a user) may use every chart, other users' personal ones too.
    if (!who.admin_view && !chart_readable(*chart, who.allowed, who.user_id)) continue;
    const std::optional<Json> subject = find_subject(subjects_list, subject_id);
    if (!subject) {
      log::print("[PAGE INSIGHT] subject not found for subject_id=" + text_of(subject_id) + " chart=" + ref);
      continue;
    }
    // Stays empty when the chart has no dataset id or no subject lists that dataset. An empty
    // policy has no `enabled` member and so does not keep the chart out.
    Json policy = Json::object();
    if (py::truthy(etl_id) && subjects_list.is_array()) {
      // Compared in text form, so 7 matches "7". It is never empty here, so dataset entries
      // without an id cannot match.
      const std::string wanted = text_of(etl_id);
      for (const Json& s : subjects_list) {
        const Json& etls = member(s, "etl");
        if (etls.is_array())
          for (const Json& e : etls)
            if (text_of(member(e, "id")) == wanted) {
              policy = member(e, "ai_insight_policy").is_object() ? member(e, "ai_insight_policy") : Json::object();
              break;
            }
        // The inner break leaves only this subject's datasets. The search ends at the first policy
        // with content; if the matching dataset has an empty one, later subjects listing the same
        // id are still tried.
        if (!policy.empty()) break;
      }
    }
    // A policy that is switched off by any value that does not read as true keeps the dataset out.
    if (policy.contains("enabled") && !_truthy(policy["enabled"])) continue;
    std::optional<charts::ChartDataView> view = charts::_build_dashboard_chart_data_view(record, *subject, nullptr, nullptr);
    if (!view || view->dataframe.empty()) {
      log::print("[PAGE INSIGHT] no data for chart=" + ref + " chart_result_keys=" +
                 (view ? "['dataframe', 'etl_id', 'x_column', 'y_column', 'chart_type', 'source']" : "not-dict"));
      continue;
    }
    // These columns are handed to the masking step and do not switch it on by themselves in this
    // path.
    const std::vector<std::string> extra = mask_columns_of(member(policy, "mask_columns"));
    frame::Frame rows = std::move(view->dataframe);
    // An absent flag means masking here, unlike in the dashboard path. Only a policy that holds
    // the flag with a value such as false, "no" or null turns it off, and an online scope still
    // overrides that.
    const Json mask_flag = policy.contains("mask_identifiers") ? policy["mask_identifiers"] : Json(true);
    if (scope == "online" || _truthy(mask_flag)) rows = etl::mask_identifier_values_for_ai(rows, extra);
    contexts.push_back(chart_context(ref, record, *view, rows));
  }
  // Tested before the provider, so a page without usable charts gets this error even when no
  // provider is set up.
  if (contexts.empty()) return {{{"error", reader_text("dashboard_manager.insight_no_data")}}, 400};
  const std::string lang = session_lang();
  // Asked before the prompt is built, so without a provider neither the prompt work nor a call
  // takes place.
  if (!provider_available()) return no_provider_insight(lang);
  const std::string prompt = prompts::get_dashboard_insight_prompt(
      {.chart_contexts = contexts, .insight_type = insight_type, .max_length = max_length,
       .include_stats = include_stats, .lang = lang});
  const ProviderReply reply = call_default_provider_with_prompt(prompt, insight_system_message(lang), kInsightTimeout);
  // The settings changed since the check above: the call found no provider either.
  if (reply.confidence == 0 && !reply.provider && reply.text == "AI Error") return no_provider_insight(lang);
  if (reply.text.empty()) return {{{"error", reader_text("dashboard_manager.insight_empty_answer")}}, 400};
  // `chart_count` counts the contexts sent, not the references asked for. The timestamp is local
  // time to the second and carries no zone.
  return {{{"insight", reply.text},
           {"confidence", reply.confidence},
           {"chart_count", contexts.size()},
           {"timestamp", py::strftime(py::now_local(), "%Y-%m-%dT%H:%M:%S")}},
          200};
}

}  // namespace vx::ai
