// POST /api/batch_generate: up to six chart suggestions of different families for one dataset.
#include "ai/interpret/batch_route.h"

#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_resolution.h"
#include "ai/gateway/provider_settings.h"
#include "ai/interpret/interpret.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/users/current_user.h"
#include "charts/spec/metric_spec.h"
#include "data/etl/ai_privacy.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::ai::interpret {
namespace {

// Answers a request for chart suggestions by loading the head of the dataset, checking approval,
// building the view meant for the model and passing both to the batch generator. Every refusal is
// returned before the model is called. The specifications that come back are turned into chart
// entries one by one, so a bad one is left out without failing the request.
web::Response error(const std::string& text, int status) { return web::jsonify(Json{{"error", text}}, status); }

// A missing key reads as null, so absent and null fields take the same path in the checks below.
Json field(const Json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? Json() : *it;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

}  // namespace

web::Response api_batch_generate(web::Request& request) {
  const Json& parsed = request.get_json(true);
  const Json body = parsed.is_object() ? parsed : Json::object();
  const Json subject_id = field(body, "subject_id");
  const Json etl_field = field(body, "etl_id");
  // The test is for truthiness, so an empty etl_id falls back to period just as a missing one
  // does.
  const Json dataset_id = py::truthy(etl_field) ? etl_field : field(body, "period");
  const std::string lang = users::session_language().value_or("tr");

  // The dataset is found and its first rows read, nothing more, before the approval is checked;
  // the prompt then tells of the whole table from figures the store measures over it.
  AiDatasetHead loaded = _load_ai_dataset_head(subject_id, dataset_id, kPromptHeadRows, false);
  if (loaded.eid.empty()) return error(common::tr("chart_wizard.chat_no_dataset"), 400);
  // A head that could not be loaded and one without rows get the same answer. Past this line
  // loaded.head can be dereferenced.
  if (!loaded.head || loaded.head->empty()) return error(common::tr("chart_wizard.chat_dataset_unloadable"), 404);

  const Json settings = load_ai_settings();
  const std::string provider = default_provider(settings);
  const bool online = !provider.empty() && is_online_provider(provider, settings);
  const bool approved = _truthy(field(body, "dataset_approved"));
  const bool approval_required = _truthy(field(body, "require_dataset_approval"));
  // An online provider requires approval whatever the request says; otherwise it is needed only
  // when require_dataset_approval is set. An offline provider with neither flag passes.
  if ((online || approval_required) && !approved) return error(common::tr("chart_wizard.dataset_approval_required"), 400);

  _type_ai_dataset_head(loaded);
  // This is a reference into loaded, which therefore has to stay alive until the generator has
  // returned.
  const frame::Frame& df = *loaded.head;
  // Masking cannot be switched off for an online provider; mask_identifiers can only add it for an
  // offline one.
  const bool masked = online || _truthy(field(body, "mask_identifiers"));
  const AiDatasetView view = _ai_dataset_view(loaded, masked, _mask_columns_of(body));
  const Json user_request = field(body, "user_request");
  const Json wish = py::truthy(user_request) ? user_request : field(body, "message");
  // A falsy wish becomes an empty string here, so a null never reaches the prompt as text.
  const std::string user_message = py::truthy(wish) ? py::strip(text_of(wish)) : "";

  // Six is the upper limit of the result, and fewer than two objects in the first answer cause a
  // second model call. The prompt's columns and sample come from the view, while df supplies the
  // statistics and the names for the semantic context.
  const std::vector<Json> specs = generate_batch_metric_specs(&df, loaded.eid, lang, user_message, &view.model_head, 6, 2,
                                                              "AI_BATCH_GENERATE", WholeDataset{view.sample, loaded.total_rows});
  Json charts = Json::array();
  for (std::size_t idx = 0; idx < specs.size(); ++idx) {
    // The try sits inside the loop so that a failure costs one suggestion and the rest are still
    // returned.
    try {
      Json spec = charts::normalize_metric_spec(specs[idx]);
      if (!spec.is_object()) continue;
      const std::string family = spec.contains("chart_family") ? text_of(spec["chart_family"]) : "";
      if (family.empty()) continue;
      std::string title = spec.contains("title") && !spec["title"].is_null() ? text_of(spec["title"]) : "";
      // The number follows the position in specs, not in charts: if the first one is skipped, an
      // untitled second one is still "Chart 2".
      if (title.empty()) title = "Chart " + std::to_string(idx + 1);
      std::string description =
          spec.contains("description") && !spec["description"].is_null() ? py::strip(text_of(spec["description"])) : "";
      // The text was stripped above, so a description of spaces alone is also replaced by a
      // generated one.
      if (description.empty()) description = _build_metric_spec_description(spec, lang);
      charts.push_back(Json{{"title", title},
                            {"description", description},
                            {"chart_type", family},
                            {"code", ""},
                            {"metric_spec", std::move(spec)}});
    } catch (...) {
      foundation::print_sink()("[AI_BATCH_GENERATE] spec_prepare_failed idx=" + std::to_string(idx) +
                               " etl_id=" + loaded.eid +
                               " error=" + foundation::failure_message(std::current_exception()));
    }
  }
  foundation::print_sink()("[AI_BATCH_GENERATE] subject_id=" + loaded.sid + " etl_id=" + loaded.eid +
                           " specs=" + std::to_string(specs.size()) + " charts=" + std::to_string(charts.size()));
  // An empty charts list is still reported as success, so a client has to check the list itself.
  return web::jsonify(Json{{"success", true}, {"charts", std::move(charts)}});
}

}  // namespace vx::ai::interpret
