// The playground's session store on disk: ids, refresh, updates, deletion and the sweep under a
// fake clock.
#include "ai/playground/sessions.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace vx::playground {
namespace {

namespace fs = std::filesystem;
// The call runs during static initialization, before any test body. This file later uses the
// pointer to reach the environment's base directory.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

// Counts the folders directly under playground_dir(); plain files add 0 because is_directory()
// yields a bool. A missing directory must return early with 0, since the directory_iterator in the
// loop would throw on it.
std::size_t folders() {
  std::size_t n = 0;
  std::error_code ec;
  if (!fs::is_directory(playground_dir(), ec)) return 0;
  for (const auto& e : fs::directory_iterator(playground_dir())) n += e.is_directory();
  return n;
}

TEST(PlaygroundSessions, IdsAreIssuedByTheServerOnly) {
  // The folder count further down is exact, so leftovers of earlier tests have to go first.
  // remove_all accepts a path that does not exist.
  fs::remove_all(playground_dir());
  // Near misses of a well-formed id such as "0123456789abcdef": empty, a path upwards, upper case,
  // 15 characters, 17 characters, and two of the right length holding a slash or dots.
  for (const char* bad : {"", "../../etc/passwd", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0",
                          "0123456789abcde/", "..23456789abcdef"}) {
    // A malformed id is no error here: the caller gets a new session under a server-made id.
    const auto [id, meta] = create_or_refresh_session("7", std::string(bad));
    EXPECT_NE(id, bad);
    EXPECT_TRUE(is_valid_session_id(id)) << id;
    EXPECT_EQ(meta["session_id"], id);
    // The three lookups refuse a malformed id in different ways: building the path throws, while
    // load and update return an empty or false result.
    EXPECT_THROW(get_session_dir(bad), std::invalid_argument) << bad;
    EXPECT_FALSE(load_session_metadata(bad));
    EXPECT_FALSE(update_session_metadata(bad, {{"x", 1}}));
  }
  // Seven malformed names gave seven new sessions. The failed lookups in the loop must not have
  // created a folder either.
  EXPECT_EQ(folders(), 7u) << "one folder per issued id and no other";
  EXPECT_FALSE(fs::exists(env->base() / "etc"));

  // A well-formed id the server never issued, or another owner's, gets a new session of one's own.
  const auto [mine, m] = create_or_refresh_session("7");
  // The first pair is owner "8" naming a session of "7"; the second is "7" naming an id that has
  // the right form but was never issued.
  for (const auto& [owner, named] : std::vector<std::pair<std::string, std::string>>{{"8", mine}, {"7", "0123456789abcdef"}}) {
    const auto [given, meta] = create_or_refresh_session(owner, named);
    EXPECT_NE(given, named);
    EXPECT_EQ(meta["owner_id"], owner);
    // Asks as the other owner: knowing a real id is not enough, the owner stored in the metadata
    // must match too.
    EXPECT_FALSE(load_owned_session(given, owner == "7" ? "8" : "7"));
  }
  // Runs after "8" tried to take this id, so it also shows that the attempt left the session with
  // its owner.
  EXPECT_EQ(create_or_refresh_session("7", mine).first, mine);
  EXPECT_FALSE(fs::exists(playground_dir() / "0123456789abcdef"));
}

TEST(PlaygroundSessions, AnOwnerHoldsABoundedNumberTheOldestGoingFirst) {
  fs::remove_all(playground_dir());
  const frame::Frame df = frame::Frame::from_columns({{"a", frame::Column::int64({1})}});
  ASSERT_TRUE(store::create_table_from_dataframe(df, "pg_sess_oldest"));
  std::vector<std::string> ids;
  // Fills owner "7" exactly to the limit, with no eviction yet. ids stays in creation order, which
  // the steps below rely on.
  for (std::size_t i = 0; i < kSessionsPerOwner; ++i) ids.push_back(create_or_refresh_session("7").first);
  const std::string other = create_or_refresh_session("8").first;
  // Binding the table also renews last_active, so for a moment ids[1] is the most recently used
  // session of "7".
  ASSERT_TRUE(update_session_metadata(ids[1], {{"duckdb_table", "pg_sess_oldest"}}));
  // Every other one is used again: the second is now the one idle longest.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // An empty update changes no key of its own but still renews last_active. The pause before it
  // makes these stamps later than that of ids[1]; ids[0] is renewed next, through the refresh
  // path.
  for (std::size_t i = 2; i < ids.size(); ++i) ASSERT_TRUE(update_session_metadata(ids[i], json::Json::object()));
  ASSERT_EQ(create_or_refresh_session("7", ids[0]).first, ids[0]);
  // Refreshing an existing session at the limit evicts nothing. sessions_of lists the longest idle
  // first, so its front is the next to go.
  EXPECT_EQ(sessions_of("7").size(), kSessionsPerOwner);
  EXPECT_EQ(sessions_of("7").front(), ids[1]);

  // One session beyond the limit: the front of the list is deleted to make room, and the count
  // stays at kSessionsPerOwner.
  const std::string newest = create_or_refresh_session("7").first;
  EXPECT_EQ(sessions_of("7").size(), kSessionsPerOwner);
  EXPECT_FALSE(fs::exists(playground_dir() / ids[1])) << "the longest idle went, folder and all";
  EXPECT_TRUE(fs::exists(playground_dir() / ids[0]));
  EXPECT_TRUE(fs::exists(playground_dir() / newest));
  EXPECT_TRUE(fs::exists(playground_dir() / other)) << "another owner's sessions are not counted";
  EXPECT_FALSE(store::table_exists("pg_sess_oldest")) << "its own table went with it";
  store::close_thread_connection();
}

TEST(PlaygroundSessions, RefreshUpdateAndDelete) {
  const auto [id, fresh] = create_or_refresh_session("7");
  // The exact count of keys in new metadata; adding or removing a default key means changing this
  // number.
  EXPECT_EQ(fresh.size(), 11u);
  EXPECT_EQ(fresh["owner_id"], "7");
  EXPECT_EQ(fresh["row_count"], 0);
  EXPECT_EQ(fresh["columns"], json::Json::array());
  // Passes a last_active of its own along with a new key. The key is stored, but the stamp is
  // replaced by the time of the update, so callers cannot backdate a session this way.
  ASSERT_TRUE(update_session_metadata(id, {{"custom", "ü"}, {"last_active", "1999-01-01T00:00:00"}}));
  const json::Json updated = *load_session_metadata(id);
  EXPECT_EQ(updated["custom"], "ü");
  EXPECT_NE(updated["last_active"], "1999-01-01T00:00:00");
  // Reads the raw file because parsing would hide the difference between "ü" and an escaped form
  // of it.
  EXPECT_NE(os::read_file(get_session_dir(id) / "session.json").find("\"custom\": \"ü\""), std::string::npos);
  const auto [same, refreshed] = create_or_refresh_session("7", id);
  EXPECT_EQ(same, id);
  EXPECT_EQ(refreshed["custom"], "ü") << "a refresh keeps every key";

  // Deletion drops the session's own table, never a bound dataset's.
  const frame::Frame df = frame::Frame::from_columns({{"a", frame::Column::int64({1})}});
  ASSERT_TRUE(store::create_table_from_dataframe(df, "pg_sess_own"));
  ASSERT_TRUE(store::create_table_from_dataframe(df, "bound_dataset"));
  // This session and the bound one below differ in both table name and "source"; together they
  // mark which table is the session's own.
  ASSERT_TRUE(update_session_metadata(id, {{"duckdb_table", "pg_sess_own"}}));
  delete_session(id);
  // get_session_dir checks the form of the id, not that the folder exists, so it still answers for
  // a deleted session.
  EXPECT_FALSE(fs::exists(get_session_dir(id)));
  EXPECT_FALSE(store::table_exists("pg_sess_own"));
  const auto [bound, ignored] = create_or_refresh_session("7");
  ASSERT_TRUE(update_session_metadata(bound, {{"duckdb_table", "bound_dataset"}, {"source", "etl"}}));
  delete_session(bound);
  EXPECT_FALSE(fs::exists(get_session_dir(bound)));
  EXPECT_TRUE(store::table_exists("bound_dataset"));
  store::close_thread_connection();
}

TEST(PlaygroundSessions, SweepUnderAFakeClock) {
  fs::remove_all(playground_dir());
  // All four sessions are stamped with the real time, three hours before `later`. This one is left
  // alone and so is past the two-hour limit when the sweep runs.
  const auto [idle, m1] = create_or_refresh_session("7");
  const auto [active, m2] = create_or_refresh_session("7");
  const auto [judged_by_creation, m3] = create_or_refresh_session("7");
  const auto [unparsable, m4] = create_or_refresh_session("7");
  // The clock stands three hours ahead; the active session was just refreshed "then".
  const py::DateTime later = py::add_seconds(py::now_local(), 3 * 3600);
  ASSERT_TRUE(update_session_metadata(active, json::Json::object()));
  {
    // The files are written directly because update_session_metadata would put the current time
    // into last_active.
    json::Json meta = *load_session_metadata(active);
    meta["last_active"] = py::isoformat(py::add_seconds(later, -60));
    os::atomic_write_file(get_session_dir(active) / "session.json", meta.dump());
    json::Json c = *load_session_metadata(judged_by_creation);
    // An empty last_active makes the sweep fall back on the creation time, here three hours old,
    // so the session goes. The text "yesterday" below is not empty and gets no such fallback.
    c["last_active"] = "";
    os::atomic_write_file(get_session_dir(judged_by_creation) / "session.json", c.dump());
    json::Json u = *load_session_metadata(unparsable);
    u["last_active"] = "yesterday";
    os::atomic_write_file(get_session_dir(unparsable) / "session.json", u.dump());
  }
  // Folders without metadata: a new one (being set up) stays, an old one goes; files stay.
  fs::create_directories(playground_dir() / "young-folder");
  fs::create_directories(playground_dir() / "old-folder");
  // The modification time is the one thing that sets the two bare folders apart, so it decides
  // which is swept. Adding a file to old-folder after this line would make it young again.
  fs::last_write_time(playground_dir() / "old-folder", fs::file_time_type::clock::now() - std::chrono::hours(3));
  os::atomic_write_file(playground_dir() / "note.txt", "x");

  // The sweep takes its clock as a callable, so three hours pass without waiting.
  cleanup_expired_sessions([&] { return later; });
  EXPECT_FALSE(fs::exists(get_session_dir(idle)));
  EXPECT_FALSE(fs::exists(get_session_dir(judged_by_creation)));
  EXPECT_TRUE(fs::exists(get_session_dir(active)));
  EXPECT_TRUE(fs::exists(get_session_dir(unparsable))) << "a last_active that does not parse is never swept";
  EXPECT_TRUE(fs::exists(playground_dir() / "young-folder"));
  EXPECT_FALSE(fs::exists(playground_dir() / "old-folder"));
  EXPECT_TRUE(fs::exists(playground_dir() / "note.txt"));

  // Exactly at the cutoff a session stays; a microsecond earlier it goes.
  const py::DateTime stamp = py::add_seconds(later, -3 * 3600);
  // `stamp` keeps the microseconds of the real clock. The boundary check works because isoformat
  // writes them and the sweep reads them back without rounding.
  json::Json meta = *load_session_metadata(active);
  meta["last_active"] = py::isoformat(stamp);
  os::atomic_write_file(get_session_dir(active) / "session.json", meta.dump());
  // With the clock at stamp + 2 h the cutoff equals last_active, and equal is not expired. The
  // staying case has to come first, as the next sweep deletes the folder.
  cleanup_expired_sessions([&] { return py::add_seconds(stamp, 2 * 3600); });
  EXPECT_TRUE(fs::exists(get_session_dir(active)));
  cleanup_expired_sessions([&] { return py::add_microseconds(py::add_seconds(stamp, 2 * 3600), 1); });
  EXPECT_FALSE(fs::exists(get_session_dir(active)));
}

}  // namespace
}  // namespace vx::playground
