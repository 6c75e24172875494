// Model-written chart code: the text-rule cleaner over the snippets models write, and Python's
// own grammar check with its bounded repairs (python3 only parses; nothing is run).
#include "charts/code/code_hygiene.h"

#include "platform/pybridge/bridge.h"
#include "platform/pybridge/syntax_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vx::charts::code {
namespace {

// Checks the two stages that make model-written chart code usable: text rules that rewrite known
// bad habits, then a parse by python3 with repairs driven by the parser's messages. The cleaner's
// tests compare whole output texts, so a change to one rule can show up in rows meant for another.
// The syntax tests first pin the parser's messages, because the repairs depend on their wording,
// and then the repaired results. Tests that need the interpreter skip themselves when it is
// absent, and one test points VEXORANT_PYTHON elsewhere and must restore it for those that follow.
struct CleanCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(CleanPlotlyCode, Rules) {
  // Several rows fix limits as well as repairs. Blank-only lines do not count towards the common
  // indentation and come out empty. A comparison with no number before else gets 20, so v >else
  // becomes float(v) > 20. Missing closers are added innermost first: (, (, [ gives ])). Brackets
  // are counted without regard to strings, which is why 't = 'a ('' gains a closing parenthesis.
  const CleanCase cases[] = {
      {"empty", "", ""},
      {"line feeds only", "\n\n\n", ""},
      {"leading line feeds and common indentation", "\n\n    a = 1\n      b = 2\n  \n    c = 3",
       "a = 1\n  b = 2\n\nc = 3"},
      {"fig.show and figure creation and imports",
       "import pandas as pd\nfrom plotly import graph_objects as go\nfig = go.Figure()\nfig.add_trace(go.Bar(x=data['a']))\n"
       "fig.show()\nfig.show(renderer='png')",
       "fig.add_trace(go.Bar(x=data['a']))"},
      {"literal frame over several lines, blank lines inside",
       "data = pd.DataFrame({\n    'a': [1, 2],\n\n    'b': [3, 4]\n})\nfig.add_trace(go.Bar(x=data['a']))",
       "fig.add_trace(go.Bar(x=data['a']))"},
      {"read rows and a dict literal", "data = pd.read_csv('x.csv')\ndata = {\n 'a': 1\n}\nx = 1", "x = 1"},
      {"frame with a transformation marker stays", "data = pd.DataFrame(rows).groupby('a').sum()",
       "data = pd.DataFrame(rows).groupby('a').sum()"},
      {"no blank before the equals sign stays", "data= pd.DataFrame(rows)", "data= pd.DataFrame(rows)"},
      {"concat of frames with a marker, over two lines",
       "data = pd.concat([data, pd.DataFrame(x)]).groupby('a').sum(\n)\nok = 1", "ok = 1"},
      {"one-line figure creation goes with its traces", "fig = go.Figure(go.Bar(x=[1]))\nfig.update_layout(title='t')",
       "fig.update_layout(title='t')"},
      {"multi-line figure creation loses only its first line; closers are never removed",
       "fig = go.Figure(\n    go.Bar(x=[1])\n)", "    go.Bar(x=[1])\n)"},
      {"multi-line import loses only its first line", "from x import (\n    a,\n)\ny = 1", "    a,\n)\ny = 1"},
      {"rgb(( and )) on a line", "fig.update_traces(marker=dict(color='rgb((1,2,3))'))",
       "fig.update_traces(marker=dict(color='rgb(1,2,3)'))"},
      {"comparisons", "c = 'a' if v >else 'b'\nd = v <10\ne = v<  20\nf = v>10",
       "c = 'a' if float(v) > 20 else 'b'\nd = v < 10\ne = v< 20\nf = v> 10"},
      {"bare name compared after if", "t = 'x' if value>=5 else 'y'", "t = 'x' if float(value) >= 5 else 'y'"},
      {"invented frame used, never assigned", "fig.add_trace(go.Bar(x=df_agg['a'], y=df_agg['b']))",
       "fig.add_trace(go.Bar(x=data['a'], y=data['b']))"},
      {"invented frame assigned stays", "df_agg = data.groupby('a').sum()\nfig.add_trace(go.Bar(x=df_agg['a']))",
       "df_agg = data.groupby('a').sum()\nfig.add_trace(go.Bar(x=df_agg['a']))"},
      {"Turkish invented name", "x = günlük_toplam['a']", "x = data['a']"},
      {"doubled closing quote", "fig.update_layout(title= 'Satış'' , x=1)", "fig.update_layout(title='Satış', x=1)"},
      {"doubled closing double quote", "f(title=\"a\"\")", "f(title=\"a\")"},
      {"empty colours", "a = 'rgb(, ,)'\nb = \"rgba(,,,)\"", "a = 'rgb(255, 0, 0)'\nb = \"rgba(255,255,255,0.9)\""},
      {"astype through apply", "s = data['a'].apply(lambda v: v.astype(str))\nt = map(lambda w: w.astype(str), z)",
       "s = data['a'].astype(str)\nt = map(lambda w: str(w), z)"},
      {"days added to now", "a = pd.Timestamp.now() - 7\nb = pd.to_datetime(\"today\").normalize()+30",
       "a = pd.Timestamp.now() - pd.Timedelta(days=7)\nb = pd.to_datetime(\"today\").normalize() + pd.Timedelta(days=30)"},
      {"styling keywords", "go.Bar(marker_color='red', marker_size=\"8\", line_color=\"blue\", fill_color='x')",
       "go.Bar(marker=dict(color='red'), marker=dict(size=8), line=dict(color=\"blue\"), fill=dict(color='x'))"},
      {"marker colour by a variable stays", "go.Bar(marker_color=colors)", "go.Bar(marker_color=colors)"},
      {"colour text with a doubled closer", "c = \"rgba(1,2,3,0.5))\"", "c = \"rgba(1,2,3,0.5)\""},
      {"colour scale of a bar line goes", "go.Bar(x=a, colorscale='Viridis', y=b)", "go.Bar(x=a, y=b)"},
      {"colour scale with blanks or beside marker stays",
       "go.Bar(x=a, colorscale = 'Viridis')\ngo.Bar(marker=m, colorscale='Viridis')",
       "go.Bar(x=a, colorscale = 'Viridis')\ngo.Bar(marker=m, colorscale='Viridis')"},
      {"font weights", "fig.update_layout(title_font=dict(size=3, weight='bold', family=\"x\"))",
       "fig.update_layout(title_font=dict(size=3,  family=\"x\"))"},
      {"misspelt traces", "go.Scater(x=1)\ngo.Slop(y=2)", "go.Scatter(x=1)\ngo.Slope(y=2)"},
      {"open brackets closed at the very end", "fig.add_trace(go.Bar(x=[1, 2", "fig.add_trace(go.Bar(x=[1, 2]))"},
      {"opener inside a string counts too", "t = 'a ('", "t = 'a ('"
                                                             ")"},
  };
  for (const CleanCase& c : cases) EXPECT_EQ(clean_plotly_code(c.in), c.out) << c.name;
  // The caller's string has to stay as it was, although the cleaned result no longer contains this
  // call.
  const std::string code = "fig.show()";
  (void)clean_plotly_code(code);
  EXPECT_EQ(code, "fig.show()");
}

// Texts built to make pattern matching run away: each returns (one that runs away ends the test
// at its time limit; the throughput is measured in bench/).
TEST(CleanPlotlyCode, PathologicalTextsReturnPromptly) {
  // 204800 bytes, so that a pattern with quadratic cost would stall visibly.
  const std::size_t n = 200 * 1024;
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"open parentheses", std::string(n, '(')},
      {"quotes after equals", [&] {
         std::string s;
         while (s.size() < n) s += "='";
         return s;
       }()},
      {"if and name comparisons without digits", [&] {
         // Repeats the start of a comparison that never reaches its number, so each attempt to
         // match fails late.
         std::string s;
         while (s.size() < n) s += "if a < ";
         return s;
       }()},
      {"lambdas without the tail", [&] {
         // The text stops one letter short of astype, so each lambda nearly matches and then
         // fails.
         std::string s;
         while (s.size() < n) s += "lambda xx: xx.astyp";
         return s;
       }()},
      {"one data literal never closed", "data = pd.DataFrame(" + std::string(n, '[')},
      {"blank lines", std::string(n, '\n') + "x = 1"},
      {"invalid UTF-8", std::string(n, '\xff')},
  };
  // No output is compared; a row passes by returning.
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    (void)clean_plotly_code(text);
  }
}

