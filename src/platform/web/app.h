// The web application: URL rules, route groups, hooks, context processors, sessions and the
// static folder. App::handle turns one Request into one Response; transports only move bytes.
#pragma once

#include "platform/web/context.h"
#include "platform/web/files.h"
#include "platform/web/handlers.h"
#include "platform/web/route_group.h"
#include "platform/web/router.h"
#include "platform/web/session.h"
#include "platform/web/static_assets.h"
#include "platform/web/stream.h"
#include "platform/web/templates.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::web {

// How large a route's request body may be, and whether the files of a multipart body are
// streamed to temporary files while it is read instead of being held in memory.
struct BodyLimit {
  std::size_t max_bytes = 0;
  bool spool_files = false;
};

struct AppConfig {
  std::filesystem::path template_folder;
  std::filesystem::path static_folder;   // served under static_url_path; none when empty
  std::string static_url_path = "/static";
  std::optional<int> static_max_age;     // Cache-Control of static files; none gives "no-cache"
  // Static URLs built by url_for carry "v=<content version>"; a request naming the file's current
  // version is answered with a year-long immutable Cache-Control, others revalidate by ETag.
  bool static_url_versions = true;
  bool templates_auto_reload = false;

  std::string secret_key;  // signs the session cookie; without it the session cannot be saved
  std::string session_cookie_name = "session";
  std::string session_cookie_path = "/";
  std::string session_cookie_domain;
  bool session_cookie_httponly = true;
  bool session_cookie_secure = false;
  std::string session_cookie_samesite;  // empty: no SameSite attribute
  // Expiry of permanent sessions' cookies, and the oldest signature accepted for any session.
  std::chrono::seconds permanent_session_lifetime = std::chrono::hours(24 * 31);
  bool session_refresh_each_request = true;  // permanent sessions re-sent on every request

  // Body bytes of a route without a limit of its own (set_body_limit); 413 beyond.
  std::size_t max_content_length = std::size_t(16) << 20;
  std::size_t max_header_bytes = 64 * 1024;  // all request headers together (431 beyond)
  std::size_t max_form_parts = 1000;         // fields and files of one form (413 beyond)
  // Where streamed uploads are kept while their request lasts; the system's temporary folder
  // when empty.
  std::filesystem::path upload_folder;
  // Peer addresses of reverse proxies whose X-Forwarded-For names the client
  // (Request::client_address); none by default, so the header is not believed.
  std::vector<std::string> trusted_proxies;
  // Headers every HTML answer gets unless it sets them itself.
  Headers html_headers;
};

// Writes a failure that escaped a request (never shown to the client).
using ExceptionLogger = std::function<void(const Request&, std::exception_ptr)>;

class App {
 public:
  explicit App(AppConfig config = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return config_; }

  // ---- Registration: at start-up, before the first request.
  // Throws std::logic_error when `endpoint` already has a handler, std::invalid_argument for a
  // malformed rule. Methods default to GET.
  void route(std::string_view rule, std::vector<std::string> methods, std::string endpoint, Handler handler);
  // Another rule for an endpoint that already has a handler.
  void add_rule(std::string_view rule, std::vector<std::string> methods, std::string endpoint);
  // Adds the group's rules ("<group>.<endpoint>"), hooks and template folder. Throws
  // std::logic_error when a group of that name is registered already or an endpoint exists.
  void register_group(const RouteGroup& group);

  // Before-request hooks run in registration order; after-request and teardown hooks in reverse
  // registration order; context processors in registration order.
  void before_request(BeforeRequestHook hook) { before_.push_back(std::move(hook)); }
  void after_request(AfterRequestHook hook) { after_.push_back(std::move(hook)); }
  void teardown_request(TeardownHook hook) { teardown_.push_back(std::move(hook)); }
  void context_processor(ContextProcessor processor) { processors_.push_back(std::move(processor)); }
  // A value that every rendering sees under `name` and nothing changes (a constant list): handed
  // to the renderer as it is rather than built and copied for each rendering as a processor's
  // value is. Any value of that name from a processor or the rendering itself wins over it.
  void context_constant(std::string name, std::shared_ptr<const Json> value) {
    constants_.emplace_back(std::move(name), std::move(value));
  }
  // A value that `make` answers for each rendering, shared rather than built for it (a value kept
  // until what it comes from changes): handed to the renderer as it is, never copied. Nothing
  // is set under `name` when `make` answers nullptr. A value of that name from a processor or
  // the rendering itself wins over it; it wins over a constant.
  using SharedContextValue = std::function<std::shared_ptr<const Json>()>;
  void context_shared_value(std::string name, SharedContextValue make) {
    shared_values_.emplace_back(std::move(name), std::move(make));
  }
  // Told of each answer the transport gives a request it read but handed to no handler (a
  // stopping server's 503, a body refused as it arrives), within that request's context as
  // refusal() makes it, so that the request log holds these answers too.
  using RefusalObserver = std::function<void(const Request& request, const Response& answer)>;
  void on_refusal(RefusalObserver observer) { refusal_observers_.push_back(std::move(observer)); }
  void error_handler(int status, ErrorHandler handler) { error_handlers_[status] = std::move(handler); }
  // The handler of every error status without a handler of its own.
  void default_error_handler(ErrorHandler handler) { default_error_handler_ = std::move(handler); }

