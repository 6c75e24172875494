// The template engine behind the web framework's renderer interface.
#include "app/server/template_bridge.h"

#include "platform/json/json.h"
#include "platform/py/str.h"
#include "platform/web/app.h"
#include "platform/web/context.h"

#include <atomic>
#include <cstdint>
#include <array>
#include <functional>
#include <unordered_set>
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

// What a rendering that may be remembered read beyond its context: the versioned URLs of static
// files (a file replaced on disk gets another), and whether it met something that makes its
// text unfit to write again (messages shown once, a static URL asked for otherwise).
struct MemoReads {
  std::vector<std::pair<std::string, std::optional<std::string>>> static_urls;
  bool unfit = false;
};
thread_local MemoReads* t_memo_reads = nullptr;

void note_unfit() {
  if (t_memo_reads) t_memo_reads->unfit = true;
}

}  // namespace

// A rendering's inputs: the template, everything it reads of the context as one text, the
// generations of its lookup functions and URL table, and the shared values it was handed (held,
// so that a value is told by its address).
struct TemplateBridge::MemoInputs {
  std::string key;
  std::size_t hash = 0;
  std::vector<std::shared_ptr<const Json>> shared;
};

struct TemplateBridge::RenderMemos {
  struct Entry {
    MemoInputs inputs;
    std::vector<std::pair<std::string, std::optional<std::string>>> static_urls;
    std::string text;
  };
  // Bounds: a page with a context or text larger than these is rendered every time; the memo
  // starts again when it holds too many pages or bytes.
  static constexpr std::size_t kMaxKey = 256 * 1024;
  static constexpr std::size_t kMaxText = 1024 * 1024;
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kMaxSeen = 4096;
  static constexpr std::size_t kMaxThreadBytes = 128 * 1024;
  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> ids{0};
    return ids.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  const std::uint64_t id = next_id();
  std::mutex mutex;
  std::unordered_map<std::size_t, std::shared_ptr<const Entry>> entries;
  // Inputs met once: a page is remembered the second time it is rendered from the same inputs,
  // so that renderings that never repeat cost no copy.
  std::unordered_set<std::size_t> seen;
  std::size_t bytes = 0;
};

namespace {

// Each request thread keeps the pages it wrote last, so that a repeated page takes no lock.
struct ThreadMemos {
  std::uint64_t memos_id = 0;
  std::array<std::shared_ptr<const void>, 2> last;
  std::size_t next = 0;
};
thread_local ThreadMemos t_memos;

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
  Json messages = web::get_flashed_messages(with_categories && py::truthy(*with_categories), categories);
  if (!messages.empty()) note_unfit();
  return messages;
}

}  // namespace

TemplateBridge::TemplateBridge() : memos_(std::make_shared<RenderMemos>()) {}
TemplateBridge::~TemplateBridge() = default;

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
      args.positional[0].get_ref<const std::string&>() == "static") {
    const std::string& file = args.keyword[0].second.get_ref<const std::string&>();
    std::optional<std::string> url = web::static_file_url(file);
    if (t_memo_reads) t_memo_reads->static_urls.emplace_back(file, url);
    if (url) return std::move(*url);
  } else if (!args.positional.empty() && args.positional[0].is_string() &&
             args.positional[0].get_ref<const std::string&>() == "static") {
    note_unfit();
  }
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

std::optional<std::string> TemplateBridge::remembered(const MemoInputs& inputs) {
  RenderMemos& memos = *memos_;
  if (t_memos.memos_id != memos.id) t_memos = ThreadMemos{memos.id, {}, 0};
  std::shared_ptr<const RenderMemos::Entry> entry;
  for (const auto& kept : t_memos.last) {
    auto* e = static_cast<const RenderMemos::Entry*>(kept.get());
    if (e && e->inputs.hash == inputs.hash && e->inputs.key == inputs.key) {
      entry = std::static_pointer_cast<const RenderMemos::Entry>(kept);
      break;
    }
  }
  if (!entry) {
    std::lock_guard lock(memos.mutex);
    auto it = memos.entries.find(inputs.hash);
    if (it == memos.entries.end() || it->second->inputs.key != inputs.key) return std::nullopt;
    entry = it->second;
    // Threads keep small pages only: what they hold is not counted in the memo's bounds.
    if (entry->inputs.key.size() + entry->text.size() <= RenderMemos::kMaxThreadBytes)
      t_memos.last[t_memos.next++ % t_memos.last.size()] = entry;
  }
  auto still = [&] {
    if (entry->inputs.shared.size() != inputs.shared.size()) return false;
    for (std::size_t i = 0; i < inputs.shared.size(); ++i)
      if (entry->inputs.shared[i] != inputs.shared[i]) return false;
    for (const auto& [file, url] : entry->static_urls)
      if (web::static_file_url(file) != url) return false;
    return true;
  };
  if (still()) return entry->text;
  // What it read has changed: rendered again and remembered anew.
  for (auto& kept : t_memos.last)
    if (kept == entry) kept.reset();
  std::lock_guard lock(memos.mutex);
  if (auto it = memos.entries.find(inputs.hash); it != memos.entries.end() && it->second == entry) {
    memos.bytes -= entry->inputs.key.size() + entry->text.size();
    memos.entries.erase(it);
  }
  return std::nullopt;
}