// The shell's test command exits with 0 when the file is executable, and system() then returns 0.
// Only this fixed path is examined, whatever VEXORANT_PYTHON says.
bool have_python() { return std::system("test -x /usr/bin/python3") == 0; }

// The parser messages the repairs key on, pinned against the installed interpreter (Debian's
// 3.11 gives the same texts as 3.12 for every one of them).
TEST(PythonSyntax, MessagesTheRepairsKeyOn) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  struct M {
    const char* code;
    const char* message;
    std::int64_t line;
  };
  // The line is where the parser places the error: for a bracket that was never closed it is the
  // line of the opening bracket, not the end of the text.
  const M cases[] = {
      {"x = 1\n    y = 2\n", "unexpected indent", 2},
      {"f(1,\n", "'(' was never closed", 1},
      {"a = [1, 2\n", "'[' was never closed", 1},
      {"a = {1: 2\n", "'{' was never closed", 1},
      {"f(1))\n", "unmatched ')'", 1},
      {"a = {1: 2}}\n", "unmatched '}'", 1},
      {"x = 1 \\", "unexpected EOF while parsing", 1},
      {"x = = 1\n", "invalid syntax", 1},
  };
  for (const M& c : cases) {
    const pybridge::SyntaxCheck r = pybridge::check_python_syntax(c.code);
    EXPECT_FALSE(r.ok) << c.code;
    EXPECT_EQ(r.message, c.message) << c.code;
    EXPECT_EQ(r.full_text, std::string(c.message) + " (<unknown>, line " + std::to_string(c.line) + ")") << c.code;
    EXPECT_EQ(r.lineno, c.line) << c.code;
    // The fresh variant has to word its errors exactly as the ordinary check does, or the repairs
    // would depend on which one was used.
    const pybridge::SyntaxCheck fresh = pybridge::check_python_syntax_fresh(c.code);
    EXPECT_EQ(fresh.full_text, r.full_text) << c.code;
  }
  // The explicit length of 6 keeps the null byte in the string; building it from the literal alone
  // would stop after "x = 1".
  const pybridge::SyntaxCheck nul = pybridge::check_python_syntax(std::string("x = 1\0", 6));
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.message, "source code string cannot contain null bytes");
  // This error concerns the text as a whole, so callers must be ready for a result that is not ok
  // and has no line number.
  EXPECT_FALSE(nul.lineno.has_value());
  EXPECT_TRUE(pybridge::check_python_syntax("x = 'ç'\n").ok);
  // Too deep for the parser is not a syntax error: it is reported as a failed check.
  std::string deep = "x = ";
  // 100000 nested not operators make a valid expression of about 400 KB that exceeds the parser's
  // depth.
  for (int i = 0; i < 100000; ++i) deep += "not ";
  // An exception means that no verdict was reached, which callers must keep apart from a result
  // whose ok is false.
  EXPECT_THROW(pybridge::check_python_syntax(deep + "y"), pybridge::PythonError);
  EXPECT_TRUE(pybridge::check_python_syntax("a = 1").ok);  // the pool recovers
}

