// Language files and translators: which file supplies a code, fallbacks to Turkish, dotted keys,
// reload rules, the printed lines, and the language files shipped with the program.
#include "app/foundation/languages.h"
#include "foundation_test_support.h"
#include "platform/json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using json::Json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Writes language files into a temporary folder, loads them with a LanguageStore and checks the
// translators it hands out and the lines it prints. load_languages publishes a set of trees;
// get_translator then picks one by code, by the session's language or by the Turkish fallback. The
// listing order belongs to the file system, so tests that depend on it ask listing_order.
// session_lang_provider is process-wide, so the fixture clears it after each test. The last test
// reads the shipped files instead of the temporary folder.
class LanguagesTest : public ::testing::Test {
 protected:
  TempDir res;
  Capture printed;
  // Must stay below `res`: members are initialised in the order of declaration, and this one reads
  // res.path.
  fs::path lang_dir = res.path / "languages";

  void lang_file(const std::string& name, const std::string& content) { write_file(lang_dir / name, content); }
  // The store is built directly in the caller's variable, so it need be neither copied nor moved.
  // It keeps using the sink of `printed`.
  LanguageStore make(bool production = false) { return LanguageStore(res.str(), production, printed.sink()); }
  // Names the entries as directory_iterator yields them. The standard leaves that order open, so
  // it is read and not assumed; the tests count on the store walking the folder in the same order.
  std::vector<std::string> listing_order() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(lang_dir)) names.push_back(e.path().filename().string());
    return names;
  }
  void TearDown() override { session_lang_provider = nullptr; }
};

TEST_F(LanguagesTest, TheFirstListedFileThatLoadsSuppliesACode) {
  lang_file("tr.json", R"({"s": {"k": "one"}, "only_one": 1})");
  // Both names give the code tr, because the code ends at the first dot.
  lang_file("tr.old.json", R"({"s": {"k": "two"}, "only_two": 2})");
  LanguageStore store = make();
  store.load_languages();
  const std::string first = listing_order()[0];
  Translator t = store.get_translator("tr");
  EXPECT_EQ(t("s.k"), first == "tr.json" ? "one" : "two");
  // The other file is not merged in.
  EXPECT_EQ(t(first == "tr.json" ? "only_two" : "only_one"), first == "tr.json" ? "only_two" : "only_one");
}

TEST_F(LanguagesTest, AFileThatFailsLeavesItsCodeToTheNextOne) {
  // The broken file must be the one listed first, whatever order the file system lists in.
  lang_file("tr.json", "");
  lang_file("tr.backup.json", "");
  // Both files have to exist before their order can be read; only afterwards is it decided which
  // one gets the broken text.
  std::vector<std::string> order = listing_order();
  const std::string broken = order[0], good = order[1];
  lang_file(broken, "{broken");
  lang_file(good, R"({"s": {"k": "yedek"}})");
  lang_file("en.json", "\xEF\xBB\xBF{}");  // a byte-order mark is not skipped
  // Empty text is not a JSON document, so this file fails to load as well.
  lang_file("de.json", "");
  lang_file("notes.txt", "ignored without a message");
  LanguageStore store = make();
  store.load_languages();
  EXPECT_EQ(store.get_translator("tr")("s.k"), "yedek");
  // en.json and de.json failed and notes.txt is no language file, which leaves tr as the only
  // code.
  EXPECT_EQ(store.languages()->size(), 1u);
  const auto lines = printed.lines();
  EXPECT_THAT(lines, Contains(StartsWith("DEBUG: Error loading language file " + broken + ": ")));
  EXPECT_THAT(lines, Contains(StartsWith("DEBUG: Error loading language file en.json: ")));
  EXPECT_THAT(lines, Contains(StartsWith("DEBUG: Error loading language file de.json: ")));
  EXPECT_THAT(lines, Contains("DEBUG: Loaded language: tr from " + lang_dir.string()));
  for (const auto& l : lines) EXPECT_EQ(l.find("notes.txt"), std::string::npos);
}

