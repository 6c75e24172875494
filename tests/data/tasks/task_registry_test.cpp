// The task registry: records as the pages read them, how each update changes them, which
// tasks the clean-up removes (finished ones after an hour, never unfinished ones), listing,
// concurrent writers, and the background guard that never leaves a dead run "running".
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx::tasks {
namespace {

// A clock the test moves by hand: stamps count up, the monotonic time is set.
struct HandClock {
  // Each stamp taken uses up one number, and 10 is added so that the seconds have two digits from
  // the start. The expected stamps therefore also count how often the registry has asked for the
  // time.
  std::atomic<int> stamp{0};
  std::atomic<double> mono{1000.0};
  // The functions hold a pointer to this object, so the clock must outlive the registry. The tests
  // declare it first for that reason.
  TaskClock clock() {
    return {[this] { return "2025-03-01T14:05:" + std::to_string(10 + stamp++); }, [this] { return mono.load(); }};
  }
};

TEST(TaskRegistry, ANewTaskAsThePagesReadIt) {
  HandClock t;
  TaskRegistry r(t.clock());
  const std::string a = r.create_task("save_query", "Save Query: Satışlar", 100);
  const std::string b = r.create_task("auto_etl", "Auto");
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  const Json record = *r.get_task_status(a);
  EXPECT_EQ(record, (Json{{"id", a},
                          {"type", "save_query"},
                          {"description", "Save Query: Satışlar"},
                          {"status", "pending"},
                          {"progress", 0},
                          {"total_steps", 100},
                          {"current_step", 0},
                          {"message", ""},
                          {"error", nullptr},
                          {"result", nullptr},
                          {"created_at", "2025-03-01T14:05:10"},
                          {"started_at", nullptr},
                          {"completed_at", nullptr}}));
  // A task created without a number of steps has 0, not null.
  EXPECT_EQ((*r.get_task_status(b))["total_steps"], 0);
  EXPECT_EQ(r.get_task_status("no-such-task"), std::nullopt);
}

TEST(TaskRegistry, UpdatesChangeOnlyWhatTheyName) {
  HandClock t;
  TaskRegistry r(t.clock());
  const std::string id = r.create_task("etl_save", "x", 4);  // stamp 10

  // Three progress values in a row; the last one stands and keeps its fraction. Message and step
  // are optional on their own: the empty message and the missing one both leave "Okunuyor" in
  // place.
  r.update_task_progress(id, 150, "Okunuyor");
  r.update_task_progress(id, -5, "");           // an empty message keeps the previous one
  r.update_task_progress(id, 12.5, std::nullopt, 0);  // a step of 0 counts as given
  Json rec = *r.get_task_status(id);
  EXPECT_EQ(rec["status"], "pending");  // progress alone does not start a task
  EXPECT_EQ(rec["progress"], 12.5);
  EXPECT_EQ(rec["message"], "Okunuyor");
  EXPECT_EQ(rec["current_step"], 0);

  r.update_task_status(id, "running");  // stamp 11
  // This call does not move the start but still uses up stamp 12, which is why the failure below
  // is stamped 13.
  r.update_task_status(id, "running");  // the first start stays
  EXPECT_EQ((*r.get_task_status(id))["started_at"], "2025-03-01T14:05:11");

  // The letter ğ takes two bytes, so the text is 502 bytes long. A limit counted in bytes would
  // cut at 500, in the middle of ğ, and leave invalid UTF-8 in the record.
  const std::string long_error = std::string(499, 'e') + "ğx";  // 501 code points
  r.update_task_status(id, "failed", long_error, Json{{"partial", true}});  // stamp 13
  rec = *r.get_task_status(id);
  EXPECT_EQ(rec["error"], std::string(499, 'e') + "ğ");  // 500 code points, the letter whole
  EXPECT_EQ(rec["completed_at"], "2025-03-01T14:05:13");
  // Neither an empty error text nor a missing result clears what is stored; only the status and
  // the end stamp change.
  r.update_task_status(id, "completed", "", std::nullopt);  // stamp 14: later end wins, error and result stay
  rec = *r.get_task_status(id);
  EXPECT_EQ(rec["completed_at"], "2025-03-01T14:05:14");
  EXPECT_EQ(rec["error"].get<std::string>().size(), 501u);  // bytes: 499 + 2
  EXPECT_EQ(rec["result"], (Json{{"partial", true}}));

  // Exactly 500 characters is still within the limit and stays uncut.
  const std::string exact(500, 'z');
  r.update_task_status(id, "failed", exact);
  EXPECT_EQ((*r.get_task_status(id))["error"], exact);

  // Merges are shallow and start afresh from a non-object result; a replacement drops them.
  r.update_task_result(id, Json{{"report", {{"a", 1}}}, {"units", 2}});
  // The second `report` replaces the first, so `a` is gone and not joined with `b`. The keys
  // `units` and `partial` are untouched.
  r.update_task_result(id, Json{{"report", {{"b", 2}}}});
  r.update_task_result(id, std::nullopt);
  r.update_task_result(id, Json::array({1}));  // not an object: nothing merged
  EXPECT_EQ((*r.get_task_status(id))["result"], (Json{{"partial", true}, {"report", {{"b", 2}}}, {"units", 2}}));
  // An empty object counts as a given result and replaces the merged one, whereas `nullopt` would
  // have kept it.
  r.update_task_status(id, "completed", std::nullopt, Json::object());
  EXPECT_EQ((*r.get_task_status(id))["result"], Json::object());

  // Unknown ids are ignored silently.
  r.update_task_progress("gone", 1);
  r.update_task_status("gone", "running");
  r.update_task_result("gone", Json{{"a", 1}});
  // The updates for "gone" must not have created a record either.
  EXPECT_EQ(r.size(), 1u);
}

// The age counts from the end of a task on the monotonic clock, not from its creation. One task
// ends at 1000 and two at 1100, so a single clean-up can remove the first and keep the others.
TEST(TaskRegistry, CleanUpRemovesOnlyTasksThatFinishedMoreThanAnHourAgo) {
  HandClock t;
  TaskRegistry r(t.clock());
  const std::string pending = r.create_task("a", "pending for ever");
  const std::string running = r.create_task("b", "long run");
  r.update_task_status(running, "running");
  const std::string done_early = r.create_task("c", "done at 1000");
  r.update_task_status(done_early, "completed");
  t.mono = 1100.0;
  const std::string failed_later = r.create_task("d", "failed at 1100");
  r.update_task_status(failed_later, "failed", "boom");
  // Running again has to cancel the earlier end. If the finish time of 1100 stayed in force, the
  // clean-up would later remove a task that is still at work.
  const std::string restarted = r.create_task("e", "completed, then running again");
  r.update_task_status(restarted, "completed");
  r.update_task_status(restarted, "running");

  t.mono = 1000.0 + 3600.0;  // done_early is exactly an hour old: it stays
  r.cleanup_old_tasks();
  EXPECT_EQ(r.size(), 5u);

  // Half a second past the hour removes `done_early`. `failed_later` is only 3500.5 seconds old
  // and stays.
  t.mono = 1000.0 + 3600.5;
  r.cleanup_old_tasks();
  EXPECT_EQ(r.get_task_status(done_early), std::nullopt);
  EXPECT_EQ(r.size(), 4u);

  t.mono = 1000.0 + 100000.0;  // far later: unfinished tasks are still kept
  // There is no explicit clean-up at this point: reading the registry is enough for `failed_later`
  // to be gone.
  Json active = r.list_active_tasks();
  EXPECT_EQ(r.get_task_status(failed_later), std::nullopt);
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0]["id"], pending);  // creation order
  EXPECT_EQ(active[1]["id"], running);
  EXPECT_EQ(active[2]["id"], restarted);
  // The list gives a shorter record than a single lookup: no steps, error, result, start or end.
  EXPECT_EQ(active[0], (Json{{"id", pending},
                             {"type", "a"},
                             {"description", "pending for ever"},
                             {"status", "pending"},
                             {"progress", 0},
                             {"message", ""},
                             {"created_at", "2025-03-01T14:05:10"}}));
  r.update_task_status(running, "completed");
  EXPECT_EQ(r.list_active_tasks().size(), 2u);
}

