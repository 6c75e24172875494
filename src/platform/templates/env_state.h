// Internal: what an Environment holds: folders, options, globals, filters and the cache of
// parsed templates.
#pragma once

#include "platform/templates/ast.h"
#include "platform/templates/context.h"
#include "platform/templates/environment.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::templates::detail {

// Keeps what renderings of one environment share: options, folders, registered names and parsed
// templates. A named template goes through load, which consults the cache and then the folders,
// while from_string parses its text without touching the cache. The mutex covers folders and cache
// only, so globals, functions and filters have to be filled before threads render.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  // The stored hash must equal the string_view hash of the same text, or a lookup would search the
  // wrong bucket.
  std::size_t operator()(const HashedName& n) const noexcept { return n.hash; }
};
template <class T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

struct EnvState {
  Options options;
  std::vector<std::filesystem::path> folders;  // guarded by mutex_ once rendering starts
  StringMap<Json> globals;
  StringMap<Function> functions;
  StringMap<Filter> filters;

  // Throws TemplateNotFound or TemplateSyntaxError.
  std::shared_ptr<const Template> load(std::string_view name) const;
  std::shared_ptr<const Template> from_string(std::string_view source) const;
  bool exists(std::string_view name) const;
  bool autoescape_for(std::string_view name) const;
  void clear();
  void add_folder(std::filesystem::path folder);

 private:
  struct Cached {
    std::shared_ptr<const Template> tmpl;
    std::filesystem::path path;
    std::filesystem::file_time_type mtime;
  };
  std::shared_ptr<const Template> parse_text(std::string_view source, std::string name) const;

  mutable std::mutex mutex_;
  // Mutable, as is the mutex, because the const load fills it and erases from it.
  mutable StringMap<Cached> cache_;
};

}  // namespace vx::templates::detail
