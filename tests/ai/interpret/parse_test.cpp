// Model answers to JSON values, answer records to (spec, intent, mode), the chat history and
// identity texts, and the one-sentence description of a specification.
#include "ai/interpret/interpret.h"

#include <gtest/gtest.h>

namespace vx::ai::interpret {
namespace {

// Parses the JSON text of a case. A mistyped text throws, so it fails while the table is being
// built and not in a later comparison.
Json J(const char* text) { return json::loads(text); }

// The table pins an order of attempts. A lone number, text or null gives nothing; a whole object
// or list is taken as it is; a block fenced as lower-case json may even hold a bare text. In
// prose, objects are tried before lists, so a list of objects yields its first object. The
// tolerant reading that accepts raw line breaks comes last: with a strict list inside the broken
// object, the list [1] wins.
TEST(ExtractJsonFragment, EdgeList) {
  // Being a std::string, it lets the literals on either side be joined to it with +.
  const std::string fence = "```";
  struct Case {
    const char* name;
    std::string text;
    std::optional<const char*> expected;  // JSON text; nullopt for nothing
  } cases[] = {
      {"empty", "", std::nullopt},
      {"white space", " \n\t ", std::nullopt},
      {"bare number", "42", std::nullopt},
      {"bare text", "\"hello\"", std::nullopt},
      {"null", "null", std::nullopt},
      {"whole object", "  {\"a\": 1}\n", R"({"a": 1})"},
      {"whole list", "[1, 2]", "[1, 2]"},
      {"fenced object", "Here it is:\n" + fence + "json\n{\"a\": {\"b\": 2}}\n" + fence + "\nbye", R"({"a": {"b": 2}})"},
      {"fenced text", "See " + fence + "json \"just text\" " + fence, R"("just text")"},
      {"fence in capitals, object scan", "x " + fence + "JSON\n{\"a\": 1}\n" + fence, R"({"a": 1})"},
      {"prose around a list of objects", "Sure: [{\"a\": 1}, {\"b\": 2}] ok", R"({"a": 1})"},
      {"prose around a list of numbers", "List: [1, 2, 3] done", "[1, 2, 3]"},
      {"braces inside a title", "Answer: {\"title\": \"a {b} c\", \"n\": 1} end", R"({"title": "a {b} c", "n": 1})"},
      {"non-JSON group, then an object", "Use {x} here. Then {\"a\": 1} there", R"({"a": 1})"},
      {"raw line break, lenient search", "Note {\"t\": \"a\nb\"} end", R"({"t": "a\nb"})"},
      {"raw line break with a list inside", "Note {\"t\": \"a\nb\", \"l\": [1]} end", "[1]"},
      {"cut off, complete list inside", "{\"title\": \"x\", \"items\": [1, 2], \"more\": ", "[1, 2]"},
      {"escaped quote and closer inside a text", "Note {\"t\": \"say \\\"}\\\" now\", \"l\": [1]} end",
       R"({"t": "say \"}\" now", "l": [1]})"},
      {"a stray closer then an object", "} oops {\"a\": \"x\ny\"}", R"({"a": "x\ny"})"},
      {"nothing parses", "no json at all {", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Json> got = _extract_json_fragment(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.name << ": " << (got ? got->dump() : "");
    } else {
      // ASSERT and not EXPECT, because the next line dereferences the optional. A failure here
      // ends the test, so later cases do not run.
      ASSERT_TRUE(got.has_value()) << c.name;
      // Both sides are parsed values, so spacing in the expected text does not matter.
      EXPECT_EQ(*got, J(*c.expected)) << c.name;
    }
  }
}

// A payload that is absent or no record gives an empty intent object and mode "text". A record
// gives an intent only when it carries the key, and without a usable mode the mode follows from
// the content: "chart" with a specification or intent, otherwise "text". A given mode is
// lower-cased but not trimmed.
TEST(SplitMetricSpecPayload, EdgeList) {
  struct Case {
    const char* name;
    std::optional<Json> payload;
    // Two kinds of nothing are kept apart: nullopt when there is no specification, a JSON null
    // when the key is present with null. The null still makes the mode "chart".
    std::optional<Json> spec;
    std::optional<Json> intent;
    const char* mode;
  };
  const Json bare = J(R"({"chart_family": "bar", "measures": [{"column": "x"}]})");
  // Serves as both payload and expected specification: a record with a chart family is itself the
  // specification, and its response_mode key stays in it.
  const Json text_bar = J(R"({"response_mode": "text", "chart_family": "bar"})");
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, Json::object(), "text"},
      {"a list", J("[1]"), J("[1]"), Json::object(), "text"},
      {"a text", Json("x"), Json("x"), Json::object(), "text"},
      {"text mode in capitals", J(R"({"response_mode": "TEXT", "text": "hi"})"), std::nullopt, std::nullopt, "text"},
      {"bare specification", bare, bare, std::nullopt, "chart"},
      {"text mode with a family", text_bar, text_bar, std::nullopt, "text"},
      {"null spec key", J(R"({"metric_spec": null})"), Json(), std::nullopt, "chart"},
      {"only a text", J(R"({"text": "hi"})"), std::nullopt, std::nullopt, "text"},
      {"mode kept untrimmed", J(R"({"response_mode": " chart "})"), std::nullopt, std::nullopt, " chart "},
      {"wrapped intent", J(R"({"response_mode": "chart", "chart_intent": {"chart_family": "pie"}})"), std::nullopt,
       J(R"({"chart_family": "pie"})"), "chart"},
      {"intent key without mode", J(R"({"chart_intent": {}})"), std::nullopt, Json::object(), "chart"},
      {"false mode counts as missing", J(R"({"response_mode": false, "metric_spec": {"a": 1}})"), J(R"({"a": 1})"),
       std::nullopt, "chart"},
  };
  for (const Case& c : cases) {
    const SplitPayload got = _split_metric_spec_payload(c.payload);
    EXPECT_EQ(got.metric_spec, c.spec) << c.name;
    EXPECT_EQ(got.chart_intent, c.intent) << c.name;
    EXPECT_EQ(got.mode, c.mode) << c.name;
  }
}

