// The python3 child through the real interpreter: the frame exchange keeps types and missing
// values, the program's failures and exits, the limits and a missing interpreter.
#include "platform/pybridge/bridge.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <future>

namespace vx::pybridge {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds the quotes and escapes nothing, so `s` must not contain a quote, a backslash or a newline.
std::string py_quote(const std::string& s) { return "'" + s + "'"; }

// Three rows with a column for each type used in these tests. Missing values take the form of
// their type: NaN, kNaT, NullKind::none or a JSON null.
Frame sample() {
  frame::StringArena text;
  text.push_back("Ankara");
  // A placeholder for the missing text in row 1. The arena needs an entry per row so that the
  // texts line up with the null kinds given below.
  text.push_back("");
  text.push_back("İzmir \"q\"\n\x01😀\\");
  return Frame::from_columns({
      {"n", Column::int64({1, 2, 3})},
      {"x", Column::float64({1.5, std::nan(""), -2.0})},
      {"ok", Column::boolean({1, 0, 1})},
      {"at", Column::datetime({0, frame::kNaT, 86'400'000'000'000})},
      {"city", Column::string(text, {frame::NullKind::present, frame::NullKind::none, frame::NullKind::present})},
      {"mixed", Column::object({Json(1), Json("a"), Json(nullptr)})},
  });
}

TEST(PyBridge, FrameRoundTripKeepsTypesAndMissingValues) {
  const Frame df = sample();
  // The step does nothing, so any difference between the two frames comes from the exchange
  // itself.
  const std::optional<Frame> back = run_python_step(df, "pass");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->columns(), df.columns());
  EXPECT_EQ(back->column("n").type(), Type::int64);
  EXPECT_EQ(back->column("x").type(), Type::float64);
  // NaN is not equal to itself, so EXPECT_EQ could not check this cell.
  EXPECT_TRUE(std::isnan(back->column("x").floats()[1]));
  EXPECT_EQ(back->column("ok").type(), Type::boolean);
  EXPECT_EQ(back->column("at").type(), Type::datetime);
  EXPECT_EQ(back->column("at").ints()[1], frame::kNaT);
  EXPECT_EQ(back->column("at").ints()[2], 86'400'000'000'000);
  EXPECT_EQ(back->column("city").type(), Type::string);
  EXPECT_TRUE(back->column("city").is_null(1));
  EXPECT_EQ(back->column("city").str(2), "İzmir \"q\"\n\x01😀\\");
  EXPECT_EQ(back->column("mixed").type(), Type::object);
  EXPECT_TRUE(back->column("mixed").is_null(2));
}

TEST(PyBridge, TextsCrossWithEmptyTextsNulBytesAndNoRows) {
  frame::StringArena text;
  // Rows 0 and 1 hold the same empty text, and only their null kinds tell the present one from the
  // missing one.
  for (const char* t : {"", "", "a"}) text.push_back(t);
  const Frame df = Frame::from_columns(
      {{"t", Column::string(text, {frame::NullKind::present, frame::NullKind::none, frame::NullKind::present})},
       {"nul", Column::strings({std::string("a\0b", 3), "", "c"})}});
  const std::optional<Frame> back = run_python_step(df, "df['n'] = df['t'].isna()");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->column("t").str(0), "");
  EXPECT_FALSE(back->column("t").is_null(0));
  EXPECT_TRUE(back->column("t").is_null(1));
  // Computed by pandas inside the child, so this shows that the missing value had already arrived
  // as missing there and was not merely restored on the way back.
  EXPECT_EQ(back->column("n").bools(), (std::vector<std::uint8_t>{0, 1, 0}));
  // The explicit length is needed, as a plain literal would end at the NUL byte and give just "a".
  EXPECT_EQ(back->column("nul").str(0), std::string("a\0b", 3));
  // head(0) keeps the columns but no rows. Names and types still have to cross, or the step could
  // not build x from t.
  const std::optional<Frame> none = run_python_step(df.head(0), "df['x'] = df['t'] + 'y'");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->num_rows(), 0u);
  EXPECT_EQ(none->columns(), (std::vector<std::string>{"t", "nul", "x"}));
}

TEST(PyBridge, ProgramsSeeTheFrameAndPandas) {
  const Frame df = sample();
  struct Case {
    const char* code;
    std::vector<std::string> columns;  // empty: the step gives no frame
  };
  // The result is whatever `df` names when the program ends. A Series or a deleted name gives no
  // frame, and the integer label 2023 comes back as the text "2023". np and pd are used without
  // being imported by the step.
  const Case cases[] = {
      {"df['twice'] = df['n'] * 2", {"n", "x", "ok", "at", "city", "mixed", "twice"}},
      {"df = df[['n']].assign(m=np.arange(len(df)))", {"n", "m"}},
      {"df = df['n']", {}},
      {"del df", {}},
      {"df = pd.DataFrame({2023: [1, 2]})", {"2023"}},
  };
  for (const Case& c : cases) {
    const std::optional<Frame> out = run_python_step(df, c.code);
    if (c.columns.empty()) {
      EXPECT_FALSE(out) << c.code;
    } else {
      ASSERT_TRUE(out) << c.code;
      EXPECT_EQ(out->columns(), c.columns) << c.code;
    }
  }
  // The loop compares only column names; this run checks the values, 1, 2, 3 doubled to 2, 4, 6.
  const std::optional<Frame> twice = run_python_step(df, "df['twice'] = df['n'] * 2");
  EXPECT_EQ(twice->column("twice").ints(), (std::vector<std::int64_t>{2, 4, 6}));
}

