// The web application: registration, and the request pipeline of App::handle.
#include "platform/web/app.h"

#include "platform/json/object_room.h"
#include "platform/web/client_address.h"
#include "platform/web/mime_types.h"
#include "platform/log/setup.h"

#include <algorithm>
#include <cxxabi.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <unistd.h>

namespace vx::web {

namespace {
// Joins with ", " between names, as the Allow header of dispatch() needs: {"GET", "HEAD"} gives
// "GET, HEAD", and an empty list gives an empty string.
std::string join_methods(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) out += (out.empty() ? "" : ", ") + m;
  return out;
}

// Exactly one slash ends up between the two parts: "/admin/" with "/users" gives "/admin/users". A
// prefix of "/" is trimmed to nothing, so the rule keeps a single leading slash. With an empty
// prefix the rule is returned as it was written, even without a leading slash.
std::string prefixed(const std::string& prefix, std::string_view rule) {
  if (prefix.empty()) return std::string(rule);
  std::string p = prefix;
  while (!p.empty() && p.back() == '/') p.pop_back();
  std::string_view r = rule;
  while (!r.empty() && r.front() == '/') r.remove_prefix(1);
  return p + "/" + std::string(r);
}

// Extends Vary rather than replacing it, because several steps add to it for one answer:
// serve_static names Accept-Encoding and save_session names Cookie. A name already in the header
// is not added again.
void add_vary(Response& response, std::string_view header) {
  std::string current = response.headers.get("Vary");
  if (current.find(header) != std::string::npos) return;
  response.headers.set("Vary", current.empty() ? std::string(header) : current + ", " + std::string(header));
}

// Control characters of a request's text shown as escapes, so that a path cannot start a line
// of its own in the log.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // A line feed (0x0A) comes out as the four characters \x0a: the high half 0 and the low half
    // 10 each pick one digit. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
    if (c < 0x20 || c == 0x7F) {
      static const char* digits = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// signer_ reads the key from config_, not from the moved-from parameter, so config_ must stay
// declared before signer_ in the class.
App::App(AppConfig config)
    : config_(std::move(config)), signer_(config_.secret_key), static_urls_(std::make_shared<StaticUrls>()) {
  exception_logger_ = [](const Request& request, std::exception_ptr error) {
    // One record for the whole line, handed to the log rather than written to the console: a
    // long line written to a captured console goes through a pipe in pieces, between which
    // another thread's line could land.
    log::print_error("Exception on " + printable(request.path()) + " [" + printable(request.method) +
                     "]: " + printable(exception_message(error)));
  };
  // The static folder is an ordinary route, so hooks, error handlers and body limits apply to it
  // as well. Its endpoint name "static" is relied on by url_for, static_file_url and save_session.
  // Without a folder no such rule exists, and the name is free for route().
  if (!config_.static_folder.empty()) {
    route(prefixed(config_.static_url_path, "<path:filename>"), {"GET"}, "static",
          [this](Request& request) { return serve_static(request); });
  }
}

// Single way into router_, with two modes: with a handler the endpoint must be new, without one it
// must exist already. Together they ensure that each rule in the router names an endpoint with a
// handler, which dispatch() counts on.
void App::add_endpoint_rule(std::string_view rule, std::vector<std::string> methods, const std::string& endpoint,
                            Handler handler) {
  if (handler) {
    if (endpoints_.count(endpoint))
      throw std::logic_error("View function mapping is overwriting an existing endpoint function: " + endpoint);
    // The rule goes first: if the router throws on it, no handler is left behind under the
    // endpoint.
    router_.add(rule, std::move(methods), endpoint);
    endpoints_.emplace(endpoint, std::move(handler));
  } else {
    if (!endpoints_.count(endpoint))
      throw std::logic_error("Rule '" + std::string(rule) + "' names endpoint '" + endpoint + "', which has no handler");
    router_.add(rule, std::move(methods), endpoint);
  }
}

void App::route(std::string_view rule, std::vector<std::string> methods, std::string endpoint, Handler handler) {
  // The dot is kept for groups: handle() takes everything before the first dot of an endpoint as
  // the group's name.
  if (endpoint.empty() || endpoint.find('.') != std::string::npos)
    throw std::invalid_argument("Endpoint name '" + endpoint + "' must be non-empty and without '.'");
  if (!handler) throw std::invalid_argument("Route '" + std::string(rule) + "' needs a handler");
  add_endpoint_rule(rule, std::move(methods), endpoint, std::move(handler));
}

void App::add_rule(std::string_view rule, std::vector<std::string> methods, std::string endpoint) {
  // The null handler selects the mode that demands an existing endpoint. Names with a dot are
  // accepted here, so a group's endpoint can get a further rule.
  add_endpoint_rule(rule, std::move(methods), endpoint, nullptr);
}

void App::register_group(const RouteGroup& group) {
  if (groups_.count(group.name()))
    throw std::logic_error("The route group name '" + group.name() + "' is already registered");
  // Clashes with endpoints already registered are looked for before the first rule is added, so
  // that such a clash leaves the application as it was. Entries without a handler are passed over,
  // since they are meant to name an existing endpoint.
  for (const auto& entry : group.rules_) {
    std::string endpoint = group.name() + "." + entry.endpoint;
    if (entry.handler && endpoints_.count(endpoint))
      throw std::logic_error("View function mapping is overwriting an existing endpoint function: " + endpoint);
  }
  for (const auto& entry : group.rules_)
    add_endpoint_rule(prefixed(group.url_prefix(), entry.rule), entry.methods, group.name() + "." + entry.endpoint,
                      entry.handler);
  // The hooks are copied, so hooks added to the RouteGroup after this call have no effect on the
  // application.
  Group g{group.name(), group.before_, group.after_, group.teardown_, group.processors_};
  groups_.emplace(group.name(), std::move(g));
  group_order_.push_back(group.name());
  if (!group.template_folder().empty()) group_template_folders_.push_back(group.template_folder());
}

// Keyed by the full endpoint name ("group.endpoint" for a group's), and a second call replaces the
// first. The name is not checked against the registered endpoints.
void App::set_body_limit(std::string endpoint, BodyLimit limit) { body_limits_[std::move(endpoint)] = limit; }

// Order matters when a path is given twice: static_override_for takes the first entry whose folder
// holds the file.
void App::add_static_override(std::string relative_path, std::filesystem::path folder, StaticAdjust adjust) {
  static_overrides_.push_back({std::move(relative_path), std::move(folder), std::move(adjust)});
}

// Built anew on each call, with the application's own folder ahead of the groups' folders, which
// follow in registration order.
TemplateLoader App::template_loader() const {
  TemplateLoader loader;
  if (!config_.template_folder.empty()) loader.search_path.push_back(config_.template_folder);
  for (const auto& f : group_template_folders_) loader.search_path.push_back(f);
  loader.auto_reload = config_.templates_auto_reload;
  return loader;
}

// ---- Sessions

Session App::open_session(const Request& request) const {
  // No key, no cookie, an empty cookie and a signature that does not hold all end the same way, in
  // an empty session; a bad cookie is never an error for the request.
  if (config_.secret_key.empty()) return Session();
  const std::string* cookie = request.cookies().find(config_.session_cookie_name);
  if (!cookie || cookie->empty()) return Session();
  // The lifetime bounds the signature's age in seconds for permanent and other sessions alike: the
  // default of 31 days is 2,678,400.
  auto data = signer_.unsign(*cookie, config_.permanent_session_lifetime.count(), unix_now());
  if (!data) return Session();
  return Session(std::move(*data), false);
}

std::string App::session_cookie_value(const Session& session) const {
  if (config_.secret_key.empty())
    throw std::logic_error("The session is unavailable because no secret key was set.");
  // The signature carries the present time, so every cookie written starts its age from zero.
  return signer_.sign(session.data(), unix_now());
}

// Runs after the handler and the after-request hooks, when the session has its final content, and
// decides between leaving the cookie alone, deleting it and writing it again.
void App::save_session(detail::RequestContext& ctx, Response& response) const {
  const Request& req = ctx.request;
  // A static file is the same for every visitor: its answer never varies by, or sets, a cookie.
  if (req.endpoint() == "static") return;
  const std::string* cookie = req.cookies().find(config_.session_cookie_name);
  // No code asked for the session during this request. Without a cookie there is nothing to
  // refresh; with one it is opened now, because a permanent session may still need a new expiry.
  if (!ctx.session) {
    if (!cookie) return;
    ctx.session = open_session(req);  // a permanent session is refreshed even when unused
  }
  Session& s = *ctx.session;
  // An answer that depended on the session must not be reused by a cache for another visitor, even
  // when no cookie is sent below.
  if (s.accessed()) add_vary(response, "Cookie");
  CookieOptions options;
  // Deleting uses the same path and domain as writing: a browser identifies a cookie by name,
  // domain and path, and would otherwise keep the old one.
  options.path = config_.session_cookie_path;
  options.domain = config_.session_cookie_domain;
  options.httponly = config_.session_cookie_httponly;
  options.secure = config_.session_cookie_secure;
  options.samesite = config_.session_cookie_samesite;
  // An empty session is never stored. If it was emptied during this request, the cookie is expired
  // through both a zero max-age and a date at the clock's epoch; if it was empty all along,
  // nothing is sent.
  if (s.data().empty()) {
    if (s.modified()) {
      options.max_age = std::chrono::seconds(0);
      options.expires = std::chrono::system_clock::time_point{};
      response.set_cookie(config_.session_cookie_name, "", options);
    }
    return;
  }
  // An unchanged session is sent again only if it is permanent and refreshing is on, which moves
  // its expiry forward with each visit.
  if (!s.modified() && !(s.permanent() && config_.session_refresh_each_request)) return;
  // Without an expiry the browser drops the cookie at the end of its own session, which is what a
  // session that is not permanent gets.
  if (s.permanent()) options.expires = std::chrono::system_clock::now() + config_.permanent_session_lifetime;
  response.set_cookie(config_.session_cookie_name, session_cookie_value(s), options);
}

// ---- Templates and URLs

Json App::template_globals() const {
  // Rendering outside a request is allowed; the template then simply lacks "request", "session"
  // and "g".
  detail::RequestContext* ctx = detail::current_context();
  if (!ctx) return Json::object();
  // The processors add a few dozen keys after these three (render_template).
  Json context = json::object_with_room(3 + 48);
  const Request& r = ctx->request;
  Json args = Json::object();
  // The first value of a repeated argument is kept: "?a=1&a=2" shows the template a = "1".
  for (const auto& [k, v] : r.args())
    if (!args.contains(k)) args[k] = v;
  Json request = json::object_with_room(9);
  request["method"] = r.method;
  request["path"] = r.path();
  request["full_path"] = r.full_path();
  request["url"] = r.url();
  request["endpoint"] = r.endpoint();
  request["blueprint"] = r.group();
  request["args"] = std::move(args);
  request["view_args"] = r.view_args;
  request["remote_addr"] = r.remote_addr;
  context["request"] = std::move(request);
  context["session"] = current_session().data();
  context["g"] = ctx->g;
  return context;
}

std::string App::render_template(std::string_view name, const Json& context) const {
  return render_template(name, context, {});
}

// Later sources overwrite earlier ones in `full`: the request's globals, the application's
// processors, the group's processors, then `context`. The values of `own` come last of all and
// travel beside `full` instead of inside it.
std::string App::render_template(std::string_view name, const Json& context, const SharedValues& own) const {
  if (!renderer_) throw std::logic_error("No template renderer is set on the application");
  Json full = template_globals();
  // The processors add a few dozen keys: one allocation for them, not one per doubling.
  if (full.is_object()) full.get_ref<Json::object_t&>().reserve(full.size() + 48);
  // The processors' values are built for this rendering: moved in, not copied.
  auto merge_owned = [&](Json values) {
    if (!values.is_object()) return;
    for (auto it = values.begin(); it != values.end(); ++it) full[it.key()] = std::move(it.value());
  };
  for (const auto& p : processors_) merge_owned(p());
  detail::RequestContext* ctx = detail::current_context();
  if (ctx && !ctx->request.group().empty()) {
    auto g = groups_.find(ctx->request.group());
    if (g != groups_.end())
      for (const auto& p : g->second.processors) merge_owned(p());
  }
  if (context.is_object())
    for (auto it = context.begin(); it != context.end(); ++it) full[it.key()] = it.value();
  // A name left in `full` would win over the shared value, so the names of `own` are taken out.
  // This holds for a null value too: the name then falls back to a shared value or constant of the
  // application, if there is one.
  for (const auto& [key, value] : own) full.erase(key);
  if (!shared_values_.empty() || !own.empty()) {
    // The shared values first: the first of a name is the one the rendering sees.
    TemplateRenderer::Constants shared;
    // The order of insertion is the order of precedence: this rendering's values, then the
    // application's shared values, then its constants.
    shared.reserve(own.size() + shared_values_.size() + constants_.size());
    for (const auto& [key, value] : own)
      if (value) shared.emplace_back(key, value);
    for (const auto& [key, make] : shared_values_)
      if (std::shared_ptr<const Json> value = make()) shared.emplace_back(key, std::move(value));
    shared.insert(shared.end(), constants_.begin(), constants_.end());
    // `full` is moved into the renderer and must not be used after this point.
    return renderer_->render_with_constants(name, std::move(full), shared, template_loader());
  }
  if (!constants_.empty()) return renderer_->render_with_constants(name, std::move(full), constants_, template_loader());
  return renderer_->render_owned(name, std::move(full), template_loader());
}

// The table that all threads of one application share behind static_file_url. It holds only what
// depends on the route table and the folder, the URL without version and the file's path, and so
// needs no renewal when a file's content changes.
struct App::StaticUrls {
  // Lets the tables be searched by string_view without building a std::string for each lookup;
  // this takes both is_transparent here and std::equal_to<> as the comparison.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    std::string url;
    // Empty when safe_join gives no path for the name; the URL is then handed out without a
    // version.
    std::optional<std::filesystem::path> file;
  };
  // Bounds the shared table and each thread's own. Nothing is evicted: once a table is full,
  // further names still get their URL but are worked out on every call.
  static constexpr std::size_t kMaxEntries = 4096;
  // Tells the tables of one application's request threads apart from another's (an address may
  // be taken again by a later application).
  const std::uint64_t id = next_id();
  static std::uint64_t next_id() {
    // Relaxed order is enough, as only uniqueness counts. The first id is 1, so a thread's fresh
    // table, whose owner is 0, matches no application.
    static std::atomic<std::uint64_t> ids{0};
    return ids.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // Guards `rules` and `entries`; readers take it shared, and only storing a new entry takes it
  // alone.
  std::shared_mutex mutex;
  // Number of router rules the entries were built with. A differing count means that rules were
  // added since, and the entries are dropped.
  std::size_t rules = 0;
  // Shared, so that a reader takes an entry without copying its texts.
  std::unordered_map<std::string, std::shared_ptr<const Entry>, Hash, std::equal_to<>> entries;
};

// Looks in the thread's own table first, without a lock, then in the shared table, and builds the
// URL only if both lack it. Returning nullopt sends url_for down its general path.
std::optional<std::string> App::static_file_url(std::string_view relative) const {
  if (!config_.static_url_versions || !static_urls_) return std::nullopt;
  // The name alone decides, without a look at the disk: whether the override's folder holds the
  // file at this moment is settled by url_for through static_override_for.
  if (std::any_of(static_overrides_.begin(), static_overrides_.end(),
                  [&](const StaticOverride& o) { return o.path == relative; }))
    return std::nullopt;
  StaticUrls& cache = *static_urls_;
  const std::size_t rules = router_.rules().size();
  // Each request thread keeps the versioned URLs it built, each while the version it carries was
  // checked against the file less than a second ago, as the shared versions are: a page writes a
  // dozen of these, and the shared tables had every one take their locks.
  struct Kept {
    std::string url;
    std::chrono::steady_clock::time_point checked;
  };
  struct Table {
    std::uint64_t owner = 0;
    std::size_t rules = 0;
    std::unordered_map<std::string, Kept, StaticUrls::Hash, std::equal_to<>> urls;
  };
  thread_local Table table;
  // The table belongs to the thread, not to the application, so it is emptied when another
  // application uses the thread or the number of rules has changed.
  if (table.owner != cache.id || table.rules != rules) {
    table.urls.clear();
    table.owner = cache.id;
    table.rules = rules;
  }
  const auto now = std::chrono::steady_clock::now();
  auto kept = table.urls.find(relative);
  if (kept != table.urls.end() && now - kept->second.checked < std::chrono::seconds(1)) return kept->second.url;
  // Holding the entry by shared_ptr keeps it alive after the lock is released, even if another
  // thread clears the table.
  std::shared_ptr<const StaticUrls::Entry> entry;
  {
    std::shared_lock lock(cache.mutex);
    if (cache.rules == rules)
      if (auto it = cache.entries.find(relative); it != cache.entries.end()) entry = it->second;
  }
  if (!entry) {
    // Built with no lock held, so that readers are not kept waiting. Two threads may build the
    // same entry; emplace keeps the one stored first, and both callers still get a right result
    // from their own copy.
    entry = std::make_shared<const StaticUrls::Entry>(StaticUrls::Entry{
        router_.build("static", Json{{"filename", relative}}), safe_join(config_.static_folder, std::string(relative))});
    std::unique_lock lock(cache.mutex);
    // Looked at again under the exclusive lock, because the shared lock was given up in between
    // and another thread may have renewed the table.
    if (cache.rules != rules) {
      cache.entries.clear();
      cache.rules = rules;
    }
    if (cache.entries.size() < StaticUrls::kMaxEntries) cache.entries.emplace(std::string(relative), entry);
  }
  std::chrono::steady_clock::time_point checked;
  auto version =
      entry->file ? asset_versions_.version_of(*entry->file, std::chrono::seconds(1), &checked) : std::nullopt;
  if (!version) {
    // The kept URL carries a version that can no longer be confirmed, so it is dropped and the
    // plain URL is returned.
    if (kept != table.urls.end()) table.urls.erase(kept);
    return entry->url;
  }
  std::string url;
  // The 3 is the length of "?v=" or "&v=", so the appends fit in one allocation.
  url.reserve(entry->url.size() + 3 + version->size());
  url.append(entry->url).append(entry->url.find('?') == std::string::npos ? "?v=" : "&v=").append(*version);
  // `checked` is stored rather than the present time: if the version was already 0.6 seconds old
  // when it was given, this URL is kept for only about another 0.4 seconds.
  if (kept != table.urls.end()) kept->second = Kept{url, checked};
  else if (table.urls.size() < StaticUrls::kMaxEntries) table.urls.emplace(std::string(relative), Kept{url, checked});
  return url;
}

std::string App::url_for(std::string_view endpoint, const Json& values) const {
  // The common case of every page: a static file by name alone.
  if (endpoint == "static" && values.is_object() && values.size() == 1) {
    auto filename = values.find("filename");
    if (filename != values.end() && filename->is_string())
      if (std::optional<std::string> url = static_file_url(filename->get_ref<const std::string&>())) return std::move(*url);
  }
  std::string name(endpoint);
  detail::RequestContext* ctx = detail::current_context();
  // A leading dot means the current request's group: ".list" becomes "admin.list" within group
  // "admin", and "list" when there is no group or no request.
  if (!name.empty() && name.front() == '.') {
    std::string group = ctx ? ctx->request.group() : std::string();
    name = group.empty() ? name.substr(1) : group + name;
  }
  std::string url = router_.build(name, values);
  if (name == "static" && config_.static_url_versions && values.is_object()) {
    auto filename = values.find("filename");
    if (filename != values.end() && filename->is_string()) {
      const std::string relative = filename->get<std::string>();
      // The version must come from the file that serve_static will send, so the override is chosen
      // in the same way as there.
      const StaticOverride* over = static_override_for(relative);
      auto file = safe_join(over ? over->folder : config_.static_folder, relative);
      auto version = file ? asset_versions_.version_of(*file, std::chrono::seconds(1)) : std::nullopt;
      if (version) url += (url.find('?') == std::string::npos ? "?v=" : "&v=") + *version;
    }
  }
  auto ext = values.is_object() ? values.find("_external") : values.end();
  if (values.is_object() && ext != values.end() && ext->is_boolean() && ext->get<bool>()) {
    std::string scheme = "http", host = "localhost";
    if (ctx) {
      scheme = ctx->request.scheme;
      host = ctx->request.host();
    }
    auto sch = values.find("_scheme");
    if (sch != values.end() && sch->is_string()) scheme = sch->get<std::string>();
    url = scheme + "://" + host + url;
  }
  return url;
}

// ---- Static files

const App::StaticOverride* App::static_override_for(std::string_view relative) const {
  for (const auto& o : static_overrides_) {
    if (o.path != relative) continue;
    // With the error code, a file that cannot be examined counts as absent instead of throwing,
    // and the next override or the static folder is tried. The pointer returned refers into
    // static_overrides_, so it holds only while no override is added.
    std::error_code ec;
    auto candidate = safe_join(o.folder, relative);
    if (candidate && std::filesystem::is_regular_file(*candidate, ec)) return &o;
  }
  return nullptr;
}

Response App::serve_static(Request& request) const {
  const std::string relative = request.view_args.value("filename", std::string());
  const StaticOverride* over = static_override_for(relative);
  const std::filesystem::path& folder = over ? over->folder : config_.static_folder;
  auto file = safe_join(folder, relative);
  if (!file) throw HttpError(404);

  SendFileOptions options;
  options.max_age = config_.static_max_age;
  if (config_.static_url_versions) {
    const std::string* asked = request.args().find("v");
    if (asked && !asked->empty()) {
      // A year-long answer is given only if the version asked for is the one the file has now. A
      // page still naming an old version gets the present content under the ordinary caching
      // rules, so new content is never pinned to an old URL.
      auto current = asset_versions_.version_of(*file);
      if (current && *current == *asked) options.cache_control = std::string(kImmutableCacheControl);
    }
  }

  const std::string mimetype = guess_mimetype(relative);
  const bool compressible = is_compressible_type(mimetype);
  Response r;
  std::optional<CompressedCopy> copy;
  // Compressed copies are looked for only beside files of the static folder; a file from an
  // override is sent as it is.
  if (compressible && !over) copy = compressed_copy_of(*file, accepted_encodings(request.header("Accept-Encoding")));
  if (copy) {
    // The type is that of the name asked for. Left to the name of the copy, "app.css.br" would not
    // be recognised as a style sheet.
    options.mimetype = mimetype;
    r = send_from_directory(folder, relative + (copy->encoding == "br" ? ".br" : ".gz"), options);
    if (r.status == 200) r.headers.set("Content-Encoding", copy->encoding);
  } else {
    r = send_from_directory(folder, relative, options);
  }
  // Set on the uncompressed answer as well, or a cache could hand the one form to a client that
  // asked for the other.
  if (compressible) add_vary(r, "Accept-Encoding");
  // Runs last, so that it can replace any header set above.
  if (over && over->adjust) over->adjust(r, *file);
  return r;
}

// ---- The request pipeline

BodyLimit App::limit_of(const RouteMatch& match) const {
  // Limits belong to endpoints, so all rules of one endpoint share a limit. A path without a rule
  // gets the configured maximum, 16,777,216 bytes by default, with no spooling to files.
  if (match.kind == RouteMatch::Kind::Found) {
    auto it = body_limits_.find(match.rule->endpoint);
    if (it != body_limits_.end()) return it->second;
  }
  return BodyLimit{config_.max_content_length, false};
}

BodyLimit App::body_limit(std::string_view method, std::string_view path) const {
  std::string m(method);
  // The method is compared in upper case: "post" is matched as "POST". Only ASCII letters are
  // changed, whatever the locale.
  for (char& c : m)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return limit_of(router_.match(m, std::string(path)));
}

void App::add_default_headers(Response& response) const {
  if (config_.html_headers.empty() || response.mimetype() != "text/html") return;
  for (const auto& [k, v] : config_.html_headers)
    if (!response.headers.contains(k)) response.headers.add(k, v);
}

// No request is known here, so no context is set up and the application's error handlers are not
// asked: the answer is the built-in error page with the HTML default headers.
Response App::refusal(const HttpError& error) const {
  Response r = error_response(error);
  add_default_headers(r);
  return r;
}

// The context of a request that no handler takes: its head, for the error page and observers.
std::shared_ptr<detail::RequestContext> App::refusal_context(const Request& request, bool own_thread) const {
  // Works on a copy of the request, so the caller's request is left unchanged and the context can
  // outlive it.
  auto ctx = std::make_shared<detail::RequestContext>();
  ctx->app = this;
  ctx->request = request;
  ctx->request.client_address_ =
      client_address_of(ctx->request.remote_addr, ctx->request.header("X-Forwarded-For"), config_.trusted_proxies);
  ctx->refusal_only = !own_thread;
  return ctx;
}

Response App::refusal(const HttpError& error, const Request& request) const {
  auto ctx = refusal_context(request);
  // Makes the context the current one while the error handler runs, so that functions such as
  // url_for and render_template find the request.
  detail::ContextScope scope(ctx.get());
  Response r = answer_http_error(error);
  add_default_headers(r);
  return r;
}

Response App::own_refusal(const HttpError& error, const Request& request) const {
  auto ctx = refusal_context(request, true);
  detail::ContextScope scope(ctx.get());
  Response r = answer_http_error(error);
  add_default_headers(r);
  return r;
}

void App::report_refusal(const Request& request, const Response& answer) const {
  // Spares the copy of the request when nobody listens.
  if (refusal_observers_.empty()) return;
  try {
    auto ctx = refusal_context(request);
    detail::ContextScope scope(ctx.get());
    for (const RefusalObserver& observer : refusal_observers_) {
      // Each observer has its own try, so one that throws does not keep the next from being told.
      try {
        observer(ctx->request, answer);
      } catch (abi::__forced_unwind&) {
        // Cancelling a thread unwinds its stack with this exception, and the C++ runtime ends the
        // process if a catch-all swallows it. It has to pass both levels.
        throw;
      } catch (...) {
      }
    }
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

std::optional<Response> App::refuse_oversized(const Request& request, const RouteMatch& match) const {
  std::size_t header_bytes = 0;
  // The 4 stands for the ": " and the line end of each header line: "Host: a" counts 4 + 1 + 4 = 9
  // bytes.
  for (const auto& [k, v] : request.headers) header_bytes += k.size() + v.size() + 4;
  if (header_bytes > config_.max_header_bytes) return own_refusal(HttpError(431), request);
  const std::size_t limit = limit_of(match).max_bytes;
  // The declared length is compared as well as the bytes held, so a request that announces too
  // much is refused even if its body here is shorter.
  const bool too_large = request.body.size() > limit || request.content_length().value_or(0) > limit;
  if (too_large) return own_refusal(HttpError(413), request);
  return std::nullopt;
}

Response App::dispatch(Request& request, const RouteMatch& match) const {
  switch (match.kind) {
    case RouteMatch::Kind::Found:
      // at() finds the handler because add_endpoint_rule puts no rule into the router without one.
      return endpoints_.at(match.rule->endpoint)(request);
    case RouteMatch::Kind::Options: {
      Response r(std::string(), 200);
      r.headers.set("Allow", join_methods(match.allowed));
      return r;
    }
    case RouteMatch::Kind::MethodNotAllowed: {
      HttpError e(405);
      // The header travels with the error, and answer_http_error copies it onto the page an error
      // handler makes.
      e.headers.set("Allow", join_methods(match.allowed));
      throw e;
    }
    case RouteMatch::Kind::Redirect: {
      std::string target = request.raw_path() + "/";
      if (!request.query_string().empty()) target += "?" + request.query_string();
      return redirect(target, 308);
    }
    case RouteMatch::Kind::NotFound:
      break;
  }
  throw HttpError(404);
}

Response App::answer_http_error(const HttpError& error) const {
  // A handler for the exact status comes first. The default handler serves only 400 and above, so
  // an HttpError with a lower status, such as a redirect, is not turned into an error page.
  auto it = error_handlers_.find(error.status());
  const ErrorHandler* handler = it != error_handlers_.end() ? &it->second
                                : default_error_handler_ && error.status() >= 400 ? &default_error_handler_
                                                           : nullptr;
  // An error that brings its own response is answered with it, without asking any handler.
  if (!handler || error.response()) return error_response(error);
  try {
    Response r = (*handler)(error);
    for (const auto& [k, v] : error.headers)
      if (!r.headers.contains(k)) r.headers.set(k, v);
    return r;
  } catch (...) {
    // A handler that fails is not called again for its own failure; the built-in page ends the
    // chain here.
    return error_response(HttpError(500));
  }
}

Response App::answer_failure(const Request& request, std::exception_ptr error) const {
  try {
    // A failing logger must not cost the client its answer, so whatever it throws is dropped.
    if (exception_logger_) exception_logger_(request, error);
  } catch (...) {
  }
  return answer_http_error(HttpError(500));
}

// Finishes the answer in a fixed order: the callbacks of this request, the group's after hooks,
// the application's, then the session, then the cut for HEAD. It also runs when a before hook
// answered or the handler failed.
void App::finalize(detail::RequestContext& ctx, const Group* group, Response& response,
                   std::exception_ptr& error) const {
  try {
    // Moved into a local first, so that a callback registering another one cannot disturb the loop
    // over them.
    auto callbacks = std::move(ctx.after_this_request);
    for (auto& fn : callbacks) fn(response);
    if (group)
      for (auto it = group->after.rbegin(); it != group->after.rend(); ++it) (*it)(response);
    for (auto it = after_.rbegin(); it != after_.rend(); ++it) (*it)(response);
  } catch (const HttpError& e) {
    // The error page replaces the answer, and the hooks that had not yet run are skipped.
    response = answer_http_error(e);
  } catch (...) {
    auto failure = std::current_exception();
    // The first failure is the one teardown hooks are told of; a later one is only logged.
    if (!error) error = failure;
    response = answer_failure(ctx.request, failure);
  }
  try {
    // Has its own try, apart from the hooks, so that the session is saved even when a hook failed.
    save_session(ctx, response);
  } catch (...) {
    auto failure = std::current_exception();
    if (!error) error = failure;
    response = answer_failure(ctx.request, failure);
  }
  // Done last, so that hooks and session saving see the full answer and HEAD gets the headers they
  // set for GET.
  if (ctx.request.method == "HEAD") {
    if (response.stream) {
      response.stream->close();
      response.stream.reset();
    } else if (response.file) {
      response.file.reset();
    } else {
      // The length must be taken before the body is cleared, since HEAD announces the size that
      // GET would send.
      if (!response.headers.contains("Content-Length"))
        response.headers.set("Content-Length", std::to_string(response.body.size()));
      response.body.clear();
    }
  }
}

// The group's hooks run before the application's, each list in reverse. `error` is null when the
// request ended without an unexpected failure, and an HttpError does not count as one.
void App::run_teardown(const Group* group, std::exception_ptr error) const {
  auto run = [&](const TeardownHook& hook) {
    try {
      hook(error);
    } catch (...) {
      // A failing teardown hook does not keep the others from running.
    }
  };
  if (group)
    for (auto it = group->teardown.rbegin(); it != group->teardown.rend(); ++it) run(*it);
  for (auto it = teardown_.rbegin(); it != teardown_.rend(); ++it) run(*it);
}

Response App::handle(Request request) const {
  RouteMatch match = router_.match(request.method, request.path());
  // An oversized request gets no hooks at all, neither before, after nor teardown, so the refusal
  // observers are the way to learn of it.
  if (auto refused = refuse_oversized(request, match)) {
    report_refusal(request, *refused);
    return std::move(*refused);
  }

  // Shared because a streamed answer's callbacks keep the context in use after handle() has
  // returned.
  auto ctx = std::make_shared<detail::RequestContext>();
  ctx->app = this;
  ctx->request = std::move(request);
  Request& req = ctx->request;
  req.form_limits_.max_parts = config_.max_form_parts;
  req.client_address_ = client_address_of(req.remote_addr, req.header("X-Forwarded-For"), config_.trusted_proxies);

  detail::ContextScope scope(ctx.get());
  const Group* group = nullptr;
  if (match.kind == RouteMatch::Kind::Found) {
    req.endpoint_ = match.rule->endpoint;
    req.url_rule_ = match.rule->text;
    // Moved out of `match`, which dispatch() still reads afterwards, but only for its kind, rule
    // and allowed methods.
    req.view_args = std::move(match.view_args);
    // "admin.list" gives the group "admin"; an endpoint without a dot has no group.
    std::size_t dot = req.endpoint_.find('.');
    if (dot != std::string::npos) {
      req.group_ = req.endpoint_.substr(0, dot);
      auto it = groups_.find(req.group_);
      if (it != groups_.end()) group = &it->second;
    }
  }

  std::exception_ptr error;
  Response response;
  try {
    std::optional<Response> answer;
    // The first hook that returns an answer ends the chain: the remaining hooks, the group's hooks
    // and the handler are skipped, while finalize() and teardown still run.
    for (const auto& hook : before_) {
      answer = hook(req);
      if (answer) break;
    }
    if (!answer && group) {
      for (const auto& hook : group->before) {
        answer = hook(req);
        if (answer) break;
      }
    }
    // Raised only after the before hooks, so that an answer of theirs, a login redirect for
    // instance, takes precedence over the complaint about the body.
    if (!answer && req.body_refusal_status_)
      throw HttpError(req.body_refusal_status_, req.body_refusal_description_);
    response = answer ? std::move(*answer) : dispatch(req, match);
  } catch (const HttpError& e) {
    response = answer_http_error(e);
  } catch (...) {
    // Kept for the teardown hooks. An HttpError, caught above, is an intended answer and leaves
    // `error` null.
    error = std::current_exception();
    response = answer_failure(req, error);
  }

  finalize(*ctx, group, response, error);
  // Comes after the hooks, so that a header set by a handler or hook wins over the default.
  add_default_headers(response);

  if (response.stream && !response.stream->closed()) {
    // The request ends when its body has been produced: teardown runs then, in its context.
    response.stream->bind(
        [ctx](const std::function<void()>& fn) {
          // The body is produced after handle() has left its own scope, so the context is made
          // current again around each call. The callbacks also hold `this` and `group`, so the
          // application must outlive the stream.
          detail::ContextScope inner(ctx.get());
          fn();
        },
        [this, ctx, group](std::exception_ptr failure) {
          detail::ContextScope inner(ctx.get());
          if (failure) {
            try {
              if (exception_logger_) exception_logger_(ctx->request, failure);
            } catch (...) {
            }
          }
          // Teardown receives the failure of the stream itself, which is known only now.
          run_teardown(group, failure);
        });
  } else {
    // No body is left to produce, so teardown runs at once, while the scope above is still open.
    response.stream.reset();
    run_teardown(group, error);
  }
  return response;
}

}  // namespace vx::web
