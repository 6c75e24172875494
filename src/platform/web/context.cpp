// Request-scoped state of the calling thread.
#include "platform/web/context.h"

#include "platform/web/app.h"

#include <algorithm>

namespace vx::web {

namespace detail {
namespace {
// Keeps one pointer per thread to the context of the request being served, and the free functions
// here read or fill that context. ContextScope sets and restores the pointer; require() turns a
// missing one into NoRequestContext, while functions that make sense outside a request test the
// pointer themselves. The session, language and flash list are filled on first use and then reused
// until the context goes. Flash messages travel through the session: flash() appends them, and the
// first read moves them into the context.
thread_local RequestContext* tl_context = nullptr;
}

RequestContext* current_context() { return tl_context; }

ContextScope::ContextScope(RequestContext* context) : previous_(tl_context) { tl_context = context; }
// Scopes must end on the thread that made them, innermost first, or a stale pointer would be put
// back.
ContextScope::~ContextScope() { tl_context = previous_; }
}  // namespace detail

namespace {
detail::RequestContext& require() {
  detail::RequestContext* ctx = detail::current_context();
  if (!ctx) throw NoRequestContext();
  return *ctx;
}
}  // namespace

bool has_request_context() { return detail::current_context() != nullptr; }

bool refusal_only() {
  const detail::RequestContext* ctx = detail::current_context();
  return ctx && ctx->refusal_only;
}

Request& current_request() { return require().request; }

Session& current_session() {
  detail::RequestContext& ctx = require();
  if (!ctx.session) ctx.session = ctx.app->open_session(ctx.request);
  return *ctx.session;
}

const App& current_app() { return *require().app; }

Json& g() { return require().g; }

void after_this_request(std::function<void(Response&)> fn) { require().after_this_request.push_back(std::move(fn)); }

std::string current_language(std::string_view outside_request) {
  detail::RequestContext* ctx = detail::current_context();
  if (!ctx || !ctx->app->language_resolver()) return std::string(outside_request);
  // The resolver runs before the value is stored, so a resolver that itself calls
  // current_language() would recurse without end.
  if (!ctx->language) ctx->language = ctx->app->language_resolver()();
  return *ctx->language;
}

void flash(std::string message, std::string category) {
  Session& s = current_session();
  Json& list = s["_flashes"];
  if (!list.is_array()) list = Json::array();
  list.push_back(Json::array({std::move(category), std::move(message)}));
}

Json get_flashed_messages(bool with_categories, const std::vector<std::string>& category_filter) {
  detail::RequestContext& ctx = require();
  if (!ctx.flashes) {
    Session& s = current_session();
    const Json* stored = s.find("_flashes");
    // Copied before the erase below, since `stored` points into the session. A message flashed
    // after this read goes to the session and waits for a later request.
    ctx.flashes = stored && stored->is_array() ? *stored : Json::array();
    if (stored) s.erase("_flashes");
  }
  Json out = Json::array();
  for (const Json& item : *ctx.flashes) {
    // Entries that are not two-element arrays are skipped silently, although they have already
    // left the session.
    if (!item.is_array() || item.size() != 2) continue;
    std::string category = item[0].is_string() ? item[0].get<std::string>() : "message";
    if (!category_filter.empty() &&
        std::find(category_filter.begin(), category_filter.end(), category) == category_filter.end())
      continue;
    out.push_back(with_categories ? item : item[1]);
  }
  return out;
}

void set_request_clock(double seconds) { require().started_at = seconds; }

std::optional<double> request_clock() {
  detail::RequestContext* ctx = detail::current_context();
  return ctx ? ctx->started_at : std::nullopt;
}

bool flashes_waiting() {
  detail::RequestContext& ctx = require();
  // Once the list has been taken, it alone decides, even if flash() has since put more in the
  // session.
  if (ctx.flashes) return !ctx.flashes->empty();
  return current_session().find("_flashes") != nullptr;
}

std::string url_for(std::string_view endpoint, const Json& values) { return current_app().url_for(endpoint, values); }

std::optional<std::string> static_file_url(std::string_view relative) { return current_app().static_file_url(relative); }

std::string render_template(std::string_view name, const Json& context) {
  return current_app().render_template(name, context);
}

std::string render_template(std::string_view name, const Json& context,
                            const std::vector<std::pair<std::string, std::shared_ptr<const Json>>>& shared) {
  return current_app().render_template(name, context, shared);
}

}  // namespace vx::web
