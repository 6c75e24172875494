/*
 * Feeds whole command lines to an option parser and compares what comes back: the values, the exit
 * status and the text on both streams. Each line gets a fresh parser with the same six options, so
 * no value carries over from one line to the next. Accepted lines and help must leave the error
 * stream empty, and refused lines must leave the output stream empty. Most of the expected usage
 * and help text is taken from the parser itself, so its wording is pinned only in part.
 */
#include "platform/cli/options.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vx::cli;

namespace {

// Two options are required, two have a default and two have neither. The names lang and limit
// share their first letter, which the ambiguity case needs; --li is already enough to pick limit.
OptionParser suite_parser() {
  OptionParser p("smoke", "Runs the smoke suite.");
  p.add({"subject-id", OptionKind::Integer, true, std::nullopt, "subject to use"})
      .add({"etl-id", OptionKind::Text, true, std::nullopt, "dataset to use"})
      .add({"lang", OptionKind::Text, false, "tr", "prompt language"})
      .add({"limit", OptionKind::Integer, false, "5", "how many"})
      .add({"report-path", OptionKind::Text, false, std::nullopt, "where the report goes"})
      .add({"strict", OptionKind::Flag, false, std::nullopt, "fail on a failed check"});
  return p;
}

struct Outcome {
  ParseResult result;
  std::string out, err;
};

Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome r{suite_parser().parse(args, out, err), "", ""};
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace

TEST(OptionParser, GoodLines) {
  struct Case {
    std::vector<std::string> args;
    std::int64_t subject;
    std::string etl, lang;
    std::int64_t limit;
    bool strict;
  };
  // An integer may carry a sign or surrounding spaces, so " 12 " gives 12. An empty text counts as
  // a value, not as a missing one, and -1.5 is accepted as the text of etl-id although it starts
  // with a dash.
  const std::vector<Case> cases = {
      {{"--subject-id", "-99901", "--etl-id", "health-check-sales-fixture-v1"}, -99901, "health-check-sales-fixture-v1", "tr", 5, false},
      {{"--subject-id=7", "--etl-id=e", "--lang", "en", "--strict"}, 7, "e", "en", 5, true},
      {{"--subj", "+3", "--etl", "x-y", "--li", "-2", "--st"}, 3, "x-y", "tr", -2, true},  // prefixes
      {{"--etl-id", "a", "--subject-id", " 12 ", "--etl-id", "b"}, 12, "b", "tr", 5, false},  // last wins
      {{"--subject-id", "1", "--etl-id", ""}, 1, "", "tr", 5, false},
      {{"--subject-id", "1", "--etl-id", "-1.5"}, 1, "-1.5", "tr", 5, false},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    ASSERT_FALSE(r.result.exit_status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.result.values.integer("subject-id"), c.subject);
    EXPECT_EQ(r.result.values.text("etl-id"), c.etl);
    EXPECT_EQ(r.result.values.text("lang"), c.lang);
    EXPECT_EQ(r.result.values.integer("limit"), c.limit);
    EXPECT_EQ(r.result.values.flag("strict"), c.strict);
    EXPECT_EQ(r.result.values.text("report-path"), std::nullopt);
    EXPECT_EQ(r.err, "");
  }
}

TEST(OptionParser, BadLinesGiveUsageAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Missing required options are named together, in the order they were added. An option name is
  // not taken as a value, so --subject-id followed by --etl-id lacks its argument. The twenty
  // nines are all digits but do not fit 64 bits.
  const std::vector<Case> cases = {
      {{}, "the following arguments are required: --subject-id, --etl-id"},
      {{"--etl-id", "e"}, "the following arguments are required: --subject-id"},
      {{"--subject-id", "x", "--etl-id", "e"}, "argument --subject-id: invalid int value: 'x'"},
      {{"--subject-id", "1.5", "--etl-id", "e"}, "argument --subject-id: invalid int value: '1.5'"},
      {{"--subject-id", "99999999999999999999", "--etl-id", "e"}, "argument --subject-id: invalid int value: '99999999999999999999'"},
      {{"--subject-id"}, "argument --subject-id: expected one argument"},
      {{"--subject-id", "--etl-id", "e"}, "argument --subject-id: expected one argument"},
      {{"--subject-id", "1", "--etl-id", "e", "--nope"}, "unrecognized arguments: --nope"},
      {{"--subject-id", "1", "--etl-id", "e", "extra", "-x"}, "unrecognized arguments: extra -x"},
      {{"--l", "en", "--subject-id", "1", "--etl-id", "e"}, "ambiguous option: --l could match --lang, --limit"},
      {{"--subject-id", "1", "--etl-id", "e", "--strict=yes"}, "argument --strict: ignored explicit argument 'yes'"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.result.exit_status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, suite_parser().usage() + "smoke: error: " + c.error + "\n") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
  }
}

TEST(OptionParser, HelpGoesToStandardOutputWithStatusZero) {
  // Help wins over other errors: these lines lack required options, and the last has an unknown
  // option before -h.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"--etl-id", "e", "--help"}, {"--nope", "-h"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.result.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, suite_parser().help());
  }
  const std::string help = suite_parser().help();
  EXPECT_EQ(help.rfind("usage: smoke [-h] --subject-id SUBJECT_ID --etl-id ETL_ID [--lang LANG]", 0), 0u) << help;
  EXPECT_NE(help.find("  --strict              fail on a failed check\n"), std::string::npos) << help;
}
