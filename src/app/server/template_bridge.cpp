// The template engine behind the web framework's renderer interface.
#include "app/server/template_bridge.h"

#include "platform/py/str.h"
#include "platform/web/app.h"
#include "platform/web/context.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::server {

namespace {

templates::CallResult url_for_function(const templates::CallArgs& args) {
  if (args.positional.empty() || !args.positional[0].is_string())
    throw templates::TemplateError("url_for() needs an endpoint name");
  Json values = Json::object();
  for (const auto& [key, value] : args.keyword) values[key] = value;
  return web::url_for(args.positional[0].get_ref<const std::string&>(), values);
}

}  // namespace

namespace {
std::atomic<std::uint64_t> g_plain_url_tables{0};
}  // namespace

TemplateBridge::PlainUrls::PlainUrls() : id_(g_plain_url_tables.fetch_add(1) + 1) {}

template <class Build>
std::string TemplateBridge::PlainUrls::kept(std::string_view key, Build build) {
  const web::App& app = web::current_app();
  const std::size_t rules = app.router().rules().size();
  // Each request thread keeps its own table: a page asks for some thirty of these URLs, and a
  // table shared by all threads had every one of them touch its lock.
  struct Table {
    std::uint64_t owner = 0;
    const web::App* app = nullptr;
    std::size_t rules = 0;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> urls;
  };
  thread_local Table table;
  if (table.owner != id_ || table.app != &app || table.rules != rules) {
    table.urls.clear();
    table.owner = id_;
    table.app = &app;
    table.rules = rules;
  }
  if (auto it = table.urls.find(key); it != table.urls.end()) return it->second;
  std::string url = build();  // a failure to build is not kept
  if (table.urls.size() < kMaxUrls) table.urls.emplace(std::string(key), url);
  return url;
}

std::string TemplateBridge::PlainUrls::url(std::string_view endpoint) {
  return kept(endpoint, [&] { return web::url_for(endpoint); });
}

std::string TemplateBridge::PlainUrls::url(std::string_view key, const templates::CallArgs& args) {
  return kept(key, [&] { return url_for_function(args).value.get<std::string>(); });
}

namespace {

// The key of a url_for call by an endpoint of the application and values that are texts or whole
// numbers, none of them a special one (_external, _anchor, ...); nullopt for any other call, whose
// URL may follow the request (a file's version, the host, the route group). Every part carries its
// length, so that no two calls share a key; a leading NUL keeps them apart from the endpoints
// named alone.
std::optional<std::string> plain_url_key(const templates::CallArgs& args) {
  if (args.positional.size() != 1 || !args.positional[0].is_string() || args.keyword.empty()) return std::nullopt;
  const std::string& endpoint = args.positional[0].get_ref<const std::string&>();
  if (endpoint.empty() || endpoint.front() == '.' || endpoint == "static") return std::nullopt;
  std::string key;
  key.reserve(64);
  auto part = [&key](std::string_view text) {
    key.append(std::to_string(text.size())).push_back(':');
    key.append(text);
  };
  key.push_back('\0');
  part(endpoint);
  for (const auto& [name, value] : args.keyword) {
    if (name.empty() || name.front() == '_') return std::nullopt;
    part(name);
    if (value.is_string()) {
      key.push_back('s');
      part(value.get_ref<const std::string&>());
    } else if (value.is_number_integer()) {
      key.push_back('i');
      part(value.dump());
    } else {
      return std::nullopt;
    }
  }
  return key;
}

}  // namespace

namespace {

templates::CallResult get_flashed_messages_function(const templates::CallArgs& args) {
  const Json* with_categories = args.get(0, "with_categories");
  const Json* filter = args.get(1, "category_filter");
  std::vector<std::string> categories;
  if (filter && filter->is_array())
    for (const Json& c : *filter)
      if (c.is_string()) categories.push_back(c.get<std::string>());
  return web::get_flashed_messages(with_categories && py::truthy(*with_categories), categories);
}

}  // namespace

void TemplateBridge::add_context_function(std::string name, ContextFunction make) {
  context_functions_.emplace_back(std::move(name), std::move(make));
}

templates::CallResult TemplateBridge::url_for_call(const templates::CallArgs& args) {
  // An endpoint of the application itself named without values (most links of the page shell)
  // has one URL for every request: built once.
  if (args.keyword.empty() && args.positional.size() == 1 && args.positional[0].is_string()) {
    const std::string& endpoint = args.positional[0].get_ref<const std::string&>();
    if (!endpoint.empty() && endpoint.front() != '.' && endpoint.find('\0') == std::string::npos)
      return plain_urls_.url(endpoint);
  }
  // A static file by name alone: its versioned URL as the application keeps it.
  if (args.positional.size() == 1 && args.keyword.size() == 1 && args.keyword[0].first == "filename" &&
      args.keyword[0].second.is_string() && args.positional[0].is_string() &&
      args.positional[0].get_ref<const std::string&>() == "static")
    if (std::optional<std::string> url = web::static_file_url(args.keyword[0].second.get_ref<const std::string&>()))
      return std::move(*url);
  // So is one named with a chart's id or a language code.
  if (std::optional<std::string> key = plain_url_key(args)) return plain_urls_.url(*key, args);
  return url_for_function(args);
}

