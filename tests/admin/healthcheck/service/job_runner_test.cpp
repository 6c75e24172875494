/*
 * Runs health-check jobs against a scripted fake child process and checks what ends up in the task
 * registry. run_job passes the script through environment variables, starts the job on a worker
 * thread and polls the task until it is completed or failed, recording each progress change on the
 * way. The tests then compare the final task, the recorded progress and the arguments the child
 * received. Several also check that no child is left as a zombie.
 */
#include "admin/healthcheck/service/job_runner.h"

#include "data/tasks/task_registry.h"
#include "support/fake_child.h"
#include "support/finished_task.h"
#include "support/foundation_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <thread>

using vx::admin::_expected_units;
using vx::admin::HealthCheckJob;
using vx::admin::HealthCheckRunnerSettings;
using vx::admin::run_health_check_job;
using vx::json::Json;

namespace {

// Its base() folder is the working directory the child is expected to start in.
[[maybe_unused]] auto* const kFoundation = vx::testing::foundation_environment();

// The children of this process that are zombies (exited, not reaped).
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    // A stat file begins with the process id, the name in brackets, the state and the parent's id,
    // which is why four words are enough. Entries of /proc that are not processes fail to open or
    // do not match this parent.
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string pid, comm, state, ppid;
    if (stat >> pid >> comm >> state >> ppid && ppid == self && state == "Z") ++count;
  }
  ::closedir(d);
  return count;
}

// What is left of a run once its temporary folder is gone. task is the status read after the
// worker ended; argv holds one argument per line, followed by the child's working directory.
struct JobRun {
  Json task;
  std::vector<std::string> argv;
  std::vector<std::pair<Json, std::string>> progress;  // distinct (progress, message) seen while running
};

