// The gateway's route group, slots and start-up call.
#include "ai/gateway/gateway.h"

#include "app/users/route_guard.h"
#include "platform/web/app.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

namespace vx::ai {
namespace {

// The local static is built on first use, whatever the order of other static objects, and lives
// until the program ends. References from gateway_slots therefore stay valid and see the slots
// once they are filled.
GatewaySlots& slots() {
  static GatewaySlots s;
  return s;
}

// This is a page and not a data call, so signed-out users and non-admins alike are redirected to
// the dashboard, where the other admin routes use the API refusals.
users::Access page_access() {
  const users::Refusal to_dashboard = [] { return web::redirect(web::url_for("dashboard")); };
  return users::admin_api(to_dashboard, to_dashboard);
}

users::Refusal unauthorized() { return users::api_signed_out(); }

}  // namespace

const GatewaySlots& gateway_slots() { return slots(); }

web::RouteGroup ai_provider_bp(const web::Handler& unbuilt, const web::Handler& batch_generate,
                               const web::Handler& chat_stream) {
  web::RouteGroup bp("ai_provider");
  // Each route is registered through this helper, so none can be added without naming its access
  // rule.
  auto add = [&bp](const char* rule, const char* method, const char* endpoint, users::Access access, web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(std::move(access), std::move(handler)));
  };
  add("/ai_settings", "GET", "ai_settings", page_access(), ai_settings);
  add("/api/save_ai_provider", "POST", "save_ai_provider", users::admin_api(unauthorized(), users::api_not_admin()), save_ai_provider);
  add("/api/set_default_ai_provider", "POST", "set_default_ai_provider", users::admin_api(unauthorized(), users::api_not_admin()),
      set_default_ai_provider);
  add("/api/ai_provider_context", "GET", "ai_provider_context", users::signed_in_api(unauthorized()), ai_provider_context);
  // One rule shared by the three data-reading routes; add takes it by value, so each route gets
  // its own copy.
  const users::Access reading = users::reading_data(users::signed_in_api(unauthorized()));
  add("/api/ai_dataset_preview", "POST", "ai_dataset_preview", reading, ai_dataset_preview);
  // An empty handler falls back to unbuilt, so the route exists either way.
  add("/api/chat_stream", "POST", "api_chat_stream", reading, chat_stream ? chat_stream : unbuilt);
  add("/api/batch_generate", "POST", "api_batch_generate", reading, batch_generate ? batch_generate : unbuilt);
  return bp;
}

void init_ai_provider(web::App& app_instance, const std::filesystem::path&, const TextCipher&, const TextCipher&,
                      SubjectDataReader get_subject_data_fn, ChartPromptBuilder get_single_chart_prompt_fn,
                      ChartPromptBuilder get_batch_chart_prompt_fn, CodeRepair auto_fix_unclosed_paren_fn,
                      CodeRepair clean_plotly_code_fn, const web::Handler& unbuilt,
                      const web::Handler& batch_generate, const web::Handler& chat_stream) {
  // Plain assignments without a lock, so this has to finish before requests are served. The slots
  // are filled before the routes that may use them are registered.
  GatewaySlots& s = slots();
  s.get_subject_data = std::move(get_subject_data_fn);
  s.get_single_chart_prompt = std::move(get_single_chart_prompt_fn);
  s.get_batch_chart_prompt = std::move(get_batch_chart_prompt_fn);
  s.auto_fix_unclosed_paren = std::move(auto_fix_unclosed_paren_fn);
  s.clean_plotly_code = std::move(clean_plotly_code_fn);
  app_instance.register_group(ai_provider_bp(unbuilt, batch_generate, chat_stream));
}

// Returns a reference to its own argument: the result must not be kept when a temporary string was
// passed in. The frame is ignored.
const std::string& enforce_strict_drilldown_guardrails(const std::string& code, const frame::Frame*) { return code; }
const std::string& verify_and_fix_code(const std::string& code, const frame::Frame*) { return code; }

}  // namespace vx::ai
