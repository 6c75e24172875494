// The process-wide values settled once by `init`, and the free functions that work on them.
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "foundation_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::foundation::testing {

namespace {
// Settles the process-wide directories once, before the first test, on a temporary base with the
// shipped resources, then checks the free functions that rely on them. The environment is
// registered during static initialisation, and its SetUp calls init with the sink of
// process_capture. init succeeds once per process, so other tests share this base through
// process_base_dir.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartupInputs in;
    in.vexorant_env = "development";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = "/nonexistent/vx/vexorant";
    in.working_dir = "/";
    init(in, process_capture().sink());
  }
  TempDir base;
};
// Google Test owns the registered object and deletes it, so nothing here may do so.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));
}  // namespace

Capture& process_capture() {
  // Built on first use, so it is ready whenever SetUp asks for the sink.
  static Capture c;
  return c;
}
const std::string& process_base_dir() {
  static const std::string s = g_env->base.str();
  return s;
}

namespace {

using ::testing::Contains;

TEST(ProcessWide, SettledOnceAndReadAfterwards) {
  EXPECT_EQ(directories().BASE_DIR, process_base_dir());
  EXPECT_EQ(directories().CONFIG_DIR, process_base_dir() + "/config");
  EXPECT_EQ(get_config_path("users.json"), process_base_dir() + "/config/users.json");
  EXPECT_THAT(process_capture().lines(), Contains("DEBUG: BASE_DIR fixed to: " + process_base_dir()));
  StartupInputs again;
  again.executable = "/x/vexorant";
  // The refused call must also leave the settled values alone, hence the second look at BASE_DIR.
  EXPECT_THROW(init(again, [](const std::string&) {}), std::logic_error);
  EXPECT_EQ(directories().BASE_DIR, process_base_dir());
}

TEST(ProcessWide, FreeFunctionsUseTheSettledDirectoriesAndSink) {
  EXPECT_TRUE(save_config_json("process.json", json::Json{{"a", 1}}));
  EXPECT_TRUE(update_config_json("process.json", [](json::Json& v) { v["b"] = 2; }));
  EXPECT_EQ(load_config_json("process.json").dump(), R"({"a":1,"b":2})");
  // On disk the JSON is indented by two spaces with no newline at the end.
  EXPECT_EQ(os::read_file(process_base_dir() + "/config/process.json"), "{\n  \"a\": 1,\n  \"b\": 2\n}");
  EXPECT_THAT(process_capture().lines(), Contains("DEBUG: Ensuring config dir: " + process_base_dir() + "/config"));

  EXPECT_EQ(get_translator("tr")("common.save"), "Kaydet");
  EXPECT_EQ(get_translator("en")("common.save"), "Save");
  EXPECT_EQ(get_translator()("common.save"), "Kaydet");  // outside a request: Turkish
}

}  // namespace
}  // namespace vx::foundation::testing
