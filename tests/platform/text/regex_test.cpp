// Regex behaviour beyond the Python tables: match objects, positions, errors, limits, threads.
#include "platform/text/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vx::text;

// Drives Regex objects and the free functions with short literals, many of them holding Turkish
// letters, whose two-byte forms make byte and code point offsets differ. Matches are read back by
// group number, name and span, while bad patterns, ill-formed subjects and runaway matching have
// to surface as exceptions. Each test builds its own patterns and needs no other to run first. The
// last one calls sub from several threads at once and checks a shared atomic count after joining
// them.
TEST(RegexMatch, GroupsByNumberAndNameWithByteAndCodePointOffsets) {
  Regex re("(?P<w>ş+)(x)?");
  const std::string text = "aşşb";
  auto m = re.search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "şş");
  EXPECT_EQ(m->group("w"), "şş");
  // The a takes byte 0 and each ş two bytes, so the match covers bytes 1 to 5 but code points 1 to
  // 3.
  EXPECT_EQ(m->start(), 1);
  EXPECT_EQ(m->end(), 5);
  EXPECT_EQ(m->start_cp(), 1);
  EXPECT_EQ(m->end_cp(1), 3);
  // A group that exists but took no part reads as empty text with offsets of -1; only a number or
  // name the pattern lacks throws.
  EXPECT_FALSE(m->matched(2));
  EXPECT_EQ(m->group(2), "");
  EXPECT_EQ(m->start(2), -1);
  EXPECT_EQ(m->end_cp(2), -1);
  EXPECT_THROW(m->group(3), std::out_of_range);
  EXPECT_THROW(m->group("nope"), std::out_of_range);
  EXPECT_EQ(m->expand(R"([\g<w>|\2])"), "[şş|]");
  ASSERT_EQ(re.groupindex().size(), 1u);
  EXPECT_EQ(re.groupindex()[0], (std::pair<std::string, int>{"w", 1}));
}

TEST(RegexMatch, StartPositionKeepsLookbehindAndStartAnchorsAsPython) {
  Regex a("a");
  // Offsets count from the start of the text, not from the start position: the search begins at
  // the X and reports 2.
  EXPECT_EQ(a.search("aXa", 1)->start(), 2);
  EXPECT_FALSE(a.match("aXa", 1));
  EXPECT_TRUE(a.match("aXa", 2));
  // A start position past the end, 4 in a text of 3 bytes, gives no match rather than an error.
  EXPECT_FALSE(a.search("aXa", 4));
  EXPECT_FALSE(Regex("^a").search("ba", 1));  // ^ is the real start, not `pos`
  EXPECT_TRUE(Regex("(?<=b)a").match("ba", 1));
  // The first alternative, a, ends short of the text's end, so fullmatch has to go back and take
  // ab.
  EXPECT_TRUE(Regex("a|ab").fullmatch("xab", 1));
  // A position inside a character is refused, not read as garbage.
  EXPECT_THROW(Regex("x").search("şx", 1), RegexError);
}

TEST(RegexSub, CallbackMayUseRegexesItselfAndHonoursCount) {
  Regex word(R"(\w+)");
  int calls = 0;
  // The count of 2 stops the loop before "defter", which is copied through unchanged and causes no
  // third call.
  auto [out, n] = word.subn(
      [&](const Match& m) {
        ++calls;
        // A nested match on the same thread must not disturb the outer loop.
        return "<" + sub("[aeı]", "_", m.group()) + ">";
      },
      "kalem ışık defter", 2);
  EXPECT_EQ(out, "<k_l_m> <_ş_k> defter");
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(word.subn("w", "a b c").second, 3u);
}

TEST(RegexErrors, BadPatternsCarryPcreMessageAndPosition) {
  struct Case {
    const char* pattern;
    const char* message_part;
  };
  // Only a fragment of each message is compared. The last pattern is itself ill-formed UTF-8: C3
  // needs a continuation byte, and "(" is none.
  for (const Case& c : {Case{"(a", "missing closing parenthesis"}, Case{"[a", "missing terminating ]"},
                        Case{"a{2,1}", "out of order"}, Case{"*a", "quantifier does not follow"},
                        Case{"(?P<1a>x)", "subpattern name"}, Case{"ab\\", "\\ at end of pattern"},
                        Case{"\xC3(", "UTF-8 error"}}) {
    try {
      Regex re(c.pattern);
      ADD_FAILURE() << c.pattern << " compiled";
    } catch (const RegexError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.pattern << ": " << e.what();
      EXPECT_GE(e.position(), 0) << c.pattern;
    }
  }
  // A flat list has room for one string per match, so two groups are refused here; findall_groups
  // returns rows instead.
  EXPECT_THROW(Regex("(a)(b)").findall("ab"), RegexError);
  EXPECT_THROW(sub("(a)", R"(\2)", "a"), RegexError);
}