TEST_F(LanguagesTest, CodesAreCaseSensitiveAndUnknownCodesGetTurkish) {
  lang_file("tr.json", R"({"s": {"k": "türkçe"}})");
  lang_file("EN.json", R"({"s": {"k": "EN"}})");
  // The extension is case-sensitive too: this file is passed over, so the code FR gets Turkish
  // below.
  lang_file("FR.JSON", R"({"s": {"k": "FR"}})");
  // Nothing stands before the dot, so this file supplies the empty code.
  lang_file(".json", R"({"s": {"k": "empty code"}})");
  LanguageStore store = make();
  store.load_languages();
  EXPECT_EQ(store.get_translator("EN")("s.k"), "EN");
  EXPECT_EQ(store.get_translator("en")("s.k"), "türkçe");
  EXPECT_EQ(store.get_translator("FR")("s.k"), "türkçe");
  EXPECT_EQ(store.get_translator("xx")("s.k"), "türkçe");
  // The empty code is a code like any other, and the session is not consulted for it.
  session_lang_provider = [] { return std::optional<std::string>("EN"); };
  EXPECT_EQ(store.get_translator("")("s.k"), "empty code");
}

TEST_F(LanguagesTest, SessionLanguageOutsideAndInsideARequest) {
  lang_file("tr.json", R"({"s": {"k": "tr"}})");
  lang_file("en.json", R"({"s": {"k": "en"}})");
  // No load is asked for in this test: the first get_translator finds no trees and loads them
  // itself.
  LanguageStore store = make();
  struct Case {
    const char* name;
    SessionLangProvider provider;
    const char* expected;
  };
  const Case cases[] = {
      {"no provider installed", nullptr, "tr"},
      {"outside a request", [] { return std::optional<std::string>(); }, "tr"},
      {"session language en", [] { return std::optional<std::string>("en"); }, "en"},
      {"session language without a file", [] { return std::optional<std::string>("de"); }, "tr"},
  };
  for (const Case& c : cases) {
    // The provider is asked at the time of the get_translator call, so one store can serve every
    // case.
    session_lang_provider = c.provider;
    EXPECT_EQ(store.get_translator()("s.k"), c.expected) << c.name;
  }
}

TEST_F(LanguagesTest, DottedKeys) {
  lang_file("tr.json", R"({
    "alarms": {"success_create": "Alarm oluşturuldu", "limit": 5, "list": ["a"], "none": null},
    "": {"": "empty steps"},
    "a": {"": {"b": "middle empty step"}},
    "x.y": "a dotted member name", "x": {"y.z": {"w": "under a dotted member name"}}
  })");
  LanguageStore store = make();
  store.load_languages();
  // The store's translators look keys up in an index of the tree; one on the tree alone walks it.
  const std::shared_ptr<const LanguageMap> langs = store.languages();
  // The pointer aims at the tr tree but shares ownership of the whole map, so the tree cannot be
  // freed while this translator lives.
  const Translator walking(std::shared_ptr<const Json>(langs, &langs->at("tr")));
  struct Case {
    std::string key;
    Json expected;
  };
  // A key is split at its dots, and each step must name a member of an object; if one fails, the
  // whole key comes back. "." splits into two empty steps and so reaches "empty steps", while ""
  // is a single empty step and gives the object around it. "x.y" looks for y inside x and never
  // sees the member whose own name is "x.y". Arrays have no steps, hence "alarms.list.0" is
  // returned as it is.
  const Case cases[] = {
      {"alarms.success_create", "Alarm oluşturuldu"},
      {"alarms", Json{{"success_create", "Alarm oluşturuldu"}, {"limit", 5}, {"list", {"a"}}, {"none", nullptr}}},
      {"alarms.limit", 5},
      {"alarms.none", nullptr},
      {"alarms.success_create.more", "alarms.success_create.more"},
      {"alarms.list.0", "alarms.list.0"},
      {"alarms.missing", "alarms.missing"},
      {"missing", "missing"},
      {"", Json{{"", "empty steps"}}},
      {".", "empty steps"},
      {"a..b", "middle empty step"},
      {" alarms.limit", " alarms.limit"},
      {"x.y", "x.y"},
      {"x.y.z.w", "x.y.z.w"},
  };
  for (const Case& c : cases) {
    // The answer is a Json value and not always text: numbers, null and whole objects come back as
    // they are stored.
    EXPECT_EQ(store.get_translator("tr")(c.key), c.expected) << "key '" << c.key << "'";
    EXPECT_EQ(walking(c.key), c.expected) << "key '" << c.key << "'";
  }
}

