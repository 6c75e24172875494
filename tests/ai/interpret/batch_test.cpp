// Batch generation with a scripted provider (no HTTP): how many calls, which answer is kept,
// what the model is shown, de-duplication and the family-first order.
#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "ai/interpret/interpret.h"
#include "ai/prompts/prompts.h"
#include "charts/spec/metric_spec.h"
#include "platform/web/app.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

namespace vx::ai::interpret {
namespace {

// Shared by every test in BatchGeneration: run() drops what has been logged so far, and
// tagged_lines() reads what the generation under test logged.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

// What one scripted call received, kept so that a test can check prompt, system text and timeout
// after the generation has returned.
struct Call {
  std::string prompt;
  std::optional<std::string> system;
  double timeout;
};

class BatchGeneration : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The app is a function-local static, so it stays
  // alive after this function returns. Only the two chart prompt builders are supplied; the other
  // hooks stay null.
  static void SetUpTestSuite() {
    static web::App app(web::AppConfig{.secret_key = "batch"});
    init_ai_provider(app, "", nullptr, nullptr, nullptr, prompts::single_chart_prompt_from_arguments,
                     prompts::batch_chart_prompt_from_arguments, nullptr, nullptr, nullptr);
  }
  // Replies in order; the last one repeats.
  ScopedProviderCall script(std::vector<std::string> replies) {
    // The lambda holds a pointer to the fixture but its own copy of the replies. The returned
    // override must therefore end before the fixture does, which the tests ensure by keeping it in
    // a local variable.
    return ScopedProviderCall([this, replies](const std::string& prompt, const std::optional<std::string>& system,
                                              double timeout) {
      calls.push_back({prompt, system, timeout});
      // The current call is already recorded, so its index is size minus one. With two replies,
      // calls 1, 2 and 3 read replies 0, 1 and 1. At least one reply is required, because
      // replies.size() - 1 would wrap round on an empty list.
      const std::size_t i = std::min(calls.size() - 1, replies.size() - 1);
      return ProviderReply{replies[i], 1, std::nullopt};
    });
  }
  // The focus text is padded with spaces on purpose: the first test expects it trimmed in the
  // prompt. Without ai_df the prompt describes df itself.
  std::vector<Json> run(const std::string& lang = "tr", const frame::Frame* ai_df = nullptr) {
    env->take_lines();
    return generate_batch_metric_specs(&df, "", lang, "  satış  ", ai_df);
  }
  // Keeps the logged order, so back() on the result is the last tagged line. Lines with other tags
  // are left out and cannot disturb the checks.
  std::vector<std::string> tagged_lines() {
    std::vector<std::string> out;
    for (const std::string& l : env->take_lines())
      if (l.starts_with("[AI_BATCH_GENERATE]") || l.starts_with("[BATCH]")) out.push_back(l);
    return out;
  }

  frame::Frame df = frame::Frame::from_columns({{"Bolge", frame::Column::strings({"Ege", "Marmara", "Ege"})},
                                                {"Urun", frame::Column::strings({"Kalem", "Defter", "Silgi"})},
                                                {"Tutar", frame::Column::float64({10, 20, 5})}});
  // Grows over all generations of one test. A test that starts a second phase has to clear it, or
  // the earlier calls are counted again.
  std::vector<Call> calls;
};

// Returns text rather than a Json value, so that tests can splice it into arrays, fences or other
// objects. The keys are listed in the order that the "Extracted object keys" log line is expected
// to show.
std::string spec(const char* family, const char* x, const char* column, const char* title = "T") {
  return Json{{"title", title},
              {"chart_family", family},
              {"x_dimension", x},
              {"measures", Json::array({Json{{"column", column}, {"aggregation", "sum"}}})}}
      .dump();
}

TEST_F(BatchGeneration, OneCallWhenTheFirstAnswerHoldsTwoObjects) {
  // The array sits behind a word of prose and inside a code fence, so extraction has to find it
  // within the reply.
  auto scripted = script({"Here:\n```json\n[" + spec("bar", "Bolge", "Tutar") + ", " + spec("pie", "Urun", "Tutar") +
                          "]\n```"});
  const std::vector<Json> specs = run();
  // Two usable specs reach the minimum of two, so no retry follows, although the prompt asks for
  // six.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].system, "JSON dizisi döndür. Her spec farklı chart_family kullanmalı.");
  EXPECT_EQ(calls[0].timeout, 90);
  EXPECT_NE(calls[0].prompt.find("Veri seti için 6 adet FARKLI chart spec üret."), std::string::npos);
  EXPECT_NE(calls[0].prompt.find("Kullanıcı Odağı: satış\n"), std::string::npos);
  EXPECT_NE(calls[0].prompt.find("Kolonlar:\n- Bolge (object)\n- Urun (object)\n- Tutar (float64)\n"), std::string::npos);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0]["chart_family"], "bar");
  EXPECT_EQ(specs[1]["chart_family"], "pie");
  // Normalizing a returned spec again must change nothing, which shows that the generator hands
  // out specs already in normal form.
  EXPECT_EQ(specs[0], charts::normalize_metric_spec(specs[0])) << "canonical";
  const std::vector<std::string> lines = tagged_lines();
  ASSERT_FALSE(lines.empty());
  // The [BATCH] warning belongs to a result below the minimum, so with two specs every tagged line
  // must carry the other tag.
  for (const std::string& l : lines) EXPECT_TRUE(l.starts_with("[AI_BATCH_GENERATE] ")) << l;
  EXPECT_EQ(lines.back(), "[AI_BATCH_GENERATE] attempt=1 specs=2 OK");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[AI_BATCH_GENERATE] Extracted array length: 2"), lines.end());
}

