// Loading of the language files and making of translators.
#include "app/foundation/languages.h"

#include "app/foundation/directories.h"
#include "app/foundation/json_file.h"
#include "app/foundation/path_text.h"
#include "platform/py/str.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vx::foundation {
namespace fs = std::filesystem;

SessionLangProvider session_lang_provider;

namespace {

std::string code_list(const LanguageMap& langs) {
  std::string out = "[";
  bool first = true;
  for (const auto& [code, tree] : langs.items()) {
    if (!first) out += ", ";
    first = false;
    py::append_repr(out, code);
  }
  return out + "]";
}

const std::shared_ptr<const json::Json>& empty_tree() {
  static const auto empty = std::make_shared<const json::Json>(json::Json::object());
  return empty;
}

}  // namespace

// Every publication of any store gets its own number, so that a thread's remembered snapshot
// can never be taken for another store's.
std::atomic<std::uint64_t> g_publications{0};

LanguageStore::LanguageStore(std::string resource_dir, bool is_production, PrintSink print)
    : resource_dir_(std::move(resource_dir)),
      is_production_(is_production),
      print_(std::move(print)),
      LANGUAGES(catalogue_of(LanguageMap::object())),
      publication_(g_publications.fetch_add(1) + 1) {}

std::shared_ptr<const LanguageStore::Catalogue> LanguageStore::catalogue_of(LanguageMap languages) {
  auto catalogue = std::make_shared<Catalogue>();
  catalogue->languages = std::move(languages);
  // Indexed in place: the index points into the catalogue's own trees.
  for (const auto& [code, tree] : catalogue->languages.items()) catalogue->indexes.emplace(code, TranslationIndex(tree));
  return catalogue;
}

std::shared_ptr<const LanguageMap> LanguageStore::languages() const {
  std::shared_ptr<const Catalogue> catalogue = LANGUAGES.load();
  return std::shared_ptr<const LanguageMap>(catalogue, &catalogue->languages);
}

std::shared_ptr<const LanguageStore::Catalogue> LanguageStore::snapshot() const {
  // Each page asks for the snapshot; in production it never changes after the first load, so a
  // thread keeps the one it read instead of queueing with every other thread for the shared
  // pointer's lock.
  struct Seen {
    std::uint64_t publication = 0;
    std::shared_ptr<const Catalogue> map;
  };
  thread_local Seen seen;
  const std::uint64_t now = publication_.load(std::memory_order_acquire);
  if (seen.publication != now || !seen.map) {
    seen.map = LANGUAGES.load();
    seen.publication = now;
  }
  return seen.map;
}

void LanguageStore::load_languages(bool force_reload) {
  if (_loaded.load() && !force_reload) return;
  const bool debug = !is_production_;
  LanguageMap new_languages = LanguageMap::object();
  bool found_any = false;
  const std::string paths_to_check[] = {join_path(resource_dir_, "languages")};
  for (const std::string& dir : paths_to_check) {
    if (debug) print_("DEBUG: Checking languages in " + dir + "...");
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    found_any = true;
    // Listed in the order the file system returns; a path that cannot be listed throws.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
      const std::string code = name.substr(0, name.find('.'));
      if (new_languages.contains(code)) continue;
      try {
        new_languages[code] = read_json_file(join_path(dir, name));
        if (debug) print_("DEBUG: Loaded language: " + code + " from " + dir);
      } catch (const std::exception& e) {
        if (debug) print_("DEBUG: Error loading language file " + name + ": " + e.what());
      }
    }
  }
  if (!found_any) {
    if (debug) print_("DEBUG: Languages directory NOT FOUND in any path!");
    return;
  }
  LANGUAGES.store(catalogue_of(std::move(new_languages)));
  publication_.store(g_publications.fetch_add(1) + 1, std::memory_order_release);
  _loaded.store(true);
}

Translator LanguageStore::get_translator(std::optional<std::string> lang_code) {
  const bool debug = !is_production_;
  if (snapshot()->languages.empty()) {
    if (debug) print_("DEBUG: LANGUAGES is empty, forcing load...");
    load_languages(true);
  }
  std::string code;
  if (lang_code) {
    code = std::move(*lang_code);
  } else {
    std::optional<std::string> from_session;
    if (session_lang_provider) from_session = session_lang_provider();
    code = from_session.value_or("tr");
  }
  const std::shared_ptr<const Catalogue> catalogue = snapshot();
  const LanguageMap& langs = catalogue->languages;
  if (debug)
    print_("DEBUG: get_translator called for lang='" + code + "'. Available in LANGUAGES: " + code_list(langs));
  auto it = langs.find(code);
  if (it == langs.end()) it = langs.find("tr");
  if (it == langs.end()) return Translator(empty_tree());
  // The translator shares ownership of the whole snapshot through its tree and its index.
  auto index = catalogue->indexes.find(it.key());
  return Translator(std::shared_ptr<const json::Json>(catalogue, &*it),
                    index == catalogue->indexes.end()
                        ? nullptr
                        : std::shared_ptr<const TranslationIndex>(catalogue, &index->second));
}

LanguageStore& language_store() {
  static LanguageStore store(directories().RESOURCE_DIR, directories().IS_PRODUCTION, print_sink());
  return store;
}

void load_languages(bool force_reload) { language_store().load_languages(force_reload); }

Translator get_translator(std::optional<std::string> lang_code) {
  return language_store().get_translator(std::move(lang_code));
}

}  // namespace vx::foundation
