// The environment: template lookup through the folders, the thread-safe cache of parsed
// templates (re-parsed when the file changes, with auto_reload), and the render entry points.
#include "platform/templates/environment.h"

#include "platform/os/files.h"
#include "platform/templates/env_state.h"
#include "platform/templates/loader.h"
#include "platform/templates/parser.h"
#include "platform/templates/render.h"

#include <algorithm>
#include <cctype>

namespace vx::templates {

namespace detail {

// Finds, parses and caches templates and runs the renderer on them. A render call gets a shared
// pointer to the parsed template from load, or from from_string for a text, and passes it to a
// Renderer together with the environment's state and the context. load holds the lock only while
// it reads or changes the cache and the folder list, so file access and parsing in one thread do
// not block the others.
bool EnvState::autoescape_for(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& ext : options.autoescape_ext) {
    std::string e(ext);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // extension. For "Users.HTML" and ".html" the comparison starts at 10 - 5 = 5.
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::shared_ptr<const Template> EnvState::parse_text(std::string_view source, std::string name) const {
  // Worked out before the call below, which moves `name` away.
  bool autoescape = autoescape_for(name);
  auto has_filter = [this](std::string_view f) { return filters.find(f) != filters.end(); };
  return parse(source, std::move(name), autoescape, has_filter);
}

std::shared_ptr<const Template> EnvState::from_string(std::string_view source) const {
  auto has_filter = [this](std::string_view f) { return filters.find(f) != filters.end(); };
  return parse(source, "<string>", options.autoescape_strings, has_filter);
}

bool EnvState::exists(std::string_view name) const {
  std::vector<std::filesystem::path> dirs;
  {
    std::lock_guard lock(mutex_);
    // Without reloading, a template once loaded stays what it was: no need to look again.
    if (!options.auto_reload && cache_.find(name) != cache_.end()) return true;
    // A copy, so that the folders can be searched after the lock is released while add_folder may
    // change the list.
    dirs = folders;
  }
  return find_template(dirs, name).has_value();
}

std::shared_ptr<const Template> EnvState::load(std::string_view name) const {
  Cached cached;
  std::vector<std::filesystem::path> dirs;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(name); it != cache_.end()) {
      if (!options.auto_reload) return it->second.tmpl;
      cached = it->second;
    }
    dirs = folders;
  }
  if (cached.tmpl) {
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(cached.path, ec);
    // Any difference in time counts, an older file included. A file that can no longer be examined
    // also falls through to the search, which may find the name in another folder.
    if (!ec && mtime == cached.mtime) return cached.tmpl;
  }
  std::optional<FoundFile> found = find_template(dirs, name);
  if (!found) {
    std::lock_guard lock(mutex_);
    // Searched again because the lock was released since the first look-up, and another thread may
    // have erased or replaced the entry.
    if (auto it = cache_.find(name); it != cache_.end()) cache_.erase(it);
    throw TemplateNotFound("template '" + std::string(name) + "' not found", std::string(name));
  }
  std::string source;
  try {
    source = vx::os::read_file(found->path);
  } catch (const std::exception& e) {
    throw TemplateNotFound("template '" + std::string(name) + "' cannot be read: " + e.what(), std::string(name));
  }
  // Two threads may parse the same template at once; the later one to finish replaces the entry,
  // and both results stay usable. If parsing throws, the old entry remains with its old time, so
  // the next load tries again.
  std::shared_ptr<const Template> t = parse_text(source, std::string(name));
  std::lock_guard lock(mutex_);
  // The time was taken before the file was read, so a change in between shows as a difference at
  // the next load.
  cache_[std::string(name)] = Cached{t, found->path, found->mtime};
  return t;
}

void EnvState::add_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folders.push_back(std::move(folder));
}

void EnvState::clear() {
  std::lock_guard lock(mutex_);
  // Renderings under way hold their own shared pointers, so their templates outlive the cache
  // entries.
  cache_.clear();
}

}  // namespace detail

Environment::Environment(std::vector<std::filesystem::path> folders, Options options)
    : state_(std::make_unique<detail::EnvState>()) {
  state_->folders = std::move(folders);
  state_->options = std::move(options);
}

// Defined here, where EnvState is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
Environment::~Environment() = default;

void Environment::render_to(std::string& out, const std::string& name, const Context& ctx) const {
  std::shared_ptr<const detail::Template> t = state_->load(name);
  std::size_t start = out.size();
  // The hint is the largest output recorded for this template, so a repeated rendering seldom has
  // to grow the string.
  out.reserve(start + t->size_hint.load(std::memory_order_relaxed));
  detail::Renderer r(*state_, &ctx);
  r.render(*t, out);
  std::size_t produced = out.size() - start;
  // Relaxed order is enough for a mere hint: if two threads store at once and the smaller size
  // wins, the cost is a reallocation later.
  if (produced > t->size_hint.load(std::memory_order_relaxed)) t->size_hint.store(produced, std::memory_order_relaxed);
}

std::string Environment::render(const std::string& name, const Context& ctx) const {
  std::string out;
  render_to(out, name, ctx);
  return out;
}

std::string Environment::render_string(std::string_view source, const Context& ctx) const {
  std::shared_ptr<const detail::Template> t = state_->from_string(source);
  std::string out;
  detail::Renderer r(*state_, &ctx);
  r.render(*t, out);
  return out;
}

bool Environment::has_template(const std::string& name) const { return state_->exists(name); }

void Environment::add_folder(std::filesystem::path folder) {
  state_->add_folder(std::move(folder));
}

// Written without the mutex, like the functions and filters below, so it must not run beside a
// rendering.
void Environment::add_global(std::string name, Json value) { state_->globals[std::move(name)] = std::move(value); }

void Environment::add_function(std::string name, Function function) {
  state_->functions[std::move(name)] = std::move(function);
}

void Environment::add_filter(std::string name, Filter filter) { state_->filters[std::move(name)] = std::move(filter); }

void Environment::clear_cache() { state_->clear(); }

}  // namespace vx::templates