// Runs a job whose child is the fake child with the given script, watching its task.
JobRun run_job(const std::string& script, HealthCheckJob job, HealthCheckRunnerSettings settings = {}) {
  // The folder must outlive the worker, which is joined below before the function returns. It is
  // removed on return, so callers can compare report paths but not open the report.
  vx::test_support::TempDir dir;
  const auto argv_file = dir.path / "argv.txt";
  ::setenv("VEXORANT_PYTHON", vx::test_support::fake_child_path().c_str(), 1);
  ::setenv("FAKE_CHILD_SCRIPT", script.c_str(), 1);
  ::setenv("FAKE_CHILD_ARGV_FILE", argv_file.c_str(), 1);
  if (settings.reports_dir.empty()) settings.reports_dir = dir.path;
  // The task has to exist before the worker and the polling start, because the loop dereferences
  // the status without checking it.
  job.task_id = vx::tasks::create_task("health_check", "test");
  JobRun run;
  std::thread worker([&] { run_health_check_job(job, settings); });
  // Polls every 2 ms. Progress that is overwritten faster than that can be missed, which is why
  // scripts sleep 150 ms after the lines whose progress a test looks for.
  for (;;) {
    const auto t = *vx::tasks::get_task_status(job.task_id);
    std::pair<Json, std::string> seen{t["progress"], t.value("message", "")};
    // Compares with the last entry only, so unchanged polls add nothing while a return to an
    // earlier state would be recorded again.
    if (run.progress.empty() || run.progress.back() != seen) run.progress.push_back(seen);
    if (t["status"] == "completed" || t["status"] == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  // Read again after the join, so the result includes anything the job still wrote after its final
  // status was first seen.
  run.task = *vx::tasks::get_task_status(job.task_id);
  std::ifstream in(argv_file);
  for (std::string l; std::getline(in, l);) run.argv.push_back(l);
  return run;
}

// The task's texts are in the language of whoever started the run: English unless told.
HealthCheckJob job(const std::string& type, const std::string& cases = "", bool strict = false,
                   const std::string& lang = "en") {
  // task_id stays unset here; run_job fills it in, and a test that calls the runner directly must
  // do so itself.
  HealthCheckJob j;
  j.lang = lang;
  j.subject_id = "-99901";
  j.etl_id = "health-check-sales-fixture-v1";
  j.test_type = type;
  j.cases = cases;
  j.strict = strict;
  return j;
}

bool seen_progress(const JobRun& run, int progress, const std::string& message) {
  for (const auto& [p, m] : run.progress)
    if (p == progress && m == message) return true;
  return false;
}

}  // namespace

TEST(HealthCheckRunner, ExpectedUnits) {
  struct Case {
    std::string type, cases;
    std::int64_t units;
  };
  // For full_ai the non-blank names are counted: "a, b,,c" gives 3, and a list of nothing but
  // blanks still gives 1, so the total is not zero. Without names it is 25. The other suites
  // ignore the names, and an unknown type counts as 25.
  const std::vector<Case> cases = {
      {"full_ai", "a, b,,c", 3}, {"full_ai", " , ,", 1}, {"full_ai", "", 25},        {"browser_smoke", "a,b", 15},
      {"resilience", "a", 6},    {"foo", "", 25},        {"", "", 25},
  };
  for (const auto& c : cases) EXPECT_EQ(_expected_units(c.type, c.cases), c.units) << c.type << " " << c.cases;
  // A registered count replaces the built-in 6. It is not taken back here, so tests that run later
  // in this process must not rely on 6 for this suite.
  vx::admin::register_suite_unit_count("resilience", [](const std::string&) { return 7; });
  EXPECT_EQ(_expected_units("resilience", ""), 7);
}

TEST(HealthCheckRunner, ProgressLinesDriveTheTaskToCompleted) {
  const std::string pre = "print:[2026-03-05 14:07:09] [INFO] ";
  // Mixes what a child may print: JSON behind a log prefix and without one, plain text, a blank
  // line, a line on stderr, and ids that are empty or null. The type is given untidily to show
  // that it is normalised before use.
  const JobRun run = run_job(pre + "{\"id\": \"a\"}\nsleep:150\n" + pre + "{\"id\": \"b\"}\nsleep:150\n" +
                              "print:plain output line\nprint:   \nerr:a warning\n" + pre + "{\"id\": \"c\"}\nsleep:150\n" +
                              "print:{\"id\": \"d\"}\nsleep:150\nprint:{\"id\": \"\"}\nprint:{\"id\": null}\n" +
                              "print:{\"summary\": {\"failed_checks\": 2, \"total_cases\": 4}}\n" +
                              "print:{\"report_path\": \"x\"}\nexit:0",
                          job(" Full_AI ", "a,b,c", true));
  const Json& t = run.task;
  EXPECT_EQ(t["status"], "completed");
  EXPECT_EQ(t["progress"], 100);
  EXPECT_EQ(t["message"], "Chart Wizard health check finished.");
  // Progress is 10 plus 80 times the completed share, cut to a whole number: 10 + 80 * 1/3 = 36.67
  // gives 36, and 2/3 gives 63.
  EXPECT_TRUE(seen_progress(run, 36, "Chart Wizard health check: 1/3 completed (a)"));
  EXPECT_TRUE(seen_progress(run, 63, "Chart Wizard health check: 2/3 completed (b)"));
  EXPECT_TRUE(seen_progress(run, 90, "Chart Wizard health check: 3/3 completed (c)"));
  // A fourth unit out of three would give 116; the value is held at 95, so that 100 is left for
  // the end of the run.
  EXPECT_TRUE(seen_progress(run, 95, "Chart Wizard health check: 4/3 completed (d)"));
  const Json& r = t["result"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"report_filename", "report_url", "return_code", "summary", "output_tail",
                                            "test_type", "completed_units", "expected_units", "failed_checks"}));
  EXPECT_EQ(r["return_code"], 0);
  EXPECT_EQ(r["test_type"], "full_ai");
  // a, b, c and d count, with or without the log prefix. The empty and the null id do not.
  EXPECT_EQ(r["completed_units"], 4);
  EXPECT_EQ(r["expected_units"], 3);
  EXPECT_EQ(r["failed_checks"], 2);
  EXPECT_EQ(r["summary"], (Json{{"failed_checks", 2}, {"total_cases", 4}}));
  const std::string filename = r["report_filename"];
  EXPECT_EQ(filename.rfind("chart_wizard_full_test_", 0), 0u);
  // The date in the sample name only supplies the length, since the real time stamp differs on
  // each run.
  EXPECT_EQ(filename.size(), std::string("chart_wizard_full_test_20250314_093015.md").size());
  EXPECT_EQ(r["report_url"], "/admin_health_checks/reports/" + filename);
  // Eleven lines were printed. The line from stderr sits in the same tail, at the place where it
  // was written.
  EXPECT_EQ(r["output_tail"].size(), 10u);  // the blank line is not kept
  EXPECT_EQ(r["output_tail"][2], "plain output line");
  EXPECT_EQ(r["output_tail"][3], "a warning");
  // Stops here if arguments are missing, since the comparison below reads argv[9], the report
  // path. The folder is taken from that argument itself, so only its file name is checked against
  // the result.
  ASSERT_GE(run.argv.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(run.argv.begin(), run.argv.begin() + 13),
            (std::vector<std::string>{"--health-check-runner", "full_ai", "--subject-id", "-99901", "--etl-id",
                                      "health-check-sales-fixture-v1", "--lang", "en", "--report-path",
                                      (std::filesystem::path(run.argv[9]).parent_path() / filename).string(), "--strict",
                                      "--cases", "a,b,c"}));
  // The expected path is canonical, so a symbolic link on the way to the base folder does not make
  // the comparison fail.
  EXPECT_EQ(run.argv.back(), "cwd=" + std::filesystem::canonical(kFoundation->base()).string());
  EXPECT_EQ(zombie_children(), 0);

  // Started from a Turkish page, the same run reads in Turkish.
  const JobRun turkish = run_job(pre + "{\"id\": \"a\"}\nsleep:150\nexit:0", job("full_ai", "a", false, "tr"));
  EXPECT_EQ(turkish.task["message"], "Grafik sihirbazı sağlık kontrolü tamamlandı.");
  EXPECT_TRUE(seen_progress(turkish, 90, "Grafik sihirbazı sağlık kontrolü: 1/1 tamamlandı (a)"));
}

