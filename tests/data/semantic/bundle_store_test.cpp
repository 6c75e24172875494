// The semantic model files on a temporary directory: names, round trips, saves that keep the
// other profiles, damaged files and concurrent saves.
#include "data/semantic/bundle_store.h"

#include "app/foundation/directories.h"
#include "platform/os/files.h"
#include "platform/os/random.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vx::charts {
namespace {

namespace fs = std::filesystem;

// The tests drive a SemanticModelStore over a temporary directory with a settable clock, and check
// both the JSON it returns and the bytes it leaves on disk. A dataset id picks the file, and the
// file holds a bundle of profiles with one active id. Saving a single model loads the bundle,
// replaces or adds that profile and writes the whole bundle back, which is why preserved profiles,
// damaged files and concurrent saves are tested. The last test goes through the free functions,
// which take their directory from the process-wide foundation.
Json J(const char* text) { return json::loads(text); }

// The random suffix keeps parallel runs apart. The directory is not created here, and removal uses
// the error_code overload so that a failed cleanup doesn't throw from the destructor.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vx-semantic-" + os::random_hex(6));
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Binary mode keeps the bytes unchanged for the exact comparison. A file that can't be opened
// yields an empty string, so the caller checks for that first.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VX_FIXTURES_DIR) + "/charts/semantic/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BundleStoreTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: dir needs tmp, and store needs dir, so keep this
  // order.
  TempDir tmp;
  fs::path dir = tmp.path / "config" / "semantic_models";
  py::DateTime clock = py::make_datetime(2024, 5, 6, 7, 8, 9, 120);
  // The lambda reads the clock member at call time, so a test that assigns clock changes the
  // stamps of later saves.
  SemanticModelStore store{dir.string(), [this] { return clock; }};

  fs::path file(const std::string& name) const { return dir / name; }
  std::string read(const std::string& name) const { return os::read_file(file(name)); }
  // Puts bytes on disk without going through the store, creating the directory because the store
  // may not have done so yet.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir);
    os::atomic_write_file(file(name), text);
  }
};

TEST_F(BundleStoreTest, FileNamesOfDatasetIds) {
  // Outer blanks are trimmed and a run of other characters becomes one underscore, so "a//b", "a
  // b" and "a/b" share a_b.json. Letters outside ASCII count as such characters: the last two of
  // "Satış" collapse into one underscore. Dots are kept, so ".." gives "...json".
  const std::pair<Json, const char*> names[] = {
      {" Sales/Q1 plan ", "Sales_Q1_plan.json"}, {"a//b", "a_b.json"}, {"a b", "a_b.json"}, {"a/b", "a_b.json"},
      {"Satış", "Sat_.json"},                    {"///", "_.json"},    {"..", "...json"},  {42, "42.json"},
      {"x.y-Z_1", "x.y-Z_1.json"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(store._semantic_model_path(id), (dir / name).string()) << id;
  // Zero and false count as missing ids just like blank text and null, although the number 42 is
  // accepted above.
  for (const Json& empty : {Json("   "), Json(nullptr), Json(false), Json(0), Json("")}) {
    try {
      store._semantic_model_path(empty);
      ADD_FAILURE() << empty;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "etl_id is required");
    }
  }
}

TEST_F(BundleStoreTest, LoadingWithoutAFileCreatesTheDirectoryOnly) {
  EXPECT_FALSE(fs::exists(dir));
  const Json b = store.load_semantic_model_bundle("7");
  // Comparing the dumped text makes key order count as well as values.
  EXPECT_EQ(json::dumps(b), json::dumps(_default_bundle("7")));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(file("7.json")));
  EXPECT_EQ(store.load_semantic_model("7")["profile_id"], "default_profile");
}