TEST_F(BatchGeneration, AWorseSecondAnswerDoesNotReplaceTheFirst) {
  // substr(1) cuts the opening brace, which joins the two pieces into one object with "title"
  // twice. Nothing here checks which title wins. The point is that a bare object outside an array
  // counts as one spec.
  auto scripted = script({"{\"title\": \"one\", " + spec("bar", "Bolge", "Tutar").substr(1), "no JSON here"});
  const std::vector<Json> specs = run("en");
  // One spec is below the minimum of two, so a second call follows. Its reply holds no JSON, and
  // the single spec of the first answer is kept.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].system, "Return JSON array. Each spec must use a different chart_family.");
  EXPECT_EQ(calls[0].prompt, calls[1].prompt) << "built once";
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0]["chart_family"], "bar");
  const std::vector<std::string> lines = tagged_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[AI_BATCH_GENERATE] attempt=1 specs=1 < min_specs=2, retrying..."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[AI_BATCH_GENERATE] Extracted payload type: NoneType"), lines.end());
  // The warning comes last because it judges the final result, after both attempts have been made.
  EXPECT_EQ(lines.back(), "[BATCH] Warning: Only 1 unique specs generated (min_count=2)");
}

TEST_F(BatchGeneration, ABetterSecondAnswerIsUsed) {
  // The second reply mixes two specs with a number and a string. The log counts all four raw
  // elements, while only the two objects become specs.
  auto scripted = script({spec("bar", "Bolge", "Tutar"),
                          "[" + spec("line", "Bolge", "Tutar") + ", 7, \"x\", " + spec("area", "Urun", "Tutar") + "]"});
  const std::vector<Json> specs = run();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(specs.size(), 2u);
  // The better answer replaces the first one whole: its line and area are returned, and the
  // earlier bar is not merged in.
  EXPECT_EQ(specs[0]["chart_family"], "line");
  EXPECT_EQ(specs[1]["chart_family"], "area");
  const std::vector<std::string> lines = tagged_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[AI_BATCH_GENERATE] Extracted array length: 4"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[AI_BATCH_GENERATE] Extracted object keys: ['title', 'chart_family', 'x_dimension', 'measures']"),
            lines.end());
}