TEST(HealthCheckRunner, UnitsOfEachSuite) {
  struct Case {
    std::string type, script;
    int units;
  };
  // Each suite counts its own kind of line. browser_smoke needs a step object with a non-empty id,
  // so a bare id and the closing steps list add nothing. Resilience counts bare ids and ignores
  // steps. An unknown type counts nothing.
  const std::vector<Case> cases = {
      {"browser_smoke", "print:{\"step\": {\"id\": \"s1\"}}\nprint:{\"step\": null}\nprint:{\"step\": {\"id\": \"\"}}\n"
                        "print:{\"id\": \"x\"}\nprint:{\"steps\": [{\"id\": \"s1\"}], \"summary\": {}}", 1},
      {"Resilience ", "print:{\"id\": \"t1\"}\nprint:{\"step\": {\"id\": \"s\"}}\nprint:{\"id\": \"t2\"}", 2},
      {"foo", "print:{\"id\": \"x\"}", 0},
  };
  for (const auto& c : cases) {
    const JobRun run = run_job(c.script, job(c.type, "a,b"));
    EXPECT_EQ(run.task["status"], "completed") << c.type;
    EXPECT_EQ(run.task["result"]["completed_units"], c.units) << c.type;
    // The job was given cases, but they are passed on for full_ai only.
    EXPECT_EQ(std::count(run.argv.begin(), run.argv.end(), "--cases"), 0) << c.type;
  }
}

TEST(HealthCheckRunner, FailedRuns) {
  struct Case {
    std::string script, error;
    Json failed_checks;
  };
  // The error names the number of failed checks only when the summary has one above zero. Without
  // a summary, or with one that is not an object, failed_checks is null rather than 0.
  const std::vector<Case> cases = {
      {"print:{\"summary\": {\"failed_checks\": 2}}\nexit:1", "Health check finished with 2 failed checks.", 2},
      {"print:{\"summary\": {\"failed_checks\": 0}}\nexit:1", "Health check script failed.", 0},
      {"print:Traceback\nexit:1", "Health check script failed.", nullptr},
      {"print:{\"summary\": [1]}\nexit:3", "Health check script failed.", nullptr},
  };
  for (const auto& c : cases) {
    const JobRun run = run_job(c.script, job("full_ai"));
    EXPECT_EQ(run.task["status"], "failed") << c.script;
    EXPECT_EQ(run.task["error"], c.error) << c.script;
    EXPECT_EQ(run.task["progress"], 100);
    EXPECT_EQ(run.task["result"]["failed_checks"], c.failed_checks) << c.script;
    EXPECT_NE(run.task["result"]["return_code"], 0);
  }
  // The child's return code decides the status, not the summary: the same two failed checks with a
  // zero exit leave the task completed.
  const Json completed_with_failures = run_job("print:{\"summary\": {\"failed_checks\": 2}}", job("full_ai")).task;
  EXPECT_EQ(completed_with_failures["status"], "completed");
  EXPECT_EQ(completed_with_failures["result"]["failed_checks"], 2);
}