// The expected value is compared as a whole: the verdict, the error text if there is one, and the
// code after repair. The code is filled in for failures too.
struct ValidateCase {
  const char* name;
  std::string in;
  SyntaxValidation out;
};

TEST(ValidatePythonSyntax, EdgeList) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  // Five brackets are left open here: add_trace, Bar, dict, list and str.
  const std::string five = "fig.add_trace(go.Bar(dict(list(str(1";
  // Closers are appended one per line, up to five. With "f(" in front six are needed, so the
  // result is invalid but still carries the five already added. Where no repair applies, the text
  // comes back unchanged and the error names the line. The }} row works by replacement: in }}} the
  // first pair becomes } and the third stays, leaving the two that are needed.
  const ValidateCase cases[] = {
      {"valid text unchanged", "x = 1\nfig.update_layout(title='a')", {true, std::nullopt, "x = 1\nfig.update_layout(title='a')"}},
      {"two parentheses short", "f(g(1", {true, std::nullopt, "f(g(1\n)\n)"}},
      // Five repairs and the text then parses: judged once more, and valid.
      {"five closers", five, {true, std::nullopt, five + "\n)\n)\n)\n)\n)"}},
      {"six closers are too many", "f(" + five, {false, "Otomatik düzeltme başarısız oldu.", "f(" + five + "\n)\n)\n)\n)\n)"}},
      {"unexpected indent on line 3", "a = 1\nb = 2\n    c = 3\nd = 4", {true, std::nullopt, "a = 1\nb = 2\nc = 3\nd = 4"}},
      {"plain invalid syntax", "x = = 1", {false, "Python sözdizimi hatası (Satır 1): invalid syntax (<unknown>, line 1)", "x = = 1"}},
      {"unmatched ) with nothing to mend", "a = 1\nf(1))",
       {false, "Python sözdizimi hatası (Satır 2): unmatched ')' (<unknown>, line 2)", "a = 1\nf(1))"}},
      {"colour closers mended", "a = 1\nx = f('rgb(1,2,3)'))", {true, std::nullopt, "a = 1\nx = f('rgb(1,2,3)')"}},
      {"unmatched } collapses every }}", "d = {'a': {'b': 1}}}\n", {true, std::nullopt, "d = {'a': {'b': 1}}\n"}},
      {"bracket, then indent", "a = 1\n  b = (1", {true, std::nullopt, "a = 1\nb = (1\n)"}},
  };
  for (const ValidateCase& c : cases) EXPECT_EQ(validate_python_syntax(c.in), c.out) << c.name;
}

