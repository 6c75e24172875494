// The chart assistant's chat turn: the checks and the intent call before the answer, then the
// answer stages, which stream progress and end with a chart, a text answer or an error.
#include "ai/interpret/chat_stream.h"

#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "ai/gateway/provider_resolution.h"
#include "ai/gateway/provider_settings.h"
#include "ai/gateway/stream_markers.h"
#include "ai/interpret/chart_rules.h"
#include "ai/interpret/interpret.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "charts/spec/metric_spec.h"
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/statistics_prompt.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"

#include <deque>

namespace vx::ai::interpret {
namespace {

void log_line(const std::string& line) { foundation::print_sink()(line); }

web::Response error(const std::string& text, int status) { return web::jsonify(Json{{"error", text}}, status); }

Json field(const Json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? Json() : *it;
}

std::string text_of(const Json& value) {
  if (value.is_null()) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

bool has_family(const Json& spec) {
  if (!spec.is_object()) return false;
  auto it = spec.find("chart_family");
  return it != spec.end() && py::truthy(*it);
}

std::string with_stage(const std::string& text, const char* stage) { return vx::text::replace_all(text, "{stage}", stage); }

// The single-chart prompt of the intent or the specification stage.
std::string stage_prompt(const ChatTurn& turn, const char* mode, const std::optional<std::string>& intent_payload) {
  Json arguments{{"columns_text", turn.cols_text},
                 {"sample_data", turn.sample},
                 {"user_request", turn.msg},
                 {"lang", turn.lang},
                 {"conversation_context", _normalize_chat_history_for_prompt(turn.history, 10)},
                 {"current_chart_context", turn.cur_ctx},
                 {"mode", mode},
                 {"semantic_text", turn.prompt_context}};
  if (intent_payload) arguments["intent_payload"] = *intent_payload;
  return gateway_slots().get_single_chart_prompt(arguments);
}

// The producer of one answer. Each step writes what it has to the queue; a step that makes a
// model call runs only on the pull after the marker announcing it, so that marker is sent first.
class AnswerStages {
 public:
  explicit AnswerStages(ChatTurn turn) : turn_(std::move(turn)) {}

  std::optional<std::string> next() {
    while (pending_.empty() && step_ != Step::done) {
      try {
        advance();
      } catch (...) {
        // A failure inside a rule-based step or the summary ends the answer without a marker.
        log_line("[AI_CHAT_STREAM] answer_failed error=" + foundation::failure_message(std::current_exception()));
        step_ = Step::done;
      }
    }
    if (pending_.empty()) return std::nullopt;
    std::string chunk = std::move(pending_.front());
    pending_.pop_front();
    return chunk;
  }

 private:
  enum class Step { start, understanding, choose, spec_call, done };

  void status(const char* key) { pending_.push_back(_stream_status_marker(turn_.t(key))); }
  void fail(const std::string& message) {
    pending_.push_back(_stream_error_marker(message));
    step_ = Step::done;
  }
  void finish_with_chart(const Json& spec) {
    std::string answer = _render_metric_spec_summary(spec, turn_.lang) + _stream_metric_spec_block(spec);
    status("chart_wizard.ai_status_preparing_response");
    pending_.push_back(std::move(answer));
    step_ = Step::done;
  }

  void advance() {
    switch (step_) {
      case Step::start:
        status("chart_wizard.ai_status_analyzing_dataset");
        step_ = Step::understanding;
        return;
      case Step::understanding:
        status("chart_wizard.ai_status_understanding_request");
        step_ = Step::choose;
        return;
      case Step::choose:
        if (turn_.mode == "text" || !turn_.chart_intent.is_object() || turn_.chart_intent.empty()) {
          no_plan();
        } else {
          // From here on only the columns' names and types are read (the scatter label
          // hints): the rows are let go before the wait for the model.
          if (turn_.df) turn_.df = std::make_shared<const frame::Frame>(turn_.df->head(0));
          status("chart_wizard.ai_status_building_plan");
          step_ = Step::spec_call;
        }
        return;
      case Step::spec_call:
        specification();
        return;
      case Step::done:
        return;
    }
  }

  void no_plan() {
    if (const auto styled = _build_style_only_modify_fallback(turn_.msg, turn_.current_spec); styled && has_family(*styled)) {
      finish_with_chart(*styled);
      return;
    }
    const auto ruled = _build_request_fallback_spec(turn_.msg, turn_.df.get(), turn_.current_spec, turn_.lang);
    if (ruled && has_family(*ruled)) {
      log_line("[AI_CHAT_STREAM] spec_fallback_from_user_request");
      finish_with_chart(*ruled);
      return;
    }
    std::string text;
    if (turn_.payload_intent && turn_.payload_intent->is_object()) text = text_of(turn_.payload_intent->value("text", Json()));
    if (text.empty()) text = turn_.intent_text;
    status("chart_wizard.ai_status_preparing_response");
    pending_.push_back(text.empty() ? turn_.t("chart_wizard.response_not_understood") : text);
    step_ = Step::done;
  }

  void specification() {
    const std::string prompt = stage_prompt(turn_, "spec", json::dumps(turn_.chart_intent));
    std::string reply_text;
    try {
      reply_text = call_default_provider_with_prompt(prompt, _build_vexorant_identity_system_message(turn_.lang),
                                                     kChatStageTimeout)
                       .text;
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      log_line("[AI_CHAT_STREAM] spec_provider_failed stage=spec error=" + foundation::failure_message(failure));
      fail(with_stage(turn_.t(_is_timeout_exception(failure) ? "chart_wizard.ai_provider_timeout"
                                                              : "chart_wizard.ai_provider_error"),
                      "spec"));
      return;
    }
    const auto text = [&](const char* key) {
      const Json value = foundation::get_translator(turn_.lang)(key);
      return value.is_string() ? value.get<std::string>() : std::string(key);
    };
    std::optional<Json> spec = _split_metric_spec_payload(_extract_json_fragment(reply_text)).metric_spec;
    Json working;
    if (spec && has_family(*spec)) {
      working = charts::normalize_metric_spec(*spec);
    } else {
      Json plan = charts::normalize_metric_spec(turn_.chart_intent);
      if (!has_family(plan)) {
        fail(text("chart_wizard.chat_plan_failed"));
        return;
      }
      log_line("[AI_CHAT_STREAM] spec_fallback_from_chart_intent");
      working = std::move(plan);
    }
    working = _merge_locked_chart_intent(working, turn_.chart_intent);
    working = _apply_request_family_hint(working, turn_.msg);
    working = _apply_current_spec_edit_mode(working, turn_.current_spec);
    working = _merge_style_only_update(working, turn_.current_spec, turn_.msg);
    working = _apply_scatter_label_request_hints(working, turn_.msg, turn_.df.get());
    if (!working.is_object() || working.empty()) {
      fail(text("chart_wizard.chat_chart_failed"));
      return;
    }
    finish_with_chart(working);
  }

  ChatTurn turn_;
  Step step_ = Step::start;
  std::deque<std::string> pending_;
};

}  // namespace

web::ChunkGenerator chat_answer_chunks(ChatTurn turn) {
  auto stages = std::make_shared<AnswerStages>(std::move(turn));
  return [stages] { return stages->next(); };
}

web::Response api_chat_stream(web::Request& request) {
  // 1. The guard has answered 401 without a signed-in user.
  const Json& parsed = request.get_json(true);
  const Json body = parsed.is_object() ? parsed : Json::object();
  const Json etl_field = field(body, "etl_id");
  const bool etl_missing = etl_field.is_null() || (etl_field.is_string() && etl_field.get<std::string>().empty());
  const Json dataset_id = etl_missing ? field(body, "period") : etl_field;
  const std::string lang = users::session_language().value_or("tr");

  // The dataset is found and its first rows read, nothing more, before the approval is checked;
  // the prompt tells of the whole table from figures the store measures over it, and the
  // rule-based steps read only the columns' names and types.
  AiDatasetHead loaded = _load_ai_dataset_head(field(body, "subject_id"), dataset_id, kPromptHeadRows, false);
  if (loaded.eid.empty()) return error(common::tr("chart_wizard.chat_no_dataset"), 400);
  if (!loaded.head) {
    log_line("[AI_CHAT_STREAM] dataset_missing subject_id=" + loaded.sid + " etl_id=" + loaded.eid);
    return error(common::tr("chart_wizard.chat_dataset_unloadable"), 404);
  }
  log_line("[AI_CHAT_STREAM] dataset_ready subject_id=" + loaded.sid + " etl_id=" + loaded.eid +
           " rows=" + std::to_string(loaded.total_rows) + " cols=" + std::to_string(loaded.head->num_columns()));

  const Json settings = load_ai_settings();
  const std::string provider = default_provider(settings);
  const bool online = !provider.empty() && is_online_provider(provider, settings);
  if ((online || _truthy(field(body, "require_dataset_approval"))) && !_truthy(field(body, "dataset_approved")))
    return error(common::tr("chart_wizard.dataset_approval_required"), 400);

  // Rows reach the model only through the view below: masked for an online provider or when
  // asked; the statistics and the rule-based steps keep the unmasked rows.
  _type_ai_dataset_head(loaded);
  auto df = std::make_shared<const frame::Frame>(*loaded.head);
  const bool masked = online || _truthy(field(body, "mask_identifiers"));
  const AiDatasetView view = _ai_dataset_view(loaded, masked, _mask_columns_of(body));

  ChatTurn turn;
  turn.msg = text_of(field(body, "message"));
  turn.current_spec = field(body, "current_metric_spec");
  turn.history = body.contains("conversation_history") ? body["conversation_history"] : Json::array();
  turn.lang = lang;
  turn.df = df;

  Json columns = Json::array();
  for (const std::string& c : df->columns()) columns.push_back(c);
  const Json semantic = _get_semantic_context(loaded.eid, columns, lang);
  const Json stats = _get_or_refresh_etl_stats(loaded.eid, df.get(), 100, loaded.total_rows);
  turn.cols_text = view.cols_text;
  turn.sample = view.sample;
  const std::string stats_text = etl::format_etl_statistics_for_prompt(stats, lang);
  const Json semantic_text = semantic.is_object() ? semantic.value("prompt_text", Json("")) : Json("");
  for (const std::string& part : {semantic_text.is_string() ? semantic_text.get<std::string>() : std::string(), stats_text}) {
    if (py::strip(part).empty()) continue;
    if (!turn.prompt_context.empty()) turn.prompt_context += "\n\n";
    turn.prompt_context += part;
  }
  if (py::truthy(turn.current_spec)) {
    json::DumpOptions options;
    options.ensure_ascii = false;
    turn.cur_ctx = json::dumps(turn.current_spec, options);
  }
  const foundation::Translator translator = foundation::get_translator(lang);
  turn.t = [translator](const std::string& key) { return text_of(translator(key)); };

  // The intent stage, before the answer starts.
  std::string intent_text;
  try {
    const ProviderReply reply = call_default_provider_with_prompt(
        stage_prompt(turn, "intent", std::nullopt), _build_vexorant_identity_system_message(lang), kChatStageTimeout);
    // With no provider resolved the gateway's bare failure word would reach the reader: a text
    // turn then says, in the page's language, what is still drawn without a model.
    intent_text = reply.confidence == 0 && !reply.provider && reply.text == "AI Error" ? turn.t("chart_wizard.chat_no_provider")
                                                                                      : reply.text;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    log_line("[AI_CHAT_STREAM] intent_provider_failed stage=intent error=" + foundation::failure_message(failure));
    if (_is_timeout_exception(failure)) return error(with_stage(turn.t("chart_wizard.ai_provider_timeout"), "intent"), 504);
    return error(with_stage(turn.t("chart_wizard.ai_provider_error"), "intent"), 500);
  }
  turn.intent_text = intent_text;
  turn.payload_intent = _extract_json_fragment(intent_text);
  const SplitPayload split = _split_metric_spec_payload(turn.payload_intent);
  turn.mode = split.mode;
  turn.chart_intent = _apply_request_family_hint(split.chart_intent.value_or(Json::object()), turn.msg);

  web::Response response = web::stream_response(chat_answer_chunks(std::move(turn)), "text/plain");
  response.headers.set("Cache-Control", "no-cache");
  response.headers.set("X-Accel-Buffering", "no");
  return response;
}

}  // namespace vx::ai::interpret
