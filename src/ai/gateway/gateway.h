// The AI provider gateway as the server wires it: the route group "ai_provider" (no prefix) of
// the settings page, its two actions, the provider context, the AI dataset preview, the chat
// stream and the batch suggestions, and the five service slots init_ai_provider fills.
#pragma once

#include "ai/gateway/ai_dataset.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/handlers.h"
#include "platform/web/route_group.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vx::web {
class App;
}

namespace vx::ai {

using vx::json::Json;

// The chart prompt builders: the prompt for the named arguments of their callers
// (columns_text, sample_data, user_request, lang, chart_count, semantic_text, ...).
using ChartPromptBuilder = std::function<std::string(const Json& arguments)>;
// Chart code repairs: code text in, code text out.
using CodeRepair = std::function<std::string(const std::string& code)>;
using TextCipher = std::function<std::string(const std::string& text)>;

// The module's slots: empty until init_ai_provider; written only at start-up.
struct GatewaySlots {
  SubjectDataReader get_subject_data;
  ChartPromptBuilder get_single_chart_prompt;
  ChartPromptBuilder get_batch_chart_prompt;
  CodeRepair auto_fix_unclosed_paren;
  CodeRepair clean_plotly_code;
};
const GatewaySlots& gateway_slots();

// The seven routes in their order, each behind its guard; `unbuilt` answers the chat stream and
// the batch suggestions unless `chat_stream` and `batch_generate` are given (they live with the
// metric-spec reading).
web::RouteGroup ai_provider_bp(const web::Handler& unbuilt, const web::Handler& batch_generate = nullptr,
                               const web::Handler& chat_stream = nullptr);

// Fills the five slots and registers ai_provider_bp on the application. The base directory and
// the two ciphers are accepted and not used: stored keys go through the foundation's own.
void init_ai_provider(web::App& app_instance, const std::filesystem::path& base_dir, const TextCipher& encrypt_fn,
                      const TextCipher& decrypt_fn, SubjectDataReader get_subject_data_fn,
                      ChartPromptBuilder get_single_chart_prompt_fn, ChartPromptBuilder get_batch_chart_prompt_fn,
                      CodeRepair auto_fix_unclosed_paren_fn, CodeRepair clean_plotly_code_fn,
                      const web::Handler& unbuilt, const web::Handler& batch_generate = nullptr,
                      const web::Handler& chat_stream = nullptr);

// Pass-through hooks: the code itself.
const std::string& enforce_strict_drilldown_guardrails(const std::string& code, const frame::Frame* df = nullptr);
const std::string& verify_and_fix_code(const std::string& code, const frame::Frame* df = nullptr);

// The handlers (settings_routes.cpp, preview_route.cpp).
web::Response ai_settings(web::Request& request);
web::Response save_ai_provider(web::Request& request);
web::Response set_default_ai_provider(web::Request& request);
web::Response ai_provider_context(web::Request& request);
web::Response ai_dataset_preview(web::Request& request);

// The page's provider list: the six providers in order with `active`, `model`, `api_key_set`
// and `base_url` of their stored entries; no key.
Json page_provider_list(const Json& settings);

}  // namespace vx::ai