// Monotonic times of two runs cannot be compared. The task ended at 1000 on the old clock and
// returns at 50 on the new one, so its hour runs from 50 to 3650. Counted from the old 1000, it
// would stay until 4600.
TEST(TaskRegistry, ATaskKeptFromAnEarlierRunIsAnsweredAsItWasForAnHourFromItsReturn) {
  HandClock t;
  TaskRegistry earlier(t.clock());
  const std::string id = earlier.create_task("etl_save", "ETL");
  earlier.update_task_status(id, "failed", "interrupted by server stop");
  const Json record = *earlier.get_task_status(id);

  t.mono = 50.0;  // the next run's clock starts afresh
  TaskRegistry r(t.clock());
  const std::string own = r.create_task("x", "this run's");
  EXPECT_TRUE(r.restore_task(record));
  // The whole record is compared, so restoring must not renew a stamp or alter the status or
  // error.
  EXPECT_EQ(r.get_task_status(id), record);
  EXPECT_FALSE(r.restore_task(record)) << "registered already";
  // An array, an id that is no text, and a record without an id are each turned down with `false`
  // and register nothing.
  for (const Json& odd : {Json::array(), Json{{"id", 7}}, Json{{"status", "failed"}}}) EXPECT_FALSE(r.restore_task(odd)) << odd.dump();
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.list_active_tasks().size(), 1u) << "a finished task is not listed";

  t.mono = 50.0 + 3600.0;
  r.cleanup_old_tasks();
  EXPECT_TRUE(r.get_task_status(id));
  t.mono = 50.0 + 3600.5;
  r.cleanup_old_tasks();
  EXPECT_EQ(r.get_task_status(id), std::nullopt);
  // This run's own task never finished, so age does not matter to it.
  EXPECT_TRUE(r.get_task_status(own));
}

