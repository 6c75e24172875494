// The JSON configuration store: fallbacks and messages of loads, the exact written form of
// saves, damaged files that are never overwritten, and updates serialised per file.
#include "app/foundation/config_store.h"
#include "app/foundation/translator.h"
#include "app/foundation/write_failure.h"
#include "foundation_test_support.h"
#include "support/small_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Members are built in declaration order, so root must stay before dirs, and both dirs and printed
// before store, which takes its folders and its sink from them. GoogleTest makes a new fixture for
// every test, so no file or printed line carries over from one test to the next.
class ConfigStoreTest : public ::testing::Test {
 protected:
  TempDir root;
  Directories dirs = store_dirs(root.path);
  Capture printed;
  ConfigStore store{dirs, printed.sink()};

  fs::path config(const std::string& name) const { return fs::path(dirs.CONFIG_DIR) / name; }
  fs::path defaults(const std::string& name) const { return fs::path(dirs.DEFAULTS_DIR) / name; }
};

// nullopt: no entry; "<dir>": a directory of that name; anything else: the file's bytes.
struct LoadCase {
  const char* name;
  std::optional<std::string> config_file;
  std::optional<std::string> defaults_file;
  // Unset and Json(nullptr) are separate inputs that the table expects to end alike, as an empty
  // mapping. Json(false) must come back as false, so a default cannot be judged by whether it
  // looks empty.
  std::optional<Json> default_data;
  Json expected;
  std::string message_prefix;  // "" = no message
};

// The table fixes the order of sources: a configuration file that exists decides alone, even when
// it cannot be parsed. The zero-byte case has valid defaults {"d": 1} and still yields the empty
// mapping, not d. The defaults file counts only when the configuration file is missing, and the
// caller's default only when neither gives a value.
TEST_F(ConfigStoreTest, LoadTable) {
  const LoadCase cases[] = {
      {"in neither directory, no default", {}, {}, {}, Json::object(), ""},
      {"in neither directory, empty list default", {}, {}, Json::array(), Json::array(), ""},
      {"false is a default like any other", {}, {}, Json(false), Json(false), ""},
      {"a null default means an empty mapping", {}, {}, Json(nullptr), Json::object(), ""},
      {"defaults file used when the file is missing", {}, R"({"d": 1})", Json::array(), Json{{"d", 1}}, ""},
      {"invalid defaults file", {}, "{", Json{{"f", 1}}, Json{{"f", 1}}, "Error loading default x.json: "},
      {"zero-byte file: fallback even with valid defaults", "", R"({"d": 1})", {}, Json::object(),
       "Error loading x.json: "},
      {"byte-order mark is not accepted", "\xEF\xBB\xBF{}", {}, Json::array(), Json::array(),
       "Error loading x.json: "},
      {"invalid UTF-8", "{\"a\": \"\xff\"}", {}, {}, Json::object(), "Error loading x.json: "},
      {"a directory of that name", "<dir>", R"({"d": 1})", {}, Json::object(), "Error loading x.json: "},
      {"array at the top is returned as is", "[1, 2]", {}, {}, Json{1, 2}, ""},
      {"NaN and Infinity are read, last duplicate wins", "{\"a\": NaN, \"b\": -Infinity, \"a\": 1}", {}, {},
       Json{{"a", 1}, {"b", -std::numeric_limits<double>::infinity()}}, ""},
      {"CR LF line ends are accepted", "{\r\n  \"a\": 1\r\n}", {}, {}, Json{{"a", 1}}, ""},
  };
  for (const LoadCase& c : cases) {
    // The cases share one store and the one name x.json, so a file left by the case before would
    // change which source is used.
    fs::remove_all(root.path);
    if (c.config_file) {
      if (*c.config_file == "<dir>")
        fs::create_directories(config("x.json"));
      else
        write_file(config("x.json"), *c.config_file);
    }
    if (c.defaults_file) write_file(defaults("x.json"), *c.defaults_file);
    // Taking the lines also empties the capture, so the check below sees only what this one load
    // printed.
    printed.take();
    Json got = store.load_config_json("x.json", c.default_data);
    // Compared as text because the library's equality treats 1 and 1.0 as the same number. In the
    // case with a duplicate key the text also shows that "a" appears once, with the last value 1.
    EXPECT_EQ(got.dump(), c.expected.dump()) << c.name;
    auto lines = printed.take();
    if (c.message_prefix.empty()) {
      EXPECT_THAT(lines, IsEmpty()) << c.name;
    } else {
      // Must be an ASSERT: it leaves the test before lines[0] is read from an empty vector.
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_THAT(lines[0], StartsWith(c.message_prefix)) << c.name;
      EXPECT_GT(lines[0].size(), c.message_prefix.size()) << c.name << ": the reason is given";
    }
    // A load that falls back must not copy the fallback into the configuration folder, or later
    // changes to the defaults file would no longer be seen.
    if (!c.config_file) {
      EXPECT_FALSE(fs::exists(config("x.json"))) << c.name << ": a load writes nothing";
    }
  }
}

