// The prompt builders: whole prompts compared byte for byte with the files in
// tests/fixtures/ai/prompts (VX_UPDATE_GOLDEN=1 rewrites them; review the difference), and the
// edge lists: language choice, modes, optional blocks, column hints, single-pass placeholders,
// the clock line and the trim.
#include "ai/prompts/prompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vx::ai::prompts {
namespace {

namespace fs = std::filesystem;

// One "- name (type)" line per column, the form from which column_hint takes its names.
const std::string kColumns = "- Bolge (object)\n- Urun (object)\n- Tutar (float64)\n- Tarih (datetime64[ns])";
// Ends in extra line breaks so that the trimming of the sample shows in the golden files.
const std::string kSample = "Bolge  Urun  Tutar\nEge   Kalem  10.5\n\n\n";

// The default has a fraction of a second, which the ISO form prints; passing 0 for micro leaves
// the fraction out.
py::DateTime fixed_time(int second = 7, int micro = 250000) { return py::DateTime{2026, 3, 9, 14, 5, second, micro}; }

// Binary mode keeps line ends as they are, which a byte comparison needs. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ASSERT_TRUE leaves just this helper, so a missing file does not stop the caller from checking
// the next ones.
void expect_golden(const std::string& name, const std::string& text) {
  const fs::path file = fs::path(VX_FIXTURES_DIR) / "ai" / "prompts" / (name + ".txt");
  // The variable's presence is what counts, not its value. After writing, the function goes on to
  // the comparison, so an update run also checks what it wrote.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // read_file opens the file.
    std::ofstream(file, std::ios::binary) << text;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing; run with VX_UPDATE_GOLDEN=1 and review it";
  EXPECT_EQ(text, read_file(file)) << name;
}

TEST(Prompts, WholePromptsMatchTheirFiles) {
  // Some prompts print the current time; without a fixed clock their golden files would differ on
  // each run.
  ScopedPromptClock clock([] { return fixed_time(); });
  // Six prompts in two languages make twelve files, with names such as "base_tr" and "spec_en".
  for (const char* lang : {"tr", "en"}) {
    const std::string l = lang;
    expect_golden("base_" + l, get_base_prompt(kColumns, kSample, l));
    expect_golden("intent_" + l, get_single_chart_prompt({.columns_text = kColumns, .sample_data = kSample,
                                                          .user_request = "Bölgelere göre satış", .mode = "intent",
                                                          .lang = l, .conversation_context = "USER: merhaba",
                                                          .semantic_text = "Tutar: ciro"}));
    // Spec mode gets the plan and the current chart as ready JSON text; the arguments are strings,
    // not Json values.
    expect_golden("spec_" + l, get_single_chart_prompt({.columns_text = kColumns, .sample_data = kSample,
                                                        .user_request = "Bölgelere göre satış", .mode = "spec",
                                                        .lang = l, .intent_payload = R"({"chart_family": "bar"})",
                                                        .current_chart_context = R"({"chart_family": "line"})"}));
    expect_golden("batch_" + l, get_batch_chart_prompt({.columns_text = kColumns, .sample_data = kSample,
                                                        .user_request = "  satış  ", .lang = l, .chart_count = "6",
                                                        .semantic_text = "VERI SETI PROFILI:\n- 216 satır"}));
    expect_golden("playground_intent_" + l,
                  get_playground_intent_prompt({.columns_text = kColumns, .sample_data = kSample,
                                                .user_request = "en çok satan ürün?", .lang = l,
                                                .conversation_context = "USER: selam", .semantic_text = "216 satır"}));
    expect_golden("text_answer_" + l, get_text_answer_prompt({.columns_text = kColumns, .sample_data = kSample,
                                                              .user_request = "en çok satan ürün?", .lang = l,
                                                              .conversation_context = "USER: selam",
                                                              .semantic_text = "216 satır"}));
  }
}

TEST(Prompts, LanguageIsTurkishOnlyForExactlyTr) {
  ScopedPromptClock clock([] { return fixed_time(); });
  // The match is exact: capitals, a region suffix and an empty string all fall to English.
  for (const char* lang : {"en", "TR", "", "tr-TR", "de"}) {
    const std::string l = lang;
    EXPECT_NE(get_base_prompt("c", "s", l).find("All text must be in **ENGLISH**."), std::string::npos) << l;
    EXPECT_TRUE(get_single_chart_prompt({.columns_text = "c", .mode = "intent", .lang = l}).starts_with("## IDENTITY"));
    EXPECT_TRUE(get_batch_chart_prompt({.lang = l}).starts_with("## IDENTITY")) << l;
    EXPECT_NE(get_text_answer_prompt({.lang = l}).find("- Write the answer in English.\n"), std::string::npos) << l;
    EXPECT_TRUE(get_playground_intent_prompt({.lang = l}).starts_with("You are a data analyst")) << l;
  }
  EXPECT_NE(get_base_prompt("c", "s", "tr").find("**TÜRKÇE** olmalıdır."), std::string::npos);
  // Leaving lang out is not the same as passing an empty one: the default is Turkish.
  EXPECT_TRUE(get_single_chart_prompt({.mode = "intent"}).starts_with("## KİMLİK: VEXORANT ANALİTİK ASİSTANI\n\n"));
}

TEST(Prompts, BasePromptInsertsOnceAndOnlyTheClockLineMoves) {
  int second = 1;
  // `second` is captured by reference, so assigning to it later moves the prompt clock without
  // installing a new one.
  ScopedPromptClock clock([&] { return fixed_time(second, 0); });
  // The value contains the template's own placeholder names and unbalanced braces. It must come
  // out untouched: replacing one placeholder after another over the whole text would expand the
  // inserted names as well.
  const std::string columns = "- a {sample_data} {columns_text} }{";
  const std::string first = get_base_prompt(columns, "S{x}", "en");
  EXPECT_NE(first.find("**Dataset Columns:**\n- a {sample_data} {columns_text} }{\n"), std::string::npos);
  EXPECT_NE(first.find("**Sample Data (First 5 Rows & Stats):**\nS{x}\n"), std::string::npos);
  EXPECT_NE(first.find("Today's Date: 2026-03-09T14:05:01\n"), std::string::npos) << "no fraction when it is zero";
  second = 2;
  const std::string second_call = get_base_prompt(columns, "S{x}", "en");
  // Equal length has to be certain before the loop indexes both strings by the same position.
  ASSERT_EQ(first.size(), second_call.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != second_call[i];
  // Moving the clock from 14:05:01 to 14:05:02 changes a single digit, so nothing else in the
  // prompt depends on time.
  EXPECT_EQ(differing, 1u);
  EXPECT_TRUE(first.starts_with("\n## CONTEXT\n\nToday's Date: "));
  // A second clock takes over while the first is still in scope. 4500 microseconds must print as
  // six digits, .004500.
  ScopedPromptClock micro([] { return fixed_time(3, 4500); });
  EXPECT_NE(get_base_prompt("", "", "tr").find("Bugünün Tarihi: 2026-03-09T14:05:03.004500\n"), std::string::npos);
}

TEST(Prompts, SingleChartModesAndBlocks) {
  const SingleChartArgs base{.columns_text = kColumns, .sample_data = "SAMPLE-ROWS", .user_request = "u"};
  // Works on a copy, so each variant differs from `base` by its own change alone.
  auto with = [&](auto change) {
    SingleChartArgs a = base;
    change(a);
    return get_single_chart_prompt(a);
  };
  const std::string single = get_single_chart_prompt(base);
  const std::string intent = with([](SingleChartArgs& a) { a.mode = "intent"; });
  // Just the exact text "intent" selects the intent prompt; "spec" without a plan, an empty mode
  // and capitals all give the ordinary one.
  EXPECT_EQ(with([](SingleChartArgs& a) { a.mode = "spec"; }), single);
  EXPECT_EQ(with([](SingleChartArgs& a) { a.mode = ""; }), single);
  EXPECT_EQ(with([](SingleChartArgs& a) { a.mode = "INTENT"; }), single);
  EXPECT_EQ(with([](SingleChartArgs& a) { a.intent_payload = ""; }), single) << "an empty plan adds no block";
  // The intent prompt leaves out the sample rows, while the metric-spec prompt shows them.
  EXPECT_EQ(intent.find("SAMPLE-ROWS"), std::string::npos);
  EXPECT_NE(single.find("Veri Özeti:\nSAMPLE-ROWS\n"), std::string::npos);
  EXPECT_NE(intent.find("\"response_mode\": \"text|chart\""), std::string::npos);

  for (const char* lang : {"tr", "en"}) {
    const std::string planned = with([&](SingleChartArgs& a) {
      a.lang = lang;
      a.intent_payload = "  {\"chart_family\": \"pie\"}  ";
    });
    // The plan is trimmed at both ends, and its label carries both languages whichever one is
    // chosen.
    EXPECT_NE(planned.find("\n\n\nKesinleşmiş Grafik Planı / Locked Plan:\n{\"chart_family\": \"pie\"}\n"),
              std::string::npos)
        << lang;
  }
  // White space only: neither label nor text, the line breaks stay.
  const std::string blank_context = with([](SingleChartArgs& a) {
    a.mode = "intent";
    a.conversation_context = " \n\t ";
  });
  EXPECT_EQ(blank_context, intent);
  // The optional blocks leave their line breaks behind when empty. After "u" come one break for
  // the request line, one each for the conversation and chart blocks, and two after the semantic
  // text: five in all.
  EXPECT_NE(intent.find("Kullanıcı İsteği: u\n\n\n\n\nVeri Kolonları:\n"), std::string::npos);
  const std::string with_context = with([](SingleChartArgs& a) {
    a.mode = "intent";
    a.conversation_context = "\n USER: hi \n";
    a.current_chart_context = "{}";
    a.semantic_text = "  hints  ";
  });
  // The conversation loses its trailing white space but keeps what comes before it, hence the
  // empty line and the blank ahead of "USER". The semantic text is trimmed at both ends and gets
  // no label.
  EXPECT_NE(with_context.find("Kullanıcı İsteği: u\nKonuşma Bağlamı:\n\n USER: hi\nMevcut Grafik Bağlamı (JSON):\n{}\nhints\n\n"),
            std::string::npos);
  const std::string english = with([](SingleChartArgs& a) {
    a.lang = "en";
    a.conversation_context = "x";
  });
  EXPECT_NE(english.find("\nConversation Context:\nx\n"), std::string::npos);
}

TEST(Prompts, ColumnHints) {
  auto lines = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "- c" + std::to_string(i) + " (int64)\n";
    return s;
  };
  // Ten names are listed and an eleventh becomes ", ...". In the mixed case "- a (x) (y)" is cut
  // at its first parenthesis, "b (int)" is skipped for want of a dash, and "-b" counts although it
  // has neither blank nor type.
  struct Case {
    std::string columns;
    std::string hint;
  } cases[] = {
      {lines(10), "- c1, - c2, - c3, - c4, - c5, - c6, - c7, - c8, - c9, - c10"},
      {lines(11), "- c1, - c2, - c3, - c4, - c5, - c6, - c7, - c8, - c9, - c10, ..."},
      {"  - a (x) (y)\nb (int)\n-b\n\n", "- a, -b"},
      {"no dashes here", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(column_hint(c.columns), c.hint) << c.columns;

  // Lines without a dash stay in the printed list; with no hint the intent prompt ends on the
  // label and the metric-spec prompt keeps the empty line under its style heading.
  const std::string intent = get_single_chart_prompt({.columns_text = "plain", .mode = "intent"});
  EXPECT_NE(intent.find("Veri Kolonları:\nplain\n"), std::string::npos);
  // Here the empty hint is the end of the prompt, so the final trim also takes the blank after the
  // colon. In the metric-spec prompt below, more text follows and that blank stays.
  EXPECT_TRUE(intent.ends_with("\n- Mevcut kolonlar:"));
  EXPECT_TRUE(get_single_chart_prompt({.columns_text = "plain", .mode = "intent", .lang = "en"}).ends_with("\n- Available columns:"));
  EXPECT_NE(get_single_chart_prompt({.columns_text = "plain"}).find("── Stil ──\n- Mevcut kolonlar: \n"), std::string::npos);
  EXPECT_NE(get_single_chart_prompt({.columns_text = lines(11)}).find("── Stil ──\n- Mevcut kolonlar: - c1, - c2"),
            std::string::npos);
}

TEST(Prompts, BatchPromptEdges) {
  const BatchChartArgs base{.columns_text = kColumns, .sample_data = "ROWS\n\n"};
  auto with = [&](auto change) {
    BatchChartArgs a = base;
    change(a);
    return get_batch_chart_prompt(a);
  };
  const std::string plain = get_batch_chart_prompt(base);
  EXPECT_NE(plain.find("\nKullanıcı Odağı: \n\n\nKolonlar:\n"), std::string::npos) << "empty focus and semantic block";
  // The sample is the last part of the batch prompt, so trimming the prompt's end is what removes
  // its line breaks.
  EXPECT_TRUE(plain.ends_with("Örnek Veri:\nROWS")) << "trailing breaks of the sample are trimmed";
  EXPECT_NE(with([](BatchChartArgs& a) { a.chart_count = "3"; }).find("Veri seti için 3 adet FARKLI chart spec üret."),
            std::string::npos);
  EXPECT_NE(with([](BatchChartArgs& a) {
              a.chart_count = "3";
              a.lang = "en";
            }).find("Generate 3 DIFFERENT chart specs for this dataset. Return JSON array only."),
            std::string::npos);
  // The semantic text is trimmed and put on its own line after the focus. When it is empty that
  // line remains, which gives the three breaks expected in `plain`.
  EXPECT_NE(with([](BatchChartArgs& a) { a.semantic_text = " S "; }).find("Kullanıcı Odağı: \nS\n\nKolonlar:"),
            std::string::npos);
  EXPECT_NE(plain.find("- Mevcut kolonlar: - Bolge, - Urun, - Tutar, - Tarih\n\nKullanıcı Odağı:"), std::string::npos);
  EXPECT_EQ(plain.find("candlestick"), std::string::npos);

  // The slot form: named arguments, defaults for missing ones, text forms for others.
  const Json named{{"columns_text", kColumns}, {"sample_data", "ROWS\n\n"}, {"chart_count", 6}, {"user_request", nullptr}};
  // Equality with `plain` shows two conversions: the number 6 prints like the default count, and a
  // null request becomes an empty one.
  EXPECT_EQ(batch_chart_prompt_from_arguments(named), plain);
  EXPECT_EQ(single_chart_prompt_from_arguments(Json{{"columns_text", kColumns}, {"sample_data", "S"}, {"mode", "intent"}}),
            get_single_chart_prompt({.columns_text = kColumns, .sample_data = "S", .mode = "intent"}));
}

TEST(Prompts, PlaygroundPromptEdges) {
  ScopedPromptClock clock([] { return fixed_time(); });
  const PlaygroundArgs base{.columns_text = "- a (int64)", .sample_data = "S", .user_request = "q", .lang = "en"};
  // Builds both playground prompts from the same changed arguments: the intent prompt is first in
  // the pair, the text answer second.
  auto with = [&](auto change) {
    PlaygroundArgs a = base;
    change(a);
    return std::pair{get_playground_intent_prompt(a), get_text_answer_prompt(a)};
  };
  const auto [intent, text] = with([](PlaygroundArgs& a) {
    a.semantic_text = "STATS";
    a.conversation_context = "CTX";
  });
  for (const std::string& p : {intent, text}) {
    // This checks the order; the exact texts below also prove that both blocks are present.
    EXPECT_LT(p.find("Veri istatistikleri:\nSTATS\n"), p.find("Konuşma bağlamı:\nCTX\n")) << "Turkish labels in English";
  }
  EXPECT_NE(intent.find("Columns:\n- a (int64)\n\nVeri istatistikleri:\nSTATS\nKonuşma bağlamı:\nCTX\n\nUser message: q"),
            std::string::npos);
  // The text answer puts an empty line between the two blocks, whereas the intent prompt above
  // joins them with a single break.
  EXPECT_NE(text.find("Sample data:\nS\n\nVeri istatistikleri:\nSTATS\n\nKonuşma bağlamı:\nCTX\n\nUser question: q"),
            std::string::npos);
  const auto [blank_intent, blank_text] = with([](PlaygroundArgs& a) { a.conversation_context = "   "; });
  EXPECT_NE(blank_intent.find("Columns:\n- a (int64)\n\n\nUser message: q"), std::string::npos);
  EXPECT_NE(blank_text.find("Sample data:\nS\n\nUser question: q"), std::string::npos);
  // The intent prompt ignores the sample rows. This variant also has no conversation at all, so a
  // context of blanks is shown to equal none.
  EXPECT_EQ(with([](PlaygroundArgs& a) { a.sample_data = "other"; }).first, blank_intent);
  EXPECT_TRUE(blank_intent.ends_with("Return ONLY JSON, nothing else."));
  EXPECT_TRUE(blank_text.ends_with("\"answer\": \"Short fallback answer shown only if SQL fails.\"\n}"));
  EXPECT_TRUE(blank_text.starts_with("You are a data analyst assistant. Today's date: 2026-03-09.\n"));
  // {TABLE_NAME} has to survive into the finished prompt as literal text; this builder does not
  // fill it in.
  EXPECT_NE(blank_text.find("{TABLE_NAME}"), std::string::npos);
  // Replaces the outer clock for the rest of the test; the date in the prompt must follow it to
  // the next day.
  ScopedPromptClock midnight([] { return py::DateTime{2026, 3, 10, 0, 0, 0, 0}; });
  EXPECT_NE(get_text_answer_prompt(base).find("Today's date: 2026-03-10."), std::string::npos);
}

TEST(Prompts, ChartPromptsNeverStartOrEndWithWhiteSpace) {
  for (const char* lang : {"tr", "en"}) {
    for (const char* mode : {"intent", "single"}) {
      // Inputs made of line breaks alone would leave white space at the edges if the finished
      // prompt were not trimmed.
      const std::string p = get_single_chart_prompt({.columns_text = "\n\n", .sample_data = "\n", .mode = mode, .lang = lang});
      // empty() is tested first because front() and back() need at least one character. The cast
      // matters for UTF-8 text: bytes above 127 can be negative as plain char, which isspace does
      // not accept.
      EXPECT_FALSE(p.empty() || std::isspace(static_cast<unsigned char>(p.back())) ||
                   std::isspace(static_cast<unsigned char>(p.front())));
    }
    const std::string b = get_batch_chart_prompt({.sample_data = " \n", .lang = lang});
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(b.back())));
  }
}

}  // namespace
}  // namespace vx::ai::prompts