TEST_F(BundleStoreTest, AStoredFileMakesAByteExactRoundTrip) {
  const std::string text = fixture("sales_bundle.json");
  ASSERT_FALSE(text.empty());
  write("sales.json", text);
  const Json loaded = store.load_semantic_model_bundle("sales");
  EXPECT_EQ(semantic_bundle_text(loaded), text);

  // Saved as loaded, it is written back the same apart from the new time stamps.
  clock = py::make_datetime(2024, 1, 2, 3, 4, 5, 0);
  // The clock has zero microseconds here, so the stamp is written without a fraction.
  store.save_semantic_model_bundle("sales", loaded);
  std::string expected = text;
  // Replaces every old stamp in the expected text. The loop ends because the new stamp doesn't
  // contain the old one.
  for (std::size_t pos; (pos = expected.find("2023-11-30T10:00:00.500000")) != std::string::npos;) {
    expected.replace(pos, std::string("2023-11-30T10:00:00.500000").size(), "2024-01-02T03:04:05");
  }
  EXPECT_EQ(read("sales.json"), expected);
}

TEST_F(BundleStoreTest, SavingAModelKeepsTheOtherProfiles) {
  // The profiles carry no profile_id; the ids come from the labels, so "B" is found as "b" by the
  // save below.
  store.save_semantic_model_bundle("ds", J(R"({"active_profile_id": "b", "profiles": [
      {"label": "A", "dimensions": [{"column": "x"}]}, {"label": "B"}, {"label": "C", "measures": [{"column": "*"}]}]})"));
  const Json saved = store.save_semantic_model("ds", J(R"({"profile_id": "b", "label": "B", "description": "new"})"));
  EXPECT_EQ(saved["profile_id"], "b");
  EXPECT_EQ(saved["description"], "new");
  // The fixture clock's 120 microseconds are padded to six digits.
  EXPECT_EQ(saved["updated_at"], "2024-05-06T07:08:09.000120");

  const Json b = store.load_semantic_model_bundle("ds");
  ASSERT_EQ(b["profiles"].size(), 3u);
  // The replaced profile keeps its place at index 1, with its neighbours' contents untouched.
  EXPECT_EQ(b["profiles"][0]["dimensions"][0]["column"], "x");
  EXPECT_EQ(b["profiles"][1]["description"], "new");
  EXPECT_EQ(b["profiles"][2]["measures"].size(), 1u);
  EXPECT_EQ(b["active_profile_id"], "b");

  // A model of a new id is added and becomes the active profile.
  store.save_semantic_model("ds", J(R"({"label": "D"})"));
  const Json after = store.load_semantic_model_bundle("ds");
  EXPECT_EQ(after["profiles"].size(), 4u);
  EXPECT_EQ(after["active_profile_id"], "d");
  EXPECT_EQ(store.load_semantic_model("ds")["label"], "D");

  // Without a file the model is the only profile.
  store.save_semantic_model("fresh", J(R"({"label": "Only"})"));
  EXPECT_EQ(store.load_semantic_model_bundle("fresh")["profiles"].size(), 1u);
}

TEST_F(BundleStoreTest, SavesStampEveryProfileAndWriteTheBundleForm) {
  clock = py::make_datetime(2024, 2, 3, 4, 5, 6, 0);
  // The argument "B" names the file, while the etl_id "A" inside the bundle is kept and copied to
  // the profiles.
  const Json b = store.save_semantic_model_bundle("B", J(R"({"etl_id": "A", "profiles": [{"label": "x"}, {"label": "y"}],
                                                           "updated_at": "old", "extra": 1})"));
  EXPECT_EQ(b["updated_at"], "2024-02-03T04:05:06");
  for (const auto& p : b["profiles"]) {
    EXPECT_EQ(p["updated_at"], "2024-02-03T04:05:06");
    EXPECT_EQ(p["etl_id"], "A");
  }
  const std::string text = read("B.json");
  EXPECT_EQ(text, semantic_bundle_text(b));
  EXPECT_EQ(json::loads(text)["etl_id"], "A");
  // The first 18 characters show that etl_id comes first and that the indent is two spaces.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"etl_id\": \"A\",");
  EXPECT_NE(text.back(), '\n');

  // The older one-model form is read; only the bundle form is written.
  write("one.json", R"({"label": "Solo", "updated_at": "2020-01-01T00:00:00", "measures": [{"column": "v", "aggregation": "sum"}]})");
  const Json one = store.load_semantic_model_bundle("one");
  EXPECT_EQ(one["active_profile_id"], "solo");
  // Loading keeps the stored time; a new stamp is set by saving.
  EXPECT_EQ(one["updated_at"], "2020-01-01T00:00:00");
  store.save_semantic_model_bundle("one", one);
  EXPECT_TRUE(json::loads(read("one.json")).contains("profiles"));
}