TEST_F(BatchGeneration, SixBarSpecificationsStaySix) {
  std::string answer = "[";
  const char* xs[] = {"Bolge", "Urun", "Bolge", "Urun", "Bolge", "Urun"};
  // Paired with xs, this gives six different combinations of axis and aggregation, so no spec
  // counts as a duplicate of another.
  const char* aggs[] = {"sum", "sum", "avg", "avg", "max", "max"};
  for (int i = 0; i < 6; ++i) {
    if (i) answer += ", ";
    answer += Json{{"title", "B" + std::to_string(i)},
                   {"chart_family", "bar"},
                   {"x_dimension", xs[i]},
                   {"measures", Json::array({Json{{"column", "Tutar"}, {"aggregation", aggs[i]}}})}}
                  .dump();
  }
  auto scripted = script({answer + "]"});
  const std::vector<Json> specs = run();
  // A repeated family is no reason to drop a spec, even though the system text asks for different
  // ones.
  ASSERT_EQ(specs.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(specs[i]["title"], "B" + std::to_string(i)) << "input order kept";
}

TEST_F(BatchGeneration, DuplicatesGoAndFamiliesComeFirst) {
  // Unique specs of the families bar, line, bar, pie: bar, line, pie, then the second bar.
  const std::vector<Json> input = {J(spec("bar", "Bolge", "Tutar", "first").c_str()),
                                   J(spec("bar", "Bolge", "Tutar", "same data, other title").c_str()),
                                   J(spec("line", "Urun", "Tutar").c_str()),
                                   J(spec("bar", "Urun", "Tutar", "second bar").c_str()),
                                   J("\"not a record\""),
                                   J(R"({"title": "no measure", "chart_family": "bar", "measures": []})"),
                                   J(spec("pie", "Bolge", "Tutar").c_str())};
  // Joins family and title, because the family alone could not show which of the equal bars
  // survived.
  auto families = [](const std::vector<Json>& specs) {
    std::vector<std::string> out;
    for (const Json& s : specs) out.push_back(s["chart_family"].get<std::string>() + ":" + s["title"].get<std::string>());
    return out;
  };
  // Of seven inputs, the second bar entry goes because only its title differs from the first, and
  // the string and the record without measures go as unusable. The remaining four fit under the
  // limit of six.
  EXPECT_EQ(families(_dedupe_and_diversify_metric_specs(input, 6, 2)),
            (std::vector<std::string>{"bar:first", "line:T", "pie:T", "bar:second bar"}));
  // With a limit of three, the first spec of each family fills every place, so the second bar is
  // the one cut.
  EXPECT_EQ(families(_dedupe_and_diversify_metric_specs(input, 3, 2)),
            (std::vector<std::string>{"bar:first", "line:T", "pie:T"}));
}

TEST_F(BatchGeneration, TheModelSeesTheMaskedFrameAndNothingForAnEmptyOne) {
  auto scripted = script({"[]"});
  // Differs from df in both ways that matter: the region names are replaced by a token and Urun is
  // missing. Finding neither Marmara nor Urun in the prompt shows that it was built from this
  // frame.
  const frame::Frame masked = frame::Frame::from_columns({{"Bolge", frame::Column::strings({"IDCOL1_0001"})},
                                                          {"Tutar", frame::Column::float64({1})}});
  run("tr", &masked);
  ASSERT_EQ(calls.size(), 2u) << "an empty list retries";
  EXPECT_NE(calls[0].prompt.find("IDCOL1_0001"), std::string::npos);
  EXPECT_EQ(calls[0].prompt.find("Marmara"), std::string::npos);
  EXPECT_EQ(calls[0].prompt.find("- Urun (object)"), std::string::npos);

  // Forgets the two calls above, so that the final check speaks only for the empty and null
  // frames.
  calls.clear();
  const frame::Frame empty = frame::Frame::of_rows(0);
  // df still has rows here, so it is the emptiness of the frame meant for the model that stops the
  // generation.
  EXPECT_TRUE(run("tr", &empty).empty());
  // Called directly because run() always passes df. It also leaves the log alone, so the last
  // check covers this call and the one before it.
  EXPECT_TRUE(generate_batch_metric_specs(nullptr, "", "tr").empty());
  EXPECT_TRUE(calls.empty()) << "no model call for an empty frame";
  EXPECT_TRUE(tagged_lines().empty());
}

}  // namespace
}  // namespace vx::ai::interpret

namespace vx::ai {
namespace {

TEST(SemanticContext, EmptyForNoIdAndMissingWithoutAModel) {
  // A blank id is treated like an empty one, not looked up as a name.
  for (const char* id : {"", "   "}) {
    vx::testing::foundation_environment()->take_lines();
    const Json context = _get_semantic_context(id, Json::array({" a ", ""}), "tr");
    // Even with nothing to describe, the result has its full shape, so model, summary and
    // prompt_text can be read without checking for the keys.
    EXPECT_EQ(context["model"], Json::object()) << "'" << id << "'";
    EXPECT_EQ(context["summary"]["status"], "missing");
    EXPECT_EQ(context["prompt_text"], "");
    EXPECT_TRUE(vx::testing::foundation_environment()->take_lines().empty()) << "nothing logged";
  }
  // A real id without a model reports the same "missing" status. This part does not check the log,
  // unlike the loop above.
  const Json none = _get_semantic_context("etl-without-model", Json::array({"Bolge"}), "en");
  EXPECT_EQ(none["summary"]["status"], "missing");
  EXPECT_EQ(none["prompt_text"], "");
  EXPECT_TRUE(none["model"].is_object());
}

}  // namespace
}  // namespace vx::ai