TEST_F(LanguagesTest, NonObjectDocumentsAndNoTreesGiveTheKeyBack) {
  lang_file("tr.json", R"({"s": {"k": "tr"}})");
  // An array at the top is valid JSON, so the code en exists and no other tree is used for it, yet
  // no step can be taken inside an array.
  lang_file("en.json", R"([{"s": {"k": "en"}}])");
  LanguageStore store = make();
  EXPECT_EQ(store.get_translator("en")("s.k"), "s.k");  // no fallback to Turkish per key
  EXPECT_EQ(store.get_translator("en")(""), "");

  // There is no languages folder here, so even the Turkish fallback has no tree.
  TempDir empty;
  LanguageStore none(empty.str(), false, printed.sink());
  EXPECT_EQ(none.get_translator("tr")("s.k"), "s.k");
  EXPECT_EQ(none.get_translator("tr")(""), "");
}

TEST_F(LanguagesTest, MissingDirectoryPublishesNothingAndKeepsTrying) {
  LanguageStore store = make();
  store.load_languages();
  EXPECT_FALSE(store.loaded());
  EXPECT_THAT(printed.take(), ElementsAre("DEBUG: Checking languages in " + lang_dir.string() + "...",
                                          "DEBUG: Languages directory NOT FOUND in any path!"));
  lang_file("tr.json", R"({"s": {"k": "tr"}})");
  store.load_languages();  // not loaded yet, so this reads
  EXPECT_TRUE(store.loaded());
  EXPECT_EQ(store.get_translator("tr")("s.k"), "tr");

  // Gone again: the earlier trees stay in use.
  fs::remove_all(lang_dir);
  // Even a forced load publishes nothing when the folder is missing, so the trees in use are not
  // replaced by an empty set.
  store.load_languages(true);
  EXPECT_TRUE(store.loaded());
  EXPECT_EQ(store.get_translator("tr")("s.k"), "tr");
}

TEST_F(LanguagesTest, EmptyDirectoryLoadsNothingAndEveryTranslatorForcesALoad) {
  fs::create_directories(lang_dir);
  LanguageStore store = make();
  store.load_languages();
  // An empty folder counts as loaded, unlike a missing one. What makes get_translator load again
  // is the empty set, not this flag, which is why the file added below is found without a forced
  // reload.
  EXPECT_TRUE(store.loaded());
  EXPECT_TRUE(store.languages()->empty());
  // Drops the lines of the load above, so that the next check sees only those of get_translator.
  printed.take();
  store.get_translator("tr");
  EXPECT_THAT(printed.take(), ElementsAre("DEBUG: LANGUAGES is empty, forcing load...",
                                          "DEBUG: Checking languages in " + lang_dir.string() + "...",
                                          "DEBUG: get_translator called for lang='tr'. Available in LANGUAGES: []"));
  lang_file("tr.json", R"({"s": {"k": "new"}})");
  EXPECT_EQ(store.get_translator("tr")("s.k"), "new");
}