TEST(AutoFixUnclosedParen, Repairs) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  // The repair returns only text and no verdict. Input it cannot mend comes back as it was, as
  // with "a = 1}", so a caller has to parse the result to know whether it worked.
  const std::pair<std::string, std::string> cases[] = {
      {"x = 1", "x = 1"},
      {"f(1", "f(1\n)"},
      {"a = [1", "a = [1\n]"},
      {"a = {1: 2", "a = {1: 2\n}"},
      {"a = {'x': {'y': 1}}}", "a = {'x': {'y': 1}}"},
      {"a = 1}", "a = 1}"},  // unmatched } without }}: the colour pass has nothing to do
      // The colour pass leaves the text as it came when its result still does not parse.
      {"c = 'rgb(1,2,3)'))\n= 1", "c = 'rgb(1,2,3)'))\n= 1"},
      {"c = f(\"rgba(1,2,3,4)\"))", "c = f(\"rgba(1,2,3,4)\")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(auto_fix_unclosed_paren(in), out) << in;
}

// Without python3 the check fails with a clear reason; it never answers "valid".
TEST(ValidatePythonSyntax, WithoutPython) {
  const char* saved = std::getenv("VEXORANT_PYTHON");
  // The value is copied because the setenv call below may invalidate the pointer from getenv.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::setenv("VEXORANT_PYTHON", "/nonexistent/python3", 1);
  // A try block instead of EXPECT_THROW, because the wording of the error is checked as well.
  try {
    (void)validate_python_syntax("x = 1");
    // Reached only if nothing was thrown. It records the failure without leaving the test, so the
    // variable is still restored below.
    ADD_FAILURE() << "no error without python3";
  } catch (const pybridge::PythonError& e) {
    EXPECT_NE(std::string(e.what()).find("python3 could not be started"), std::string::npos) << e.what();
  }
  EXPECT_THROW((void)auto_fix_unclosed_paren("f("), pybridge::PythonError);
  // A variable that was unset is removed again rather than left empty, so later tests see the
  // environment they started with.
  if (saved) ::setenv("VEXORANT_PYTHON", keep.c_str(), 1);
  else ::unsetenv("VEXORANT_PYTHON");
  // With the setting restored the check must work again: a failed start may not leave a lasting
  // error behind.
  if (have_python()) {
    EXPECT_TRUE(validate_python_syntax("x = 1").is_valid);
  }
}

// Runs 160 repairs from eight threads, which share whatever state the syntax check keeps between
// calls.
TEST(ValidatePythonSyntax, ManyThreadsAtOnce) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is never resized, so no lock is needed.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the other
    // captures outlive the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Thread and round number make each text unique, for example "x3 = f(7", which must come
        // back as "x3 = f(7\n)". An answer delivered to the wrong thread would therefore not be
        // counted.
        const std::string code = "x" + std::to_string(t) + " = f(" + std::to_string(i);
        const SyntaxValidation v = validate_python_syntax(code);
        if (v.is_valid && v.fixed_code == code + "\n)") ++good[t];
      }
    });
  }
  // The counters are read only after all threads have been joined, which also makes their writes
  // visible here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 20) << t;
}

}  // namespace
}  // namespace vx::charts::code