void TemplateBridge::remember(MemoInputs&& inputs, const std::string& text) {
  RenderMemos& memos = *memos_;
  if (text.size() > RenderMemos::kMaxText) return;
  std::lock_guard lock(memos.mutex);
  if (memos.seen.insert(inputs.hash).second) {
    if (memos.seen.size() > RenderMemos::kMaxSeen) memos.seen = {inputs.hash};
    return;
  }
  const std::size_t size = inputs.key.size() + text.size();
  if (memos.entries.size() >= RenderMemos::kMaxEntries || memos.bytes + size > RenderMemos::kMaxBytes) {
    memos.entries.clear();
    memos.bytes = 0;
  }
  auto entry = std::make_shared<RenderMemos::Entry>();
  entry->inputs = std::move(inputs);
  entry->static_urls = t_memo_reads ? t_memo_reads->static_urls : decltype(entry->static_urls){};
  entry->text = text;
  auto [it, added] = memos.entries.try_emplace(entry->inputs.hash, entry);
  if (!added) {
    memos.bytes -= it->second->inputs.key.size() + it->second->text.size();
    it->second = entry;
  }
  memos.bytes += size;
}

std::string TemplateBridge::render_with_constants(std::string_view name, Json&& context, const Constants& constants,
                                                  const web::TemplateLoader& loader) {
  const templates::Environment& env = environment(loader);
  // The callables are made from the whole context before its values move into the rendering's.
  std::vector<std::pair<const std::string*, templates::LookupFunction>> functions;
  for (const auto& [fn_name, make] : context_functions_)
    if (!context.contains(fn_name)) functions.emplace_back(&fn_name, make(context));
  std::shared_ptr<EndpointUrls> urls;
  if (web::has_request_context() && !context.contains("url_for")) urls = endpoint_urls();

  // A page of a request is a function of its context, the shared values it is handed, the
  // generations of its lookup functions and URL table, and the static files' versions: the same
  // inputs a second time get the text written the first time. Not while templates are read
  // again as they change, nor where a message is waiting to be shown once, nor for a rendering
  // handed a plain function (what it reads is unknown).
  std::optional<MemoInputs> inputs;
  if (urls && !loader.auto_reload && !web::flashes_waiting()) {
    bool known = true;
    std::string key;
    key.append(name).push_back('\0');
    key.append(std::to_string(urls->generation)).push_back('\0');
    for (const auto& [fn_name, fn] : functions) {
      if (!fn.find || fn.generation == 0) known = false;
      key.append(*fn_name).push_back('=');
      key.append(std::to_string(fn.generation)).push_back('\0');
    }
    MemoInputs in;
    for (const auto& [shared_key, value] : constants)
      if (!context.contains(shared_key)) {
        key.append(shared_key).push_back('\0');
        in.shared.push_back(value);
      }
    if (known) {
      try {
        json::DumpOptions compact;
        compact.ensure_ascii = false;
        compact.item_separator = ",";
        compact.key_separator = ":";
        key += json::dumps(context, compact);
      } catch (const std::exception&) {
        known = false;  // a value without a JSON form: rendered every time
      }
    }
    if (known && key.size() <= RenderMemos::kMaxKey) {
      in.hash = std::hash<std::string>{}(key);
      in.key = std::move(key);
      if (std::optional<std::string> text = remembered(in)) return std::move(*text);
      inputs = std::move(in);
    }
  }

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
  if (urls) {
    templates::LookupFunction url_for;
    url_for.generation = urls->generation;
    url_for.find = [urls = std::move(urls)](std::string_view endpoint) { return urls->find(endpoint); };
    url_for.function = [this](const templates::CallArgs& args) { return url_for_call(args); };
    ctx.set_lookup_function("url_for", std::move(url_for));
  }
  if (!inputs) return env.render(std::string(name), ctx);
  MemoReads reads;
  MemoReads* outer = t_memo_reads;
  t_memo_reads = &reads;
  std::string text;
  try {
    text = env.render(std::string(name), ctx);
  } catch (...) {
    t_memo_reads = outer;
    throw;
  }
  if (!reads.unfit) remember(std::move(*inputs), text);
  t_memo_reads = outer;
  if (outer) {
    outer->unfit = outer->unfit || reads.unfit;
    outer->static_urls.insert(outer->static_urls.end(), reads.static_urls.begin(), reads.static_urls.end());
  }
  return text;
}

}  // namespace vx::server