  // The static file `relative_path` is served from `folder` when it exists there, else from the
  // static folder. `adjust`, when given, finishes the answer of the file from `folder` (its type
  // taken from the content, say).
  using StaticAdjust = std::function<void(Response& answer, const std::filesystem::path& file)>;
  void add_static_override(std::string relative_path, std::filesystem::path folder, StaticAdjust adjust = {});
  // The body limit of `endpoint`'s rules (the config's max_content_length otherwise).
  void set_body_limit(std::string endpoint, BodyLimit limit);
  void set_template_renderer(std::shared_ptr<TemplateRenderer> renderer) { renderer_ = std::move(renderer); }
  // Default: one line "Exception on <path> [<method>]: <message>" as an error record of the log
  // (log::print_error: standard error until the log is set up).
  void set_exception_logger(ExceptionLogger logger) { exception_logger_ = std::move(logger); }
  // Computes the language of the current request (see current_language()).
  void set_language_resolver(std::function<std::string()> resolver) { language_resolver_ = std::move(resolver); }

  // ---- Serving: thread-safe once registration is over.
  Response handle(Request request) const;

  // The body limit of the rule that `method` and `path` reach (the default for no rule).
  BodyLimit body_limit(std::string_view method, std::string_view path) const;
  // The error page of a request the transport refuses before the application sees it.
  Response refusal(const HttpError& error) const;
  // The same for a request whose head is known (a stopping server's 503): the application's
  // error handler for the status answers it as that request's own (its session, its headers),
  // without running any hook or handler.
  Response refusal(const HttpError& error, const Request& request) const;
  // The same on the request's own thread (a body refused while it is read): its pages are
  // rendered in the layout as any handler's would be.
  Response own_refusal(const HttpError& error, const Request& request) const;
  // Tells the refusal observers that `request` was answered `answer` by the transport. Never fails.
  void report_refusal(const Request& request, const Response& answer) const;

  // URL of an endpoint (Router::build); `_external: true` prefixes the current request's
  // scheme and host.
  std::string url_for(std::string_view endpoint, const Json& values = Json::object()) const;
  // url_for('static', filename=relative) without building its values, when the file's URL carries
  // its content version (versions on, no override serves the name); nullopt otherwise.
  std::optional<std::string> static_file_url(std::string_view relative) const;
  // Renders with the context processors' values merged in; explicit `context` values win.
  std::string render_template(std::string_view name, const Json& context = Json::object()) const;
  // The same with values of this rendering that are shared rather than copied into it (a menu
  // kept until what it comes from changes); they win over every other value of their name.
  using SharedValues = std::vector<std::pair<std::string, std::shared_ptr<const Json>>>;
  std::string render_template(std::string_view name, const Json& context, const SharedValues& shared) const;
  TemplateLoader template_loader() const;

  // The session carried by the request's cookie (empty and new when absent or not valid).
  Session open_session(const Request& request) const;
  // The cookie value for a session's data.
  std::string session_cookie_value(const Session& session) const;

  const Router& router() const { return router_; }
  const std::function<std::string()>& language_resolver() const { return language_resolver_; }

 private:
  struct Group {
    std::string name;
    std::vector<BeforeRequestHook> before;
    std::vector<AfterRequestHook> after;
    std::vector<TeardownHook> teardown;
    std::vector<ContextProcessor> processors;
  };

  void add_endpoint_rule(std::string_view rule, std::vector<std::string> methods, const std::string& endpoint,
                         Handler handler);
  std::optional<Response> refuse_oversized(const Request& request, const RouteMatch& match) const;
  BodyLimit limit_of(const RouteMatch& match) const;
  void add_default_headers(Response& response) const;
  Response dispatch(Request& request, const RouteMatch& match) const;
  Response answer_http_error(const HttpError& error) const;
  Response answer_failure(const Request& request, std::exception_ptr error) const;
  void finalize(detail::RequestContext& ctx, const Group* group, Response& response, std::exception_ptr& error) const;
  void save_session(detail::RequestContext& ctx, Response& response) const;
  std::shared_ptr<detail::RequestContext> refusal_context(const Request& request, bool own_thread = false) const;
  void run_teardown(const Group* group, std::exception_ptr error) const;
  Json template_globals() const;
  Response serve_static(Request& request) const;

  AppConfig config_;
  SessionSigner signer_;
  Router router_;
  std::unordered_map<std::string, Handler> endpoints_;
  std::unordered_map<std::string, Group> groups_;
  std::vector<std::string> group_order_;
  std::vector<std::filesystem::path> group_template_folders_;
  std::vector<BeforeRequestHook> before_;
  std::vector<AfterRequestHook> after_;
  std::vector<TeardownHook> teardown_;
  std::vector<ContextProcessor> processors_;
  TemplateRenderer::Constants constants_;
  std::vector<std::pair<std::string, SharedContextValue>> shared_values_;
  std::vector<RefusalObserver> refusal_observers_;
  std::map<int, ErrorHandler> error_handlers_;
  ErrorHandler default_error_handler_;
  std::unordered_map<std::string, BodyLimit> body_limits_;
  struct StaticOverride {
    std::string path;
    std::filesystem::path folder;
    StaticAdjust adjust;
  };
  std::vector<StaticOverride> static_overrides_;
  // The override that serves a static name, when its folder holds the file.
  const StaticOverride* static_override_for(std::string_view relative) const;
  AssetVersions asset_versions_;
  // url_for('static', filename=...) of names no override serves: the built URL and the file
  // behind it, per route table; the version is still asked of asset_versions_ every time.
  struct StaticUrls;
  std::shared_ptr<StaticUrls> static_urls_;
  std::shared_ptr<TemplateRenderer> renderer_;
  ExceptionLogger exception_logger_;
  std::function<std::string()> language_resolver_;
};

}  // namespace vx::web