// The same store object does all the loads, so a value kept in memory from an earlier load or save
// would show up as a stale answer.
TEST_F(ConfigStoreTest, LoadSeesDefaultsUntilTheFirstSaveAndReadsFreshEveryTime) {
  write_file(defaults("charts_config.json"), R"({"charts": []})");
  EXPECT_EQ(store.load_config_json("charts_config.json").dump(), R"({"charts":[]})");
  // From here on the configuration file exists and hides the defaults file, so the next load gives
  // [1] and not the empty list.
  EXPECT_TRUE(store.save_config_json("charts_config.json", Json{{"charts", {1}}}));
  EXPECT_EQ(store.load_config_json("charts_config.json").dump(), R"({"charts":[1]})");
  write_file(config("charts_config.json"), R"({"charts": [2]})");  // edited by hand
  // A cached value would still be [1] here; only reading the file again gives [2].
  EXPECT_EQ(store.load_config_json("charts_config.json").dump(), R"({"charts":[2]})");
}

// The file was written by the reference JSON writer with the options of configuration files.
TEST_F(ConfigStoreTest, WrittenFormIsByteExact) {
  const std::string golden = os::read_file(std::string(VX_FIXTURES_DIR) + "/app/foundation/written_form.json");
  // The value is parsed from the expected text itself, so both checks below are round trips: key
  // order, number forms and escapes all have to survive parsing for the bytes to match.
  const Json value = json::loads(golden);
  // This tests the formatter alone. The save below repeats it through the disk, so a failure in
  // just the second points at the writing and not at the format.
  EXPECT_EQ(json::dumps_config(value), golden);
  ASSERT_TRUE(store.save_config_json("golden.json", value));
  EXPECT_EQ(os::read_file(config("golden.json")), golden);
}

TEST_F(ConfigStoreTest, KindsSurviveASaveAndALoad) {
  // 2.0 is the delicate value: written as 2 it would come back as an integer.
  const Json data = {{"count", 3}, {"ratio", 2.0}, {"nested", Json::object()}, {"items", Json::array()}};
  ASSERT_TRUE(store.save_config_json("kinds.json", data));
  EXPECT_EQ(os::read_file(config("kinds.json")),
            "{\n  \"count\": 3,\n  \"ratio\": 2.0,\n  \"nested\": {},\n  \"items\": []\n}");
  Json back = store.load_config_json("kinds.json");
  // The two kind checks are needed beside the equality below, which would accept an integer 2 for
  // the float 2.0.
  EXPECT_TRUE(back["count"].is_number_integer());
  EXPECT_TRUE(back["ratio"].is_number_float());
  EXPECT_EQ(back, data);
}