TEST(HealthCheckRunner, TimeOutKillsTheChildThatClosedItsOutput) {
  HealthCheckRunnerSettings settings;
  settings.exit_limit = std::chrono::milliseconds(300);
  // Closing the output ends the reading while the process lives on, so the runner gets to its wait
  // for the exit, where the limit applies.
  const JobRun run = run_job("print:{\"id\": \"a\"}\nclose\nhang", job("full_ai"), settings);
  EXPECT_EQ(run.task["status"], "failed");
  EXPECT_EQ(run.task["error"], "Health check timed out after 30 minutes.");
  // 13 comes from the one counted line: 10 + 80 * 1/25 = 13.2, cut to 13.
  EXPECT_EQ(run.task["progress"], 13);  // no update on the time-out path
  std::vector<std::string> keys;
  for (const auto& [k, v] : run.task["result"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"report_filename", "report_url", "test_type", "completed_units", "expected_units"}));
  // One unit was seen, yet this is 0: the result is still the one stored when the run began, which
  // also explains why it has no return code or summary.
  EXPECT_EQ(run.task["result"]["completed_units"], 0);
  EXPECT_EQ(zombie_children(), 0);
}

TEST(HealthCheckRunner, TheLimitCountsFromTheEndOfOutput) {
  HealthCheckRunnerSettings settings;
  settings.exit_limit = std::chrono::milliseconds(300);
  // Silent for longer than the limit while the output is open: not a time-out.
  const JobRun run = run_job("print:{\"id\": \"a\"}\nsleep:800\nprint:{\"id\": \"b\"}\nexit:0", job("full_ai"), settings);
  EXPECT_EQ(run.task["status"], "completed");
  EXPECT_EQ(run.task["result"]["completed_units"], 2);
}

TEST(HealthCheckRunner, AKilledChildFailsAndAMissingProgramIsAnError) {
  // A child that is killed: the run fails with the signal's status.
  vx::test_support::TempDir dir;
  const auto script = dir.path / "self_kill.sh";
  // The script ignores its arguments and kills its own shell after one valid line. The temporary
  // stream closes the file before the runner executes it.
  std::ofstream(script) << "#!/bin/sh\necho '{\"id\": \"a\"}'\nkill -9 $$\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ::setenv("VEXORANT_PYTHON", script.c_str(), 1);
  // Builds the job by hand, because run_job would point VEXORANT_PYTHON back at the fake child.
  HealthCheckJob j = job("full_ai");
  j.task_id = vx::tasks::create_task("health_check", "test");
  HealthCheckRunnerSettings settings;
  settings.reports_dir = dir.path;
  run_health_check_job(j, settings);
  Json t = *vx::tasks::get_task_status(j.task_id);
  EXPECT_EQ(t["status"], "failed");
  EXPECT_EQ(t["error"], "Health check script failed.");
  // Death by a signal is reported as the negative signal number, so SIGKILL gives -9.
  EXPECT_EQ(t["result"]["return_code"], -9);

  ::setenv("VEXORANT_PYTHON", "", 1);
  j.task_id = vx::tasks::create_task("health_check", "test");
  run_health_check_job(j, settings);
  t = *vx::tasks::get_task_status(j.task_id);
  EXPECT_EQ(t["status"], "failed");
  // Only the start is compared, as the rest of the message is not fixed here.
  EXPECT_EQ(t["error"].get<std::string>().rfind("Health check error: Cannot start", 0), 0u) << t["error"];
  // 10 is the value before any unit is counted; a failed start leaves it there instead of moving
  // it to 100.
  EXPECT_EQ(t["progress"], 10);
  EXPECT_EQ(t["result"]["completed_units"], 0);  // the running result stays
  EXPECT_EQ(zombie_children(), 0);
}

TEST(HealthCheckRunner, AFloodOfOutputKeepsTheTailOnly) {
  const JobRun run = run_job("flood:20000\nprint:{\"summary\": {\"failed_checks\": 0}}", job("resilience"));
  EXPECT_EQ(run.task["status"], "completed");
  const Json& tail = run.task["result"]["output_tail"];
  ASSERT_EQ(tail.size(), 20u);
  EXPECT_EQ(tail[0], "line 19982");
  EXPECT_EQ(tail[19], "{\"summary\": {\"failed_checks\": 0}}");
}
