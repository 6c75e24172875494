// The language files of the resource directory and the translators handed out for them.
#pragma once

#include "app/foundation/print_sink.h"
#include "app/foundation/translator.h"
#include "platform/json/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace vx::foundation {

// The web session's "lang" value while a request is served ("tr" when the session has none);
// nullopt outside a request. The web layer installs it at start-up, before serving.
using SessionLangProvider = std::function<std::optional<std::string>()>;
extern SessionLangProvider session_lang_provider;

// Language code -> translation tree, as a JSON object whose members stand in load order.
// Published whole and never changed afterwards.
using LanguageMap = json::Json;

class LanguageStore {
 public:
  LanguageStore(std::string resource_dir, bool is_production, PrintSink print);

  // Reads every "*.json" file of RESOURCE_DIR/languages; the first file that loads for a code
  // wins. Without `force_reload` it does nothing once a load has found the directory. A missing
  // directory publishes nothing; a path that cannot be listed throws.
  void load_languages(bool force_reload = false);

  // A translator for `lang_code`, or for the session's language when none is given ("tr"
  // outside a request). A code without a loaded tree gets the Turkish tree, else an empty one.
  // Loads the files first whenever none are loaded.
  Translator get_translator(std::optional<std::string> lang_code = std::nullopt);

  // The current LANGUAGES snapshot.
  std::shared_ptr<const LanguageMap> languages() const;
  // Whether a load has ever found the languages directory.
  bool loaded() const { return _loaded.load(); }

 private:
  // One load's trees and, for each code, the index of its tree (published together).
  struct Catalogue {
    LanguageMap languages;
    std::unordered_map<std::string, TranslationIndex> indexes;
  };
  static std::shared_ptr<const Catalogue> catalogue_of(LanguageMap languages);

  // LANGUAGES as this thread last read it, read again whenever a load has published another.
  std::shared_ptr<const Catalogue> snapshot() const;

  std::string resource_dir_;
  bool is_production_;
  PrintSink print_;
  std::atomic<std::shared_ptr<const Catalogue>> LANGUAGES;
  std::atomic<bool> _loaded{false};
  std::atomic<std::uint64_t> publication_;
};

// The process-wide store on RESOURCE_DIR (after `init`).
LanguageStore& language_store();
void load_languages(bool force_reload = false);
Translator get_translator(std::optional<std::string> lang_code = std::nullopt);

}  // namespace vx::foundation