// Every way the store writes a file leaves strict JSON: a number without a JSON form is kept as
// null, so that no other reader of the file stops at it.
TEST_F(ConfigStoreTest, NumbersWithoutAJsonFormAreWrittenAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const Json value = {{"name", inf}, {"list", Json::array({-inf, std::numeric_limits<double>::quiet_NaN(), 1.5})}};
  const Json strict = {{"name", nullptr}, {"list", Json::array({nullptr, nullptr, 1.5})}};
  // One entry for each way of writing: a plain save, an update of one file and an update of a list
  // of files. Each has its own file, so none can pass on the output of another.
  const std::vector<std::pair<std::string, std::function<bool()>>> writes = {
      {"a.json", [&] { return store.save_config_json("a.json", value); }},
      {"b.json", [&] { return store.update_config_json("b.json", [&](Json& v) { v = value; }); }},
      {"c.json", [&] { return store.update_config_files({{"c.json", Json::object()}}, [&](std::vector<Json>& v) { v[0] = value; }); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // The write has to succeed: a value without a JSON form is replaced, not refused, unlike a
    // text that is not UTF-8, which makes a save fail.
    ASSERT_TRUE(write());
    // nlohmann's own parser reads strict JSON only: NaN and Infinity are refused.
    EXPECT_EQ(Json::parse(os::read_file(config(name))), strict);
  }
}

TEST_F(ConfigStoreTest, SaveMessagesAndResults) {
  // A missing configuration directory is created first.
  EXPECT_TRUE(store.save_config_json("a.json", Json{{"ş", "ğ"}}));
  // ElementsAre demands exactly these lines in this order. The second one appears only when the
  // directory had to be made, which is why the next save, with the directory in place, prints just
  // the first.
  EXPECT_THAT(printed.take(), ElementsAre("DEBUG: Ensuring config dir: " + dirs.CONFIG_DIR,
                                          "DEBUG: Created config directory: " + dirs.CONFIG_DIR));

  // A text that is not UTF-8 has no JSON form: nothing is written, the old file stays.
  EXPECT_FALSE(store.save_config_json("a.json", Json{{"bad", "\xC3("}}));
  // The byte C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the text cannot be
  // encoded. The save reports this by returning false and printing a line, not by throwing.
  EXPECT_THAT(printed.take(), ElementsAre("DEBUG: Ensuring config dir: " + dirs.CONFIG_DIR,
                                          StartsWith("Error saving a.json: ")));
  EXPECT_EQ(os::read_file(config("a.json")), "{\n  \"ş\": \"ğ\"\n}");

  // Production prints no DEBUG line, but failures still.
  Directories prod = store_dirs(root.path, true);
  // Works on the same root and prints into the same capture as the store above, so the DEBUG line
  // missing below is due to the production setting alone.
  ConfigStore prod_store(prod, printed.sink());
  EXPECT_FALSE(prod_store.save_config_json("a.json", Json{{"bad", "\xFF"}}));
  EXPECT_THAT(printed.take(), ElementsAre(StartsWith("Error saving a.json: ")));

  // A plain file where the configuration directory should be.
  TempDir other;
  // With a file named config in the way the directory cannot be created, and the save has to turn
  // that into a false result and one error line.
  write_file(other.path / "config", "");
  Directories blocked = store_dirs(other.path);
  ConfigStore blocked_store(blocked, printed.sink());
  EXPECT_FALSE(blocked_store.save_config_json("a.json", Json::object()));
  EXPECT_THAT(printed.take(), ElementsAre("DEBUG: Ensuring config dir: " + blocked.CONFIG_DIR,
                                          StartsWith("Error saving a.json: ")));
}

TEST_F(ConfigStoreTest, ASaveOnAFullDiskKeepsTheOldFileAndItsAnswerNamesTheCause) {
  // The small disk is mounted at the configuration directory itself, so the store's own files fill
  // it. The object has to live until the end of the test, as every save below relies on the limit.
  const test_support::SmallDisk disk(dirs.CONFIG_DIR, "64k");
  // Mounting may not be possible where the tests run; the test is then skipped with the reason
  // instead of failing.
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  // Only two texts are given, so it is plain which one an answer came from: the general failure or
  // the one that names the full disk.
  const Translator t(std::make_shared<const Json>(
      Json{{"common", {{"save_failed", "could not save"}}}, {"limits", {{"save_no_space", "could not save: No space left on device"}}}}));
  ASSERT_TRUE(store.save_config_json("a.json", Json{{"k", "old"}}));
  const std::string before = os::read_file(config("a.json"));
  printed.take();
  // 128 * 1024 is 131072 characters, twice the 64k of the disk, so this write cannot fit however
  // the space is shared out.
  EXPECT_FALSE(store.save_config_json("a.json", Json{{"k", std::string(128 * 1024, 'x')}}));
  // Contains and not ElementsAre, because DEBUG lines are printed around the error.
  EXPECT_THAT(printed.take(), Contains("Error saving a.json: cannot write " + config("a.json").string() + ": No space left on device"));
  EXPECT_EQ(os::read_file(config("a.json")), before);
  // The file and the lock file beside it, no temporary file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dirs.CONFIG_DIR)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "a.json.lock"})) << "no temporary file is left";
  EXPECT_TRUE(last_write_lacked_space());
  // Two of these keys are not in the translator's texts at all, yet they give the full-disk text
  // too: while the last write lacked space, the answer for such a key is replaced by
  // limits.save_no_space.
  for (const char* key : {"common.save_failed", "progress_modal.db_write_error", "progress_modal.upsert_failed"})
    EXPECT_EQ(t(key), "could not save: No space left on device") << key;
  // A failure for another reason, and then a save that fits, each tell their own outcome.
  EXPECT_FALSE(store.save_config_json("a.json", Json{{"bad", "\xC3("}}));
  // The flag describes the latest write only. The encoding failure just before must clear it, or
  // the user would be told of a full disk for an unrelated error.
  EXPECT_FALSE(last_write_lacked_space());
  EXPECT_EQ(t("common.save_failed"), "could not save");
  // The update path has to set the flag just as a plain save does. The save after it fits and
  // clears it again, so success resets the state as well as another kind of failure.
  EXPECT_FALSE(store.update_config_json("a.json", [](Json& v) { v["k"] = std::string(128 * 1024, 'x'); }));
  EXPECT_TRUE(last_write_lacked_space());
  EXPECT_TRUE(store.save_config_json("a.json", Json{{"k", "new"}}));
  EXPECT_FALSE(last_write_lacked_space());
  EXPECT_EQ(t("common.save_failed"), "could not save");
  EXPECT_EQ(store.load_config_json("a.json"), (Json{{"k", "new"}}));
}

TEST_F(ConfigStoreTest, SaveKeepsThePermissionBitsOfTheFileItReplaces) {
  ASSERT_TRUE(store.save_config_json("users.json", Json::object()));
  // Narrows the file to its owner between two saves. A replacement made with the default
  // permissions would open it to others again.
  fs::permissions(config("users.json"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(store.save_config_json("users.json", Json{{"a", 1}}));
  struct stat st {};
  ASSERT_EQ(::stat(config("users.json").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The danger covered here is a load that falls back to a default for a damaged file, followed by a
// save of that default, which would wipe whatever could still be rescued by hand.
TEST_F(ConfigStoreTest, DamagedFileIsNeverOverwrittenUntilRepairedOrRemoved) {
  const std::string refusal = "Error saving users.json: existing file is damaged and was not overwritten";
  struct Repair {
    const char* name;
    std::function<void(const fs::path&)> fix;
  };
  // Both ways out must work with the same store object, so the refusal has to come from looking at
  // the file at each save and not from remembering the failed load.
  const Repair repairs[] = {
      {"repaired by hand", [](const fs::path& p) { write_file(p, R"({"fixed": true})"); }},
      {"removed", [](const fs::path& p) { fs::remove(p); }},
  };
  for (const Repair& r : repairs) {
    for (const char* damage : {"", "{\"users\": {\"ayse\": "}) {  // zero bytes, cut short
      fs::remove_all(root.path);
      write_file(config("users.json"), damage);
      // The load gives the default, with no sign of the damage in the value itself. The caller
      // then passes this harmless-looking value to the save below.
      Json users = store.load_config_json("users.json", Json{{"users", Json::object()}});
      EXPECT_EQ(users, (Json{{"users", Json::object()}})) << r.name;
      printed.take();

      EXPECT_FALSE(store.save_config_json("users.json", users)) << r.name;
      EXPECT_FALSE(store.update_config_json("users.json", [](Json& v) { v["users"]["new"] = 1; })) << r.name;
      EXPECT_THAT(printed.take(), ::testing::Contains(refusal)) << r.name;
      // Checked after both the save and the update were refused, so neither has changed a byte.
      EXPECT_EQ(os::read_file(config("users.json")), damage) << r.name;

      r.fix(config("users.json"));
      EXPECT_TRUE(store.save_config_json("users.json", Json{{"users", Json::object()}})) << r.name;
      EXPECT_THAT(printed.take(), ::testing::Not(::testing::Contains(refusal))) << r.name;
    }
  }
}

// The load of a missing file also falls back, but here the save must go through: absence is no
// damage, while a file of zero bytes is.
TEST_F(ConfigStoreTest, MissingFileIsNotDamaged) {
  store.load_config_json("new.json");
  EXPECT_TRUE(store.save_config_json("new.json", Json{{"a", 1}}));
}

TEST_F(ConfigStoreTest, UpdateStartsFromTheDefaultAndAnExceptionSavesNothing) {
  write_file(defaults("tasks.json"), R"({"tasks": [1]})");
  // No configuration file exists yet, so the change receives [1] from the defaults file and the
  // result [1, 2] goes into the configuration folder.
  EXPECT_TRUE(store.update_config_json("tasks.json", [](Json& v) { v["tasks"].push_back(2); }));
  EXPECT_EQ(store.load_config_json("tasks.json").dump(), R"({"tasks":[1,2]})");
  EXPECT_THROW(store.update_config_json("tasks.json",
                                        [](Json& v) {
                                          // The value is already changed when the exception
                                          // leaves, which shows that the change works on a copy in
                                          // memory and that writing happens only after it returns.
                                          v["tasks"].push_back(3);
                                          throw std::runtime_error("changed my mind");
                                        }),
               std::runtime_error);
  EXPECT_EQ(store.load_config_json("tasks.json").dump(), R"({"tasks":[1,2]})");
}

TEST_F(ConfigStoreTest, AChangeOfSeveralFilesWritesTheChangedOnesAsOneOrNone) {
  write_file(config("a.json"), R"({"n": 1})");
  write_file(config("b.json"), R"({"n": 1})");
  write_file(config("c.json"), R"({"n": 1})");
  const auto untouched = fs::last_write_time(config("c.json"));
  // The values arrive in the order of this list, which is deliberately not alphabetical: index 0
  // is b.json and index 1 is a.json.
  const std::vector<ConfigStore::FileAndDefault> files = {{"b.json", Json::object()}, {"a.json", Json::object()}, {"c.json", Json::object()}};
  EXPECT_TRUE(store.update_config_files(files, [](std::vector<Json>& v) {
    v[0]["n"] = 2;  // b.json
    v[1]["n"] = 3;  // a.json
  }));
  EXPECT_EQ(store.load_config_json("a.json"), (Json{{"n", 3}}));
  EXPECT_EQ(store.load_config_json("b.json"), (Json{{"n", 2}}));
  EXPECT_EQ(fs::last_write_time(config("c.json")), untouched) << "an unchanged file is not written";

  // A damaged file among them: nothing is written, not even the files that parse.
  write_file(config("c.json"), "{\"n\": ");
  printed.take();
  bool called = false;
  // All files are read before the change is called, so damage in c.json stops everything, although
  // the change would touch b.json alone.
  EXPECT_FALSE(store.update_config_files(files, [&](std::vector<Json>& v) {
    called = true;
    v[0]["n"] = 9;
  }));
  EXPECT_FALSE(called);
  EXPECT_THAT(printed.take(), ::testing::Contains("Error saving c.json: existing file is damaged and was not overwritten"));
  EXPECT_EQ(store.load_config_json("b.json"), (Json{{"n", 2}}));
  // An exception from the change writes nothing either.
  write_file(config("c.json"), R"({"n": 1})");
  // c.json has been made valid again above, so the exception is now the only thing that can stop
  // the write of b.json.
  EXPECT_THROW(store.update_config_files(files,
                                         [](std::vector<Json>& v) {
                                           v[0]["n"] = 9;
                                           throw std::runtime_error("changed my mind");
                                         }),
               std::runtime_error);
  EXPECT_EQ(store.load_config_json("b.json"), (Json{{"n", 2}}));
  // A name that begins with a dot would be a temporary file left by one of the writes or refusals
  // above.
  for (const auto& e : fs::directory_iterator(dirs.CONFIG_DIR))
    EXPECT_EQ(e.path().filename().string()[0] == '.', false) << "left behind: " << e.path();
}

// Updates racing each other lose nothing, single-file updates beside changes that span several
// files too (each file's lock held by every change that writes it), and readers never see a
// partial file. Every writer thread counts each of its files up `rounds` times.
TEST_F(ConfigStoreTest, ConcurrentUpdatesLoseNothingAndReadersNeverSeeAPartialFile) {
  constexpr int rounds = 40;
  struct Writers {
    std::vector<std::string> files;  // one: update_config_json; several: update_config_files
    int threads;
  };
  const struct {
    const char* name;
    std::vector<Writers> writers;
    // Worked out from the thread counts: in the second case b.json is raised by 4 threads in pairs
    // and 4 alone, so 8 * 40 = 320, while a.json gets 4 * 40 = 160.
    std::vector<std::pair<std::string, int>> counts;  // each file's count at the end
  } cases[] = {
      {"single-file updates", {{{"counter.json"}, 8}}, {{"counter.json", 8 * rounds}}},
      {"a change of two files racing single updates of its second file",
       {{{"a.json", "b.json"}, 4}, {{"b.json"}, 4}},
       {{"a.json", 4 * rounds}, {"b.json", 8 * rounds}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [file, count] : c.counts)
      ASSERT_TRUE(store.save_config_json(file, Json{{"n", 0}, {"log", Json::array()}}));
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    // A failed load falls back to the null default, which becomes an empty mapping without "n". A
    // half-written file is thus counted as a bad read.
    std::thread reader([&] {
      while (!done)
        for (const auto& [file, count] : c.counts)
          if (!store.load_config_json(file, Json(nullptr)).contains("n")) ++bad_reads;
    });
    // Reads, raises and writes back, so two updates that start from the same value would lose one
    // step. The log grows beside the number and must reach the same count.
    const auto count_up = [](Json& v, int w) {
      v["n"] = v["n"].get<int>() + 1;
      v["log"].push_back(w);
    };
    std::vector<std::thread> threads;
    int w = 0;
    for (const Writers& group : c.writers)
      for (int t = 0; t < group.threads; ++t, ++w)
        threads.emplace_back([&, w] {
          for (int i = 0; i < rounds; ++i) {
            // Since each round has its own store object, the exclusion cannot rest on a lock
            // inside the object.
            ConfigStore own(dirs, printed.sink());  // a store object per thread, one mutex per file
            if (group.files.size() == 1) {
              own.update_config_json(group.files[0], [&](Json& v) { count_up(v, w); });
              continue;
            }
            std::vector<ConfigStore::FileAndDefault> files;
            for (const std::string& f : group.files) files.push_back({f, Json::object()});
            own.update_config_files(files, [&](std::vector<Json>& values) {
              for (Json& v : values) count_up(v, w);
            });
          }
        });
    // The writers are joined before done is set, so the reader keeps loading for as long as
    // anything is being written.
    for (auto& t : threads) t.join();
    done = true;
    reader.join();
    for (const auto& [file, count] : c.counts) {
      const Json v = store.load_config_json(file);
      EXPECT_EQ(v["n"], count) << file;
      EXPECT_EQ(v["log"].size(), static_cast<std::size_t>(count)) << file;
    }
    EXPECT_EQ(bad_reads.load(), 0);
    for (const std::string& line : printed.lines()) EXPECT_THAT(line, StartsWith("DEBUG: ")) << "no load or save failed";
  }
}

}  // namespace
}  // namespace vx::foundation

namespace vx::foundation {
namespace {

// Other processes on the same folder (the health-check suites, a second server) take their turn
// through the lock file beside the target: no update of theirs or ours is lost.
TEST_F(ConfigStoreTest, UpdatesFromSeveralProcessesLoseNothing) {
  constexpr int processes = 4, rounds = 60;
  // The starting value is needed: the updates read n as an int, which throws when the key is
  // missing.
  ASSERT_TRUE(store.save_config_json("counter.json", Json{{"n", 0}}));
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    // The children are forked before this process starts its own threads. A fork copies only the
    // calling thread, so a mutex held by another one would stay locked in the child for ever.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ConfigStore own(dirs, [](const std::string&) {});
      bool ok = true;
      // The update stands before "&& ok", so every round runs even after a failure. The child
      // leaves through _exit, which skips the destructors and exit handlers that belong to the
      // parent's test run.
      for (int i = 0; i < rounds; ++i)
        ok = own.update_config_json("counter.json", [](Json& v) { v["n"] = v["n"].get<int>() + 1; }) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // This process updates meanwhile as well, from two threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) store.update_config_json("counter.json", [](Json& v) { v["n"] = v["n"].get<int>() + 1; });
    });
  for (auto& t : threads) t.join();
  // Every child must have ended before the count is read, or updates still under way would look
  // like lost ones.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Four children and two threads with 60 rounds each make (4 + 2) * 60 = 360.
  EXPECT_EQ(store.load_config_json("counter.json")["n"], (processes + 2) * rounds);
  EXPECT_TRUE(fs::exists(config("counter.json.lock")));
}

}  // namespace
}  // namespace vx::foundation