TEST_F(BundleStoreTest, UnreadableFilesLoadAsDefaultAndAreNeverOverwritten) {
  // The cases are an empty file, JSON cut short, a byte order mark before valid JSON, and a byte
  // that is never valid in UTF-8.
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""}, {"cut", "{\"etl_id\": \"x\", \"profiles\": ["}, {"bom", "\xEF\xBB\xBF{}"}, {"latin", "{\"a\": \"\xFE\"}"},
  };
  for (const auto& [id, text] : damaged) {
    write(std::string(id) + ".json", text);
    EXPECT_EQ(json::dumps(store.load_semantic_model_bundle(id)), json::dumps(_default_bundle(id))) << id;
    EXPECT_THROW(store.save_semantic_model_bundle(id, J(R"({"label": "x"})")), SemanticModelFileDamaged) << id;
    EXPECT_THROW(store.save_semantic_model(id, J(R"({"label": "x"})")), SemanticModelFileDamaged) << id;
    // The bytes must survive both refused saves, so the damaged content stays available for
    // repair.
    EXPECT_EQ(read(std::string(id) + ".json"), text) << id;
  }
  // Once the operator repairs or removes it, saves go through again.
  write("cut.json", "{}");
  EXPECT_NO_THROW(store.save_semantic_model("cut", J(R"({"label": "x"})")));
  // Deleting works on a file that can't be parsed, which clears the way for a new save.
  EXPECT_TRUE(store.delete_semantic_model("empty"));
  EXPECT_NO_THROW(store.save_semantic_model("empty", J(R"({"label": "x"})")));

  // Valid JSON that is not a bundle loads as the default bundle, and a save may replace it.
  write("list.json", "[1, 2]");
  EXPECT_EQ(store.load_semantic_model_bundle("list")["active_profile_id"], "default_profile");
  EXPECT_NO_THROW(store.save_semantic_model_bundle("list", J(R"({"label": "x"})")));
}

TEST_F(BundleStoreTest, DeleteAnswersWhetherAFileWasThere) {
  store.save_semantic_model("gone", J(R"({"label": "x"})"));
  EXPECT_TRUE(store.delete_semantic_model("gone"));
  EXPECT_FALSE(store.delete_semantic_model("gone"));
  EXPECT_FALSE(fs::exists(file("gone.json")));
  EXPECT_THROW(store.delete_semantic_model(" "), std::invalid_argument);
}

// The 6 threads save 8 distinct ids each, "p0_0" to "p5_7", so 48 profiles must remain. If two
// cycles overlapped, the later write would drop the profile added by the other and the count would
// fall short.
TEST_F(BundleStoreTest, ConcurrentSavesOfProfilesLoseNone) {
  // Every thread adds its own profiles; each save is a load-change-save cycle of one file.
  constexpr int threads = 6, per_thread = 8;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    workers.emplace_back([this, t] {
      for (int i = 0; i < per_thread; ++i) {
        store.save_semantic_model("shared", Json{{"profile_id", "p" + std::to_string(t) + "_" + std::to_string(i)}});
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(store.load_semantic_model_bundle("shared")["profiles"].size(), static_cast<std::size_t>(threads * per_thread));
}

TEST(SemanticModelsDir, IsTheConfigurationDirectoryJoinedWithItsName) {
  TempDir tmp;
  foundation::StartupInputs in;
  in.vexorant_base_dir = tmp.path.string();
  in.vexorant_env = "production";
  in.executable = (tmp.path / "vexorant").string();
  in.working_dir = tmp.path.string();
  // The free functions find their directory through the foundation, so it must be initialised with
  // the temporary base before they are called.
  foundation::init(in, [](const std::string&) {});
  EXPECT_EQ(SEMANTIC_MODELS_DIR(), (fs::path(foundation::directories().CONFIG_DIR) / "semantic_models").string());
  save_semantic_model("42", J(R"({"label": "x"})"));
  EXPECT_TRUE(fs::exists(fs::path(SEMANTIC_MODELS_DIR()) / "42.json"));
  EXPECT_EQ(load_semantic_model("42")["label"], "x");
  EXPECT_TRUE(delete_semantic_model("42"));
}

}  // namespace
}  // namespace vx::charts