TEST_F(LanguagesTest, ReloadRulesAndTranslatorsKeepTheirTree) {
  lang_file("tr.json", R"({"s": {"k": "old"}})");
  lang_file("en.json", R"({"s": {"k": "en"}})");
  LanguageStore store = make();
  store.load_languages();
  // This translator holds on to the tree it was made with, so the reload below can publish a new
  // set without changing its answers.
  Translator before = store.get_translator("tr");
  lang_file("tr.json", R"({"s": {"k": "new"}})");
  store.load_languages();  // already loaded: nothing is read
  EXPECT_EQ(store.get_translator("tr")("s.k"), "old");
  store.load_languages(true);
  EXPECT_EQ(store.get_translator("tr")("s.k"), "new");
  EXPECT_EQ(before("s.k"), "old");

  // The codes are listed in load order, which is the directory's listing order.
  std::string listed;
  // Builds the quoted list, for example 'en', 'tr'. Cutting at two characters works because both
  // file names start with a two-letter code.
  for (const std::string& n : listing_order()) listed += (listed.empty() ? "'" : ", '") + n.substr(0, 2) + "'";
  printed.take();
  store.get_translator("en");
  EXPECT_THAT(printed.take(),
              ElementsAre("DEBUG: get_translator called for lang='en'. Available in LANGUAGES: [" + listed + "]"));
}

TEST_F(LanguagesTest, ProductionPrintsNothing) {
  // The broken file leaves the set empty, so outside production the load, its error and the forced
  // load in get_translator would all print.
  lang_file("tr.json", "{bad");
  LanguageStore store = make(true);
  store.load_languages();
  store.get_translator();
  EXPECT_THAT(printed.lines(), IsEmpty());
}

TEST_F(LanguagesTest, APathThatCannotBeListedFailsTheCallerAndPublishesNothing) {
  // The path exists, so it is not treated as missing, but it cannot be listed. get_translator has
  // no trees, tries to load them and passes the exception on.
  write_file(lang_dir, "a plain file");
  LanguageStore store = make();
  EXPECT_THROW(store.load_languages(), std::exception);
  EXPECT_FALSE(store.loaded());
  EXPECT_THROW(store.get_translator("tr"), std::exception);
}

TEST_F(LanguagesTest, ReloadsWhileOtherThreadsTranslate) {
  lang_file("tr.json", R"({"common": {"save": "Kaydet"}})");
  lang_file("en.json", R"({"common": {"save": "Save"}})");
  LanguageStore store = make(true);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      // The readers may start before any load, so the first load can come from one of them.
      while (!done)
        if (store.get_translator("en")("common.save") != "Save") ++wrong;
    });
  // Each round publishes a new set while readers still use earlier ones. A reader that met a
  // half-filled set would get "Kaydet" or the key itself, and would be counted in `wrong`.
  for (int i = 0; i < 200; ++i) store.load_languages(true);
  // Has to come before the joins, because the readers loop until they see it.
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The language files shipped with the program: both load, and every key of one exists in the other.
TEST(ShippedLanguages, TurkishAndEnglishHaveTheSameKeys) {
  LanguageStore store(std::string(VX_SOURCE_DIR) + "/resources", true, [](const std::string&) {});
  store.load_languages();
  // Kept in a variable because the references below point into this set.
  auto langs = store.languages();
  ASSERT_TRUE(langs->contains("tr"));
  ASSERT_TRUE(langs->contains("en"));
  const Json& tr = (*langs)["tr"];
  const Json& en = (*langs)["en"];
  // Compares in both directions, as a single pass from tr to en would miss a key that only en has.
  for (const auto& [a, b] : {std::pair(&tr, &en), std::pair(&en, &tr)}) {
    for (const auto& [section, entries] : a->items()) {
      // The shipped files have two levels, sections and their texts; a text directly at the top
      // fails here.
      ASSERT_TRUE(entries.is_object()) << section;
      for (const auto& [key, text] : entries.items()) {
        EXPECT_TRUE(text.is_string()) << section << "." << key;
        EXPECT_TRUE(b->contains(section) && (*b)[section].contains(key)) << section << "." << key << " missing";
      }
    }
  }
  EXPECT_EQ(store.get_translator("tr")("common.cancel"), "İptal");
  EXPECT_EQ(store.get_translator("en")("common.cancel"), "Cancel");
}

}  // namespace
}  // namespace vx::foundation