TEST(RegexLimits, RunawayBacktrackingRaisesInsteadOfHanging) {
  // The final b keeps $ from matching after the run of a's, so the engine tries every way to
  // divide 40 letters between the nested repeats, and each further letter about doubles the work.
  const std::string text = std::string(40, 'a') + "b";
  // The unary + turns each captureless lambda into a plain function pointer; without it the list
  // would have no common element type.
  for (auto run : {+[](const std::string& t) { Regex("(a+)+$").search(t); },
                   +[](const std::string& t) { Regex("(a+)+$").fullmatch(t); },
                   +[](const std::string& t) { sub("(a+)+$", "", t); },
                   +[](const std::string& t) { findall("(a|a)+$", t); }}) {
    try {
      run(text);
      ADD_FAILURE() << "no limit error";
    } catch (const RegexLimitError& e) {
      EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    }
  }
  // The thread's match state is still usable afterwards.
  EXPECT_EQ(Regex("(a+)+$").search("aaa")->group(), "aaa");
}

TEST(RegexSubject, IllFormedUtf8IsAnErrorNotAGuess) {
  // The a comes before the bad byte and would match, yet the call throws: the whole subject has to
  // be well formed.
  EXPECT_THROW(search("a", "a\xFF"), RegexError);
  EXPECT_THROW(sub("a", "b", "xa\xC3"), RegexError);
}

TEST(RegexTranslation, TurkishCaseFoldingLeavesNamesPropertiesAndCommentsAlone) {
  // Letters i inside group names, property names and comments are not pattern letters.
  Regex named(R"((?P<id>\d+)\p{Latin}+)", IGNORECASE);
  EXPECT_EQ(named.search("no 42İi")->group("id"), "42");
  // Without its two comments the pattern is ab[i]. The brackets and parentheses inside the
  // comments must open nothing, as the group count of 0 confirms.
  Regex verbose(" a  # [ ( i\n b (?# [ ( ) [i] ", VERBOSE | IGNORECASE);
  EXPECT_TRUE(verbose.fullmatch("AbI"));
  EXPECT_TRUE(verbose.fullmatch("abı"));
  EXPECT_EQ(verbose.groups(), 0);
  // Outside case folding nothing changes.
  EXPECT_FALSE(search("i", "İI"));
  // (?-i:i) switches folding off inside the group, so only a plain i counts: "İi" has one, "İI"
  // has none.
  EXPECT_TRUE(search("(?-i:i)", "İi", IGNORECASE));
  EXPECT_FALSE(search("(?-i:i)", "İI", IGNORECASE));
  // {,n} is a quantifier; { elsewhere stays literal as in Python.
  EXPECT_TRUE(fullmatch("a{,2}b{x", "aab{x"));
}

TEST(RegexIteration, FinditerIsLazyAndFollowsEmptyMatchRules) {
  std::vector<std::pair<long, long>> spans;
  // After the run from 1 to 3, an empty match at 3 still counts, as does one at the end of the
  // text.
  for (const Match& m : finditer("x*", "axxb")) spans.emplace_back(m.start(), m.end());
  EXPECT_EQ(spans, (std::vector<std::pair<long, long>>{{0, 0}, {1, 3}, {3, 3}, {4, 4}}));
  auto it = finditer(R"(\d)", "1a2");
  auto all = it.to_vector();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].group(), "2");
  EXPECT_EQ(findall_groups("a.", "abac"), (std::vector<std::vector<std::string>>{{"ab"}, {"ac"}}));
}

TEST(RegexEscape, EscapedTextMatchesItselfOnly) {
  const std::string text = "a.b*c (x) [y] {z} ^$ | \\ + ? # ~ & - \t\n ş";
  EXPECT_TRUE(fullmatch(escape(text), text));
  // VERBOSE drops bare spaces and reads # as a comment, so escape has to cover those as well.
  EXPECT_TRUE(fullmatch(escape(text), text, VERBOSE));
  EXPECT_FALSE(search(escape("a.b"), "axb"));
}

TEST(RegexCache, ConcurrentUseAcrossMoreThanTheCacheHolds) {
  // 700 distinct patterns from 8 threads: compilation, eviction and matching run side by side.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it. Mismatches are counted in the atomic and
    // asserted on the main thread.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 1400; ++i) {
        // Steps of 7 give a thread 100 different keys, each met 14 times in 1400 turns. The
        // offsets of 101 cover all seven remainders, so together the threads reach all 700 keys,
        // with threads 0 and 7 sharing theirs.
        int k = (i * 7 + t * 101) % 700;
        std::string n = std::to_string(k);
        std::string got = sub("(x)" + n + "(?P<tail>y*)", R"(\g<tail>\1)", "ax" + n + "yyb");
        if (got != "ayyxb") ++wrong;
      }
    });
  }
  // Joining comes before the count is read, and a std::thread destroyed while still joinable would
  // end the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