TEST(TaskRegistry, ConcurrentWorkersAndPollsLoseNothing) {
  TaskRegistry r;
  constexpr int kThreads = 8, kTasks = 50;
  std::vector<std::thread> threads;
  // The outer vector has its full size before the threads start, and each thread appends only to
  // its own inner one, so the ids need no lock.
  std::vector<std::vector<std::string>> ids(kThreads);
  for (int w = 0; w < kThreads; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kTasks; ++i) {
        const std::string id = r.create_task("t", std::to_string(w));
        ids[w].push_back(id);
        r.update_task_status(id, "running");
        for (int p = 0; p <= 100; p += 25) r.update_task_progress(id, p, "step");
        r.update_task_result(id, Json{{"worker", w}});
        r.update_task_status(id, i % 2 ? "completed" : "failed", "e");
        // Listing between the writes makes reads overlap with the updates of the other threads.
        // Nothing is an hour old, so no finished task may vanish meanwhile.
        r.list_active_tasks();
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& v : ids)
    for (const auto& id : v) {
      all.insert(id);
      const Json rec = *r.get_task_status(id);
      EXPECT_EQ(rec["progress"], 100);
      EXPECT_TRUE(rec["result"].contains("worker"));
    }
  // Eight threads with 50 tasks each make 400. A repeated id would shrink the set, and a lost
  // record would fail the size check below.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kTasks));
  EXPECT_EQ(r.size(), all.size());
}

// Uses the process-wide functions rather than a registry of its own. An exception leaving a thread
// would end the process, so the guard has to catch it and mark the task as failed.
TEST(BackgroundTasks, AFailureThatEscapesTheWorkEndsTheTaskFailed) {
  const std::string ok = create_task("t", "ok");
  const std::string broken = create_task("t", "broken");
  const std::string silent = create_task("t", "throws a non-standard value");
  // The id is captured by value because the work runs on another thread.
  run_in_background(ok, [ok] {
    update_task_status(ok, "running");
    update_task_status(ok, "completed", std::nullopt, Json{{"rows", 3}});
  });
  run_in_background(broken, [broken] {
    update_task_status(broken, "running");
    throw std::runtime_error("kaynak bağlantısı koptu");
  });
  // The thrown 42 carries no text, so the message given as the last argument becomes the error.
  // The task fails straight from pending, as the work never set it to running.
  run_in_background(silent, [] { throw 42; }, "Arka plan işi başarısız");
  // The states are final only once the workers are done; without this wait the checks below would
  // race with them.
  ASSERT_TRUE(wait_for_background_workers(std::chrono::seconds(10)));
  EXPECT_EQ((*get_task_status(ok))["status"], "completed");
  EXPECT_EQ((*get_task_status(broken))["status"], "failed");
  EXPECT_EQ((*get_task_status(broken))["error"], "kaynak bağlantısı koptu");
  EXPECT_EQ((*get_task_status(silent))["error"], "Arka plan işi başarısız");
  EXPECT_EQ(background_workers_running(), 0u);
}

}  // namespace
}  // namespace vx::tasks