TEST(PyBridge, FailuresCarryTheInterpretersMessage) {
  const Frame df = sample();
  try {
    run_python_step(df, "df['a'] = (");
    FAIL();
  } catch (const PythonError& e) {
    // Only fragments are matched, since the wording of syntax errors differs between Python
    // versions.
    EXPECT_THAT(e.what(), HasSubstr("<string>"));
    EXPECT_THAT(e.what(), HasSubstr("line 1"));
  }
  // The inner catch checks the text and rethrows, and the outer macro checks that something was
  // thrown at all. The inner check alone would pass if the step raised nothing.
  EXPECT_THROW(
      {
        try {
          run_python_step(df, "raise ValueError('kötü değer')");
        } catch (const PythonError& e) {
          // The message is the exception's own text, without "ValueError" in front and with its
          // non-ASCII letters intact.
          EXPECT_STREQ(e.what(), "kötü değer");
          throw;
        }
      },
      PythonError);
}

TEST(PyBridge, SystemExitIsNoOrdinaryError) {
  const Frame df = sample();
  // In Python these derive from BaseException and not from Exception, so an "except Exception"
  // does not catch them. Here they surface as InterpreterExit.
  for (const char* code : {"raise SystemExit(3)", "import sys; sys.exit('bye')", "raise KeyboardInterrupt"}) {
    EXPECT_THROW(run_python_step(df, code), InterpreterExit) << code;
  }
  // The next call runs as usual.
  EXPECT_TRUE(run_python_step(df, "pass"));
}

TEST(PyBridge, LimitsStopTheChild) {
  const Frame df = sample();
  Limits slow = default_limits();
  // The loop below does not end on its own, so only this limit can stop it. The value also appears
  // in the expected message.
  slow.wall_clock = std::chrono::seconds(2);
  try {
    run_python_step(df, "while True: pass", slow);
    FAIL();
  } catch (const PythonError& e) {
    EXPECT_THAT(e.what(), HasSubstr("time limit of 2 s"));
  }
  Limits small = default_limits();
  small.memory_mb = 600;
  try {
    // Asks for 2 GiB in one piece, far above the 600 MB allowed, so the allocation fails at once.
    run_python_step(df, "big = bytearray(2 * 1024 * 1024 * 1024)", small);
    FAIL();
  } catch (const PythonError& e) {
    EXPECT_THAT(e.what(), HasSubstr("memory"));
  }
}

TEST(PyBridge, ChildrenBeyondTheLimitWaitForTheirTurn) {
  // Each child holds a file that only one may hold at a time; with one child at once no run fails.
  test_support::TempDir dir;
  Limits one = default_limits();
  one.max_children = 1;
  // O_CREAT with O_EXCL fails if the file exists, so two overlapping children would make one of
  // them raise. The sleep holds the file long enough for such an overlap to happen.
  const std::string code = "import os, time\n"
                           "fd = os.open(" + py_quote(dir / "held") + ", os.O_CREAT | os.O_EXCL)\n"
                           "time.sleep(0.3)\n"
                           "os.close(fd)\n"
                           "os.remove(" + py_quote(dir / "held") + ")\n";
  // Declared after `code`, `one` and `dir`, which the tasks use by reference or path. Futures from
  // std::async wait in their destructors, so the tasks end before those objects go away.
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 3; ++i)
    runs.push_back(std::async(std::launch::async, [&] { return run_python_step(sample(), code, one).has_value(); }));
  // get() rethrows what the task threw, so a child that found the file taken fails the test here.
  for (auto& r : runs) EXPECT_TRUE(r.get());
}

TEST(PyBridge, TheChildSeesNoDescriptorOfTheServer) {
  const int null_fd = ::open("/dev/null", O_RDONLY);
  // F_DUPFD returns the lowest free descriptor from 100 up and clears close-on-exec on the copy.
  // Without further steps it would therefore stay open across exec in the child.
  const int fd = ::fcntl(null_fd, F_DUPFD, 100);  // inheritable, above the child's channels
  ::close(null_fd);
  ASSERT_GE(fd, 100);
  // os.fstat() raises OSError for a descriptor that is not open, so the step writes 0 when the
  // child did not get it and 1 when it did.
  const std::string code = "import os\ntry:\n    os.fstat(" + std::to_string(fd) +
                           ")\n    df['leak'] = 1\nexcept OSError:\n    df['leak'] = 0\n";
  const std::optional<Frame> out = run_python_step(sample(), code);
  ::close(fd);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->column("leak").ints()[0], 0);
}

