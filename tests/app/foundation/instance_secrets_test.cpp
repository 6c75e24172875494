// The installation's secrets: environment first, then instance_secrets.json, else generated once,
// saved owner-only and reported by name only.
#include "app/foundation/instance_secrets.h"
#include "foundation_test_support.h"
#include "platform/json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs resolve_instance_secrets on a temporary directory with a made-up environment and a captured
// sink, then compares the returned secrets, the printed lines and the file left behind. env_of
// turns a map into the lookup the function takes, so the real environment plays no part. The table
// mixes the sources; the later tests cover a second start, a damaged file and a directory that
// cannot be used, and in those two failures the call must throw and print nothing.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The closure owns the map, so the lookup stays valid after env_of returns. Its call operator is
  // const, which is why the map is read with find and not with [].
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// One secret goes by three names: SECRET_KEY in this line, VEXORANT_SECRET_KEY in the environment
// and secret_key in the file.
const std::string KEY_LINE = "[Startup] generated setting SECRET_KEY in instance_secrets.json";
const std::string SESSION_LINE = "[Startup] generated setting VEXORANT_SESSION_SECRET in instance_secrets.json";

// Accepts exactly 32 characters between '!' and '~', which is printable ASCII without the space.
bool printable_32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (c < '!' || c > '~') return false;
  return true;
}

TEST(InstanceSecrets, Table) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> file;  // nullopt: no file
    std::string secret_key;           // "" = generated
    std::string session_secret;       // "" = generated
    std::vector<std::string> printed;
    // No value means that the file must not exist afterwards.
    std::optional<Json> file_after;   // members expected in the file afterwards (generated ones as "*")
  };
  const Case cases[] = {
      {"both from the environment, no file touched",
       {{"VEXORANT_SECRET_KEY", "env-key"}, {"VEXORANT_SESSION_SECRET", "env-session"}},
       {}, "env-key", "env-session", {}, {}},
      {"empty variables count as absent",
       {{"VEXORANT_SECRET_KEY", ""}, {"VEXORANT_SESSION_SECRET", ""}},
       R"({"secret_key": "file-key", "session_secret": "file-session"})", "file-key", "file-session", {},
       Json{{"secret_key", "file-key"}, {"session_secret", "file-session"}}},
      {"first start: both generated", {}, {}, "", "", {KEY_LINE, SESSION_LINE},
       Json{{"secret_key", "*"}, {"session_secret", "*"}}},
      {"one missing member is added, the rest kept",
       {},
       R"({"note": "kept", "secret_key": "file-key", "session_secret": ""})", "file-key", "", {SESSION_LINE},
       Json{{"note", "kept"}, {"secret_key", "file-key"}, {"session_secret", "*"}}},
      {"a key from the environment is never written to the file",
       {{"VEXORANT_SECRET_KEY", "env-key"}},
       {}, "env-key", "", {SESSION_LINE}, Json{{"session_secret", "*"}}},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path file = t.path / "instance_secrets.json";
    if (c.file) write_file(file, *c.file);
    Capture printed;
    InstanceSecrets s = resolve_instance_secrets(t.str(), env_of(c.env), printed.sink());
    // A generated value cannot be known beforehand, so only its shape is checked here; that it
    // equals the stored one is checked further down.
    if (c.secret_key.empty())
      EXPECT_TRUE(printable_32(s.secret_key)) << c.name;
    else
      EXPECT_EQ(s.secret_key, c.secret_key) << c.name;
    if (c.session_secret.empty())
      EXPECT_TRUE(printable_32(s.session_secret)) << c.name;
    else
      EXPECT_EQ(s.session_secret, c.session_secret) << c.name;
    EXPECT_EQ(printed.lines(), c.printed) << c.name;
    if (!c.file_after) {
      EXPECT_FALSE(fs::exists(file)) << c.name;
      continue;
    }
    Json stored = json::loads(os::read_file(file));
    // Equal sizes, together with the check of each expected member, rule out an extra one, such as
    // a key from the environment that slipped into the file.
    ASSERT_EQ(stored.size(), c.file_after->size()) << c.name;
    for (const auto& [k, v] : c.file_after->items()) {
      if (v == "*")
        EXPECT_EQ(stored[k], k == "secret_key" ? s.secret_key : s.session_secret) << c.name;
      else
        EXPECT_EQ(stored[k], v) << c.name;
    }
    // A printed line means that a secret was generated and the file saved by the function, so only
    // then are the permissions its doing.
    if (!c.printed.empty()) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    }
  }
}

TEST(InstanceSecrets, GeneratedOnceThenKeptAndNeverPrinted) {
  TempDir t;
  Capture printed;
  InstanceSecrets first = resolve_instance_secrets(t.str(), env_of({}), printed.sink());
  // Same directory, so this call finds the file of the first one. The lines of both calls are
  // collected together, and two in total prove that the second printed none.
  InstanceSecrets second = resolve_instance_secrets(t.str(), env_of({}), printed.sink());
  EXPECT_EQ(first.secret_key, second.secret_key);
  EXPECT_EQ(first.session_secret, second.session_secret);
  EXPECT_NE(first.secret_key, first.session_secret);
  EXPECT_THAT(printed.lines(), ElementsAre(KEY_LINE, SESSION_LINE));
}

TEST(InstanceSecrets, ADamagedFileStopsStartUpAndIsNotOverwritten) {
  // The third text is valid JSON, so parsing without an error is not enough: the document must
  // also be an object.
  for (const char* damage : {"", "{\"secret_key\": ", "[\"not an object\"]"}) {
    TempDir t;
    write_file(t.path / "instance_secrets.json", damage);
    Capture printed;
    EXPECT_THROW(resolve_instance_secrets(t.str(), env_of({}), printed.sink()), std::runtime_error) << damage;
    EXPECT_EQ(os::read_file(t.path / "instance_secrets.json"), damage);
    EXPECT_THAT(printed.lines(), IsEmpty());
  }
}

TEST(InstanceSecrets, AFileThatCannotBeSavedStopsStartUp) {
  TempDir t;
  write_file(t.path / "config", "a plain file where the directory should be");
  Capture printed;
  // The directory is a plain file, so nothing can be saved beneath it. The "generated" lines must
  // be missing, as they would report secrets that were never stored.
  EXPECT_THROW(resolve_instance_secrets(t / "config", env_of({}), printed.sink()), std::runtime_error);
  EXPECT_THAT(printed.lines(), IsEmpty());
}

}  // namespace
}  // namespace vx::foundation