namespace {
std::atomic<std::uint64_t> g_endpoint_url_tables{0};
}  // namespace

TemplateBridge::EndpointUrls::EndpointUrls(const web::App* app, std::size_t rules)
    : generation(g_endpoint_url_tables.fetch_add(1) + 1), app_(app), rules_(rules) {}

const Json* TemplateBridge::EndpointUrls::find(std::string_view endpoint) {
  if (endpoint.empty() || endpoint.front() == '.' || endpoint.find('\0') != std::string_view::npos) return nullptr;
  std::lock_guard lock(mutex_);
  if (auto it = urls_.find(endpoint); it != urls_.end()) return it->second.get();
  if (urls_.size() >= kMaxUrls) return nullptr;
  std::string url;
  try {
    url = web::url_for(endpoint);
  } catch (const std::exception&) {
    return nullptr;  // url_for tells the failure where the template called it
  }
  return urls_.emplace(std::string(endpoint), std::make_unique<const Json>(std::move(url))).first->second.get();
}

std::shared_ptr<TemplateBridge::EndpointUrls> TemplateBridge::endpoint_urls() {
  const web::App& app = web::current_app();
  const std::size_t rules = app.router().rules().size();
  // Each thread keeps the table it last used, so that a rendering takes no lock for it.
  struct Seen {
    const TemplateBridge* bridge = nullptr;
    std::shared_ptr<EndpointUrls> table;
  };
  thread_local Seen seen;
  if (seen.bridge == this && seen.table && seen.table->serves(&app, rules)) return seen.table;
  std::lock_guard lock(endpoint_urls_mutex_);
  if (!endpoint_urls_ || !endpoint_urls_->serves(&app, rules)) endpoint_urls_ = std::make_shared<EndpointUrls>(&app, rules);
  seen = Seen{this, endpoint_urls_};
  return endpoint_urls_;
}

const templates::Environment& TemplateBridge::environment(const web::TemplateLoader& loader) {
  std::call_once(built_, [&] {
    templates::Options options;
    options.auto_reload = loader.auto_reload;
    env_ = std::make_unique<templates::Environment>(loader.search_path, options);
    env_->add_function("url_for", [this](const templates::CallArgs& args) { return url_for_call(args); });
    env_->add_function("get_flashed_messages", get_flashed_messages_function);
  });
  return *env_;
}

std::string TemplateBridge::render(std::string_view name, const Json& context, const web::TemplateLoader& loader) {
  return render_owned(name, Json(context), loader);
}

std::string TemplateBridge::render_owned(std::string_view name, Json&& context, const web::TemplateLoader& loader) {
  static const Constants none;
  return render_with_constants(name, std::move(context), none, loader);
}

std::string TemplateBridge::render_with_constants(std::string_view name, Json&& context, const Constants& constants,
                                                  const web::TemplateLoader& loader) {
  const templates::Environment& env = environment(loader);
  // The callables are made from the whole context before its values move into the rendering's.
  std::vector<std::pair<const std::string*, templates::LookupFunction>> functions;
  for (const auto& [fn_name, make] : context_functions_)
    if (!context.contains(fn_name)) functions.emplace_back(&fn_name, make(context));
  templates::Context ctx(std::move(context));
  // Read where they are; the context's own values win.
  for (const auto& [key, value] : constants)
    if (!ctx.contains(key)) ctx.set_shared(key, value);
  for (auto& [fn_name, fn] : functions) {
    if (fn.find) ctx.set_lookup_function(*fn_name, std::move(fn));
    else ctx.set_function(*fn_name, std::move(fn.function));
  }
  // url_for of a request's rendering: an endpoint named alone is found in the route table's kept
  // URLs, once per call written in a template.
  if (web::has_request_context() && !ctx.contains("url_for")) {
    templates::LookupFunction url_for;
    std::shared_ptr<EndpointUrls> urls = endpoint_urls();
    url_for.generation = urls->generation;
    url_for.find = [urls = std::move(urls)](std::string_view endpoint) { return urls->find(endpoint); };
    url_for.function = [this](const templates::CallArgs& args) { return url_for_call(args); };
    ctx.set_lookup_function("url_for", std::move(url_for));
  }
  return env.render(std::string(name), ctx);
}

}  // namespace vx::server