TEST(PyBridge, MissingInterpreterFails) {
  Limits none = default_limits();
  // The path must not exist, and it must appear in the message so that the reader sees which
  // interpreter was tried.
  none.interpreter = "/nonexistent/python3";
  try {
    run_python_step(sample(), "pass", none);
    FAIL();
  } catch (const PythonError& e) {
    EXPECT_THAT(e.what(), StartsWith("python3 could not be started (/nonexistent/python3)"));
  }
}

TEST(PyBridge, AnInterpreterWithoutPandasFails) {
  // An interpreter whose pandas cannot be imported: Debian's, with the module blocked.
  test_support::TempDir dir;
  const std::string wrapper = dir / "python3";
  // The wrapper takes its third argument as the driver's source and runs that under the real
  // python3, so it depends on the order of the bridge's command line. A None entry in sys.modules
  // makes "import pandas" raise ImportError. The temporary stream closes at the end of the
  // statement, before the script is run.
  std::ofstream(wrapper) << "#!/bin/sh\n"
                            "exec /usr/bin/python3 -I -c 'import sys; sys.modules[\"pandas\"] = None; "
                            "exec(compile(sys.argv[1], \"<driver>\", \"exec\"))' \"$3\"\n";
  // A file created through ofstream has no execute permission, and without it the wrapper could
  // not be started.
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  Limits limits = default_limits();
  limits.interpreter = wrapper;
  try {
    run_python_step(sample(), "pass", limits);
    FAIL();
  } catch (const PythonError& e) {
    EXPECT_THAT(e.what(), StartsWith("pandas or numpy is not available: "));
  }
}

TEST(PyBridge, PluginsLoadAndRun) {
  test_support::TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.path / name) << text;
    // The plugin's id is its file name without the last three characters, so "upper.py" becomes
    // "upper", the id given to run_plugin() below. Names passed here must end in ".py".
    return PluginFile{name.substr(0, name.size() - 3), (dir.path / name).string()};
  };
  const PluginFile upper = write("upper.py",
                                 "from app.utils.plugin_manager import BasePlugin\n"
                                 "class Upper(BasePlugin):\n"
                                 "    name = 'Büyük'\n"
                                 "    params = [{'id': 'column', 'type': 'column_select'}]\n"
                                 "    def run(self, df, params=None):\n"
                                 "        df[params['column']] = df[params['column']].str.upper()\n"
                                 "        df['lang'] = params['lang']\n"
                                 "        return df\n");
  // Three ways to be no usual plugin: this one raises while loading, the next defines no class of
  // its own, and the last has a run() but no BasePlugin and returns a number.
  const PluginFile broken = write("broken.py", "raise RuntimeError('no luck')\n");
  const PluginFile none = write("none.py", "from app.utils.plugin_manager import BasePlugin\n");
  const PluginFile scalar = write("scalar.py", "class S:\n    def run(self, df, params=None):\n        return 5\n");

  const std::vector<PluginFile> files{upper, broken, none, scalar};
  const std::vector<LoadedPlugin> loaded = load_plugins(files, dir.str());
  // One entry per file, in the order of `files`; the file that raises does not keep the later ones
  // from loading.
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_TRUE(loaded[0].loaded);
  EXPECT_EQ(loaded[0].class_attrs["class_name"], "Upper");
  EXPECT_EQ(loaded[0].class_attrs["name"], "Büyük");
  // Upper does not set an author, so this value is inherited from BasePlugin. The class in
  // scalar.py has no such base and therefore no author, as checked below.
  EXPECT_EQ(loaded[0].class_attrs["author"], "Vexorant");
  EXPECT_FALSE(loaded[1].loaded);
  EXPECT_EQ(loaded[1].error, "no luck");
  // A file without a plugin class is not a load error: it counts as loaded and has null
  // attributes.
  EXPECT_TRUE(loaded[2].loaded);
  EXPECT_TRUE(loaded[2].class_attrs.is_null());
  EXPECT_FALSE(loaded[3].class_attrs.contains("author"));

  const Frame df = sample();
  // The JSON object arrives as `params` in run(): "column" picks the text column to change and
  // "lang" fills a new one. The whole list is passed, including the file that raises, and the id
  // selects the plugin.
  const Frame out = run_plugin(files, dir.str(), "upper", df, Json{{"column", "city"}, {"lang", "en"}});
  EXPECT_EQ(out.column("city").str(0), "ANKARA");
  EXPECT_EQ(out.column("lang").str(0), "en");
  EXPECT_THAT([&] { run_plugin(files, dir.str(), "nope", df, Json::object()); },
              ::testing::ThrowsMessage<PythonError>("Plugin nope not found"));
  // The plugin loads and runs, but returns 5, so the error concerns its result.
  EXPECT_THAT([&] { run_plugin(files, dir.str(), "scalar", df, Json::object()); },
              ::testing::ThrowsMessage<PythonError>(HasSubstr("not a data frame")));
}

}  // namespace
}  // namespace vx::pybridge