TEST(ChatHistory, LinesForThePrompt) {
  // Builds n user entries m1 to mn; with empty_every above 0 each entry at a multiple of it gets
  // an empty content.
  auto many = [](int n, int empty_every = 0) {
    Json h = Json::array();
    for (int i = 1; i <= n; ++i) {
      // Testing empty_every first matters: with the default 0 the remainder would be a division by
      // zero.
      const bool empty = empty_every && i % empty_every == 0;
      h.push_back(Json{{"role", "user"}, {"content", empty ? "" : "m" + std::to_string(i)}});
    }
    return h;
  };
  auto count_lines = [](const std::string& s) { return s.empty() ? 0 : 1 + std::count(s.begin(), s.end(), '\n'); };
  struct Case {
    const char* name;
    // A missing role key drops the entry, while a null role is kept and printed as NONE. Comments
    // are removed and the rest trimmed before the test for emptiness, so an entry made only of
    // markers gives no line.
    Json history;
    std::string expected;
  } cases[] = {
      {"null", Json(), ""},
      {"empty list", Json::array(), ""},
      {"only comments", J(R"([{"role": "assistant", "content": "<!--STATUS:x-->  <!--SPEC-->"}, {"role": "user", "content": ""}])"), ""},
      {"trimmed content", J(R"([{"role": "user", "content": "  hi  "}])"), "USER: hi"},
      {"no role key", J(R"([{"content": "lost"}, {"role": "user", "content": "kept"}])"), "USER: kept"},
      {"markers removed", Json::array({Json{{"role", "assistant"}, {"content", "<!--STATUS:thinking-->\nThe answer\n\n<!--METRIC_SPEC:{\"a\":1}-->"}}}),
       "ASSISTANT: The answer"},
      {"unclosed comment stays", J(R"([{"role": "user", "content": "a <!-- b"}])"), "USER: a <!-- b"},
      {"null role and content", J(R"([{"role": null, "content": null}])"), "NONE: None"},
      {"non-record entries skipped", J(R"([1, "x", null, [1], {"role": "user", "content": "ok"}])"), "USER: ok"},
      {"multi-line content", J(R"([{"role": "user", "content": "a\nb"}, {"role": "assistant", "content": 5}])"),
       "USER: a\nb\nASSISTANT: 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(_normalize_chat_history_for_prompt(c.history), c.expected) << c.name;

  // The default window is the last ten entries, so twelve leave m3 to m12.
  const std::string twelve = _normalize_chat_history_for_prompt(many(12));
  EXPECT_EQ(count_lines(twelve), 10);
  EXPECT_TRUE(twelve.starts_with("USER: m3\n"));
  EXPECT_TRUE(twelve.ends_with("USER: m12"));
  // Entries 4, 8 and 12 are empty. Nine lines show that the empty ones go before the last ten are
  // taken; cutting first would keep m3 to m12 and leave seven.
  EXPECT_EQ(count_lines(_normalize_chat_history_for_prompt(many(12, 4))), 9) << "three empty of twelve";
  EXPECT_EQ(_normalize_chat_history_for_prompt(many(3), 2), "USER: m2\nUSER: m3");
}

TEST(IdentityMessage, TurkishForExactlyTr) {
  const std::string tr = _build_vexorant_identity_system_message();
  EXPECT_EQ(tr, _build_vexorant_identity_system_message("tr"));
  EXPECT_EQ(tr,
            "Sen Vexorant analitik asistanısın. Vexorant, Oxa Yazılım ve Danışmanlık Ltd. Şti. tarafından geliştirilen "
            "bir veri görselleştirme ve analitik platformudur.\nVexorant bir açık kaynak (open-source) platform "
            "DEĞİLDİR.\nWeb: https://www.vexorant.com\nSadece veri görselleştirme ve analiz konularında yardımcı "
            "olursun.");
  // The match is exact: "TR" and "tr-TR" get the English text here, unlike in the specification's
  // description below, which takes both as Turkish.
  for (const char* lang : {"TR", "en", "", "tr-TR"}) {
    const std::string en = _build_vexorant_identity_system_message(lang);
    EXPECT_TRUE(en.starts_with("You are Vexorant analytics assistant.")) << lang;
    EXPECT_TRUE(en.ends_with("\nYou help with data visualization and analysis.")) << lang;
    EXPECT_EQ(std::count(en.begin(), en.end(), '\n'), 3);
  }
}

TEST(SpecDescription, Sentences) {
  // An empty x or breakout leaves its key out of the specification, so the cases test missing
  // dimensions and not empty ones.
  auto spec = [](const char* family, const char* x, const char* breakout, const char* agg, const char* column) {
    Json s{{"chart_family", family}, {"measures", Json::array({Json{{"column", column}, {"aggregation", agg}}})}};
    if (*x) s["x_dimension"] = x;
    if (*breakout) s["breakout_dimension"] = breakout;
    return s;
  };
  Json combo = spec("combo", "Ay", "", "count_distinct", "Musteri");
  // The expected sentence names only the distinct count, so a second measure must not change the
  // wording.
  combo["measures"].push_back(Json{{"column", "Tutar"}, {"aggregation", "sum"}});
  struct Case {
    Json spec;
    const char* tr;
    const char* en;
  } cases[] = {
      {spec("bar", "Bolge", "Urun", "sum", "Tutar"), "Çubuk grafik, Bolge ve Urun kırılımında toplam gösterir.",
       "The bar chart shows total by Bolge and Urun."},
      {spec("line", "Ay", "", "avg", "Fiyat"), "Çizgi grafik, Ay bazında ortalama gösterir.",
       "The line chart shows average by Ay."},
      {spec("gauge", "", "", "sum", "Tutar"), "Gösterge grafiği, Tutar için toplam özeti sunar.",
       "The gauge chart summarizes total for Tutar."},
      {spec("gauge", "", "", "count", "*"), "Gösterge grafiği veri dağılımını özetler.",
       "The gauge chart summarizes the data distribution."},
      {spec("heatmap", "Gun", "", "count", "*"), "Isı haritası, Gun bazında kayıt sayısı gösterir.",
       "The heatmap shows record count by Gun."},
      {spec("waterfall", "Kalem", "", "sum", "Tutar"), "Şelale grafiği, Kalem bazında toplam gösterir.",
       "The waterfall chart shows total by Kalem."},
      {combo, "Karma grafik, Ay bazında tekil kayıt sayısı gösterir.", "The combo chart shows distinct count by Ay."},
  };
  for (const Case& c : cases) {
    // Leaving the language out means Turkish, whereas passing an explicit null, as further down,
    // gives English.
    EXPECT_EQ(_build_metric_spec_description(c.spec), c.tr) << c.spec.dump();
    EXPECT_EQ(_build_metric_spec_description(c.spec, "en"), c.en) << c.spec.dump();
  }
  const Json bar = spec("bar", "Bolge", "Urun", "sum", "Tutar");
  for (const Json& lang : {Json("TR"), Json("tr-TR")}) EXPECT_TRUE(_build_metric_spec_description(bar, lang).starts_with("Çubuk"));
  for (const Json& lang : {Json("de"), Json("turkish"), Json()}) EXPECT_TRUE(_build_metric_spec_description(bar, lang).starts_with("The"));
  // A value that is no record, or a record without measures, gives an empty text and no exception.
  EXPECT_EQ(_build_metric_spec_description(J("[1]")), "");
  EXPECT_EQ(_build_metric_spec_description(J(R"({"chart_family": "bar", "measures": []})")), "");
}

}  // namespace
}  // namespace vx::ai::interpret
