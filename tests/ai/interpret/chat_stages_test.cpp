// The chart assistant's answer stages against a scripted provider (no HTTP): the six chunk
// sequences, chunk for chunk, what the specification prompt is given, and the fallbacks.
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "ai/gateway/stream_markers.h"
#include "ai/interpret/chart_rules.h"
#include "ai/interpret/chat_stream.h"
#include "ai/interpret/interpret.h"
#include "ai/prompts/prompts.h"
#include "platform/text/regex.h"
#include "platform/web/app.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::ai::interpret {
namespace {

// Drives the answer half of a chat turn without a web request: a ChatTurn is built as if the
// intent call had already replied, handed to chat_answer_chunks, and the generator's chunks are
// compared one by one. The provider is swapped for a scripted function that records its prompts,
// so an empty record shows that no further model call was made. The captured log lines are shared
// through the environment and are emptied at the start of a run, so a log check must directly
// follow the run it is about.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

std::string S(const std::string& key) { return _stream_status_marker("T:" + key); }

class ChatStages : public ::testing::Test {
 protected:
  // The app is static so that it outlives this function and is still there when the tests run. Of
  // the pluggable functions just the two chart prompt builders are passed; the others stay null.
  static void SetUpTestSuite() {
    static web::App app(web::AppConfig{.secret_key = "chat-stages"});
    init_ai_provider(app, "", nullptr, nullptr, nullptr, prompts::single_chart_prompt_from_arguments,
                     prompts::batch_chart_prompt_from_arguments, nullptr, nullptr, nullptr);
  }

  // Repeats the steps between the intent reply and the answer stages, each feeding the next: cut
  // the JSON out of the raw text, split it into mode and plan, then let the words of the request
  // adjust the plan. A test that changes the plan afterwards must set mode and chart_intent
  // itself, because they are computed here once.
  ChatTurn turn(const std::string& msg, const std::string& intent_text, const std::string& lang = "en") {
    ChatTurn t;
    t.msg = msg;
    t.lang = lang;
    t.df = std::make_shared<const frame::Frame>(frame::Frame::from_columns(
        {{"country", frame::Column::strings({"France", "USA"})}, {"sales", frame::Column::float64({1, 2})}}));
    t.cols_text = "- country (object)\n- sales (float64)";
    t.sample = "### sample";
    t.t = [](const std::string& key) { return "T:" + key; };
    t.intent_text = intent_text;
    t.payload_intent = _extract_json_fragment(intent_text);
    const SplitPayload split = _split_metric_spec_payload(t.payload_intent);
    t.mode = split.mode;
    // A reply without a plan starts from an empty object, so the family hint still has something
    // to write to.
    t.chart_intent = _apply_request_family_hint(split.chart_intent.value_or(Json::object()), msg);
    return t;
  }
  // Takes the turn by value, so a test can run the same turn twice. Taking the log lines first
  // discards what earlier runs wrote.
  std::vector<std::string> run(ChatTurn t) {
    env->take_lines();
    std::vector<std::string> chunks;
    web::ChunkGenerator next = chat_answer_chunks(std::move(t));
    while (auto chunk = next()) chunks.push_back(*chunk);
    return chunks;
  }
  // The returned guard has to be held in a local for as long as the scripted reply is needed. The
  // lambda writes to this fixture's prompts_sent and so must not outlive the test.
  ScopedProviderCall reply(std::function<std::string()> answer) {
    return ScopedProviderCall([this, answer](const std::string& prompt, const std::optional<std::string>& system, double timeout) {
      prompts_sent.push_back(prompt);
      // Checked inside the call, so each scripted call also proves the timeout and the system text
      // it was given.
      EXPECT_EQ(timeout, 75);
      EXPECT_TRUE(system && system->find("Vexorant") != std::string::npos);
      return ProviderReply{answer(), 1, std::nullopt};
    });
  }
  // The lazy match ends at the full end marker and DOTALL lets it cross line breaks, so a bare -->
  // inside a title does not cut the JSON short. An answer without a block gives null.
  static Json block_of(const std::string& answer) {
    const auto found = text::search("<!-- METRIC_SPEC_START (.+?) METRIC_SPEC_END -->", answer, text::DOTALL);
    return found ? json::loads(found->group(1)) : Json();
  }
  // Matches by prefix and empties the captured lines as it reads them, so a second call after the
  // same run finds nothing.
  bool logged(const std::string& line) {
    for (const std::string& l : env->take_lines())
      if (l.starts_with(line)) return true;
    return false;
  }

  std::vector<std::string> prompts_sent;
};

// The label holds non-ASCII letters on purpose: PlannedChart uses them to tell an escaped prompt
// from an unescaped answer.
const char* kIntent = R"({"response_mode": "chart", "chart_intent": {"chart_family": "bar", "x_dimension": "country",
  "measure_requests": [{"label": "Satış", "column": "sales", "aggregation": "sum"}]}})";

TEST_F(ChatStages, StyleOnlyAndRuleBasedChartsNeedNoSecondCall) {
  auto guard = reply([] { return std::string("unused"); });
  // The intent reply is plain text, yet the turn has a current chart and the message asks for red
  // and blue, which is enough to restyle that chart without a plan.
  ChatTurn styled = turn("renkleri kırmızı ve mavi yap", R"({"response_mode": "text", "text": "ok"})");
  styled.current_spec = J(R"({"chart_family": "bar", "x_dimension": "country", "measures": [{"column": "sales"}]})");
  const auto chunks = run(styled);
  // Three status chunks and the answer. A specification call would put a building_plan status in
  // between and make it five.
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0], S("chart_wizard.ai_status_analyzing_dataset"));
  EXPECT_EQ(chunks[1], S("chart_wizard.ai_status_understanding_request"));
  EXPECT_EQ(chunks[2], S("chart_wizard.ai_status_preparing_response"));
  const Json spec = block_of(chunks[3]);
  EXPECT_EQ(spec["edit_mode"], "modify");
  // The message names red before blue, but the list comes back blue first, so its order is not
  // that of the request.
  EXPECT_EQ(spec["style"]["colors"], J(R"(["#0000FF", "#FF0000"])"));
  // The current chart has no title, which leaves the general heading.
  EXPECT_TRUE(chunks[3].starts_with("### AI Chart\n")) << chunks[3];
  EXPECT_TRUE(chunks[3].ends_with(" METRIC_SPEC_END -->"));

  // Mode "text", the request names a family: the rule-based chart instead of the text.
  const auto ruled = run(turn("bar chart of sales by country", "Error: Request timed out"));
  ASSERT_EQ(ruled.size(), 4u);
  EXPECT_EQ(ruled[2], S("chart_wizard.ai_status_preparing_response"));
  EXPECT_EQ(block_of(ruled[3])["chart_family"], "bar");
  EXPECT_TRUE(prompts_sent.empty()) << "no second model call";
}

TEST_F(ChatStages, TextAnswers) {
  auto guard = reply([] { return std::string("unused"); });
  // Pairs of raw intent reply and last chunk. An empty text member shows the whole raw reply, a
  // reply that is not JSON is shown as it stands, and an empty reply gives the translated apology.
  // The message names no chart family, so no rule-based chart takes over.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"response_mode": "text", "text": "Merhaba!"})", "Merhaba!"},
      {R"({"response_mode": "chart", "text": "No plan here"})", "No plan here"},  // chart mode without a plan
      {R"({"response_mode": "text", "text": ""})", R"({"response_mode": "text", "text": ""})"},
      {"AI Error", "AI Error"},
      {"", "T:chart_wizard.response_not_understood"},
  };
  for (const auto& [intent, shown] : cases) {
    const auto chunks = run(turn("what is this dataset about?", intent));
    ASSERT_EQ(chunks.size(), 4u) << intent;
    EXPECT_EQ(chunks[2], S("chart_wizard.ai_status_preparing_response"));
    EXPECT_EQ(chunks[3], shown);
  }
  EXPECT_TRUE(prompts_sent.empty());
}

TEST_F(ChatStages, PlannedChart) {
  auto guard = reply([] {
    // Prose stands before the JSON, the title contains a comment end, and the family contradicts
    // the plan's "bar"; the checks below cover each of the three.
    return std::string(R"(Here: {"title": "Satışlar --> <b>x</b>", "chart_family": "line", "x_dimension": "country",
      "measures": [{"label": "Satış", "column": "sales", "aggregation": "sum"}]})");
  });
  const auto chunks = run(turn("ülkelere göre satış", kIntent));
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[2], S("chart_wizard.ai_status_building_plan"));
  EXPECT_EQ(chunks[3], S("chart_wizard.ai_status_preparing_response"));
  const Json spec = block_of(chunks[4]);
  EXPECT_EQ(spec["chart_family"], "bar") << "the locked plan's family wins";
  EXPECT_EQ(spec["title"], "Satışlar --> <b>x</b>") << "found whole past its own -->";
  EXPECT_NE(chunks[4].find(R"("title":"Satışlar --> <b>x</b>")"), std::string::npos) << "compact, letters unescaped";
  ASSERT_EQ(prompts_sent.size(), 1u);
  EXPECT_NE(prompts_sent[0].find("Sat\\u0131\\u015f"), std::string::npos) << "the plan is sent with escapes";
  EXPECT_EQ(prompts_sent[0].find("\"Satış\""), std::string::npos);
}

TEST_F(ChatStages, ScatterLabelsFromTheColumnsAlone) {
  auto guard = reply([] {
    return std::string(R"({"chart_family": "scatter", "x_dimension": "sales", "measures": [{"column": "sales"}]})");
  });
  ChatTurn t = turn("scatter of sales with point labels", kIntent);
  // The column text from turn() still lists country and sales, so the label column found below has
  // to come from the frame.
  t.df = std::make_shared<const frame::Frame>(frame::Frame::from_columns(
      {{"product name", frame::Column::strings({"Kalem", "Defter"})}, {"sales", frame::Column::float64({1, 2})}}));
  // A weak pointer watches the rows without owning them. The turn is moved into the generator for
  // the same reason: a copy left here would keep the rows alive.
  std::weak_ptr<const frame::Frame> rows = t.df;
  auto stages = chat_answer_chunks(std::move(t));
  // Pulls analyzing, understanding and building_plan. The model is called when the fourth chunk is
  // asked for, so this is the last moment before it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(stages());
  EXPECT_TRUE(rows.expired()) << "the rows are let go before the model call";
  stages();
  const auto answer = stages();
  ASSERT_TRUE(answer);
  // Neither the plan nor the model's reply names a label column; the words "point labels" in the
  // request bring it in.
  EXPECT_EQ(block_of(*answer)["label_dimension"], "product name");
  EXPECT_EQ(block_of(*answer)["presentation"]["show_labels"], "end");
}

TEST_F(ChatStages, FailuresOfTheSpecificationStage) {
  {
    auto guard = ScopedProviderCall([](const std::string&, const std::optional<std::string>&, double) -> ProviderReply {
      throw std::runtime_error("Read timed out");
    });
    const auto chunks = run(turn("sales", kIntent));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2], S("chart_wizard.ai_status_building_plan"));
    // The words "timed out" in the exception select the time-out text; the next block's
    // "connection refused" gets the general provider error.
    EXPECT_EQ(chunks[3], _stream_error_marker("T:chart_wizard.ai_provider_timeout"));
  }
  {
    ChatTurn t = turn("sales", kIntent);
    // Leaves a {stage} placeholder in the text, so the check below can see it filled in as "spec".
    t.t = [](const std::string& key) { return key + " ({stage})"; };
    auto guard = ScopedProviderCall([](const std::string&, const std::optional<std::string>&, double) -> ProviderReply {
      throw std::runtime_error("connection refused");
    });
    const auto chunks = run(t);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[3], _stream_error_marker("chart_wizard.ai_provider_error (spec)"));
    EXPECT_TRUE(logged("[AI_CHAT_STREAM] spec_provider_failed stage=spec error=connection refused"));
  }
  {
    // A time-out reported in the reply: the plan's chart.
    auto guard = reply([] { return std::string("Error: Request timed out"); });
    const auto chunks = run(turn("sales", kIntent));
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(block_of(chunks[4])["chart_family"], "bar");
    // The label is the one from kIntent's measure_requests, which shows that the plan was turned
    // into measures.
    EXPECT_EQ(block_of(chunks[4])["measures"][0]["label"], "Satış");
  }
  // These two texts carry no "T:" prefix: they are chosen by the turn's lang and do not pass
  // through the translator.
  for (const auto& [lang, plan_text, chart_text] :
       {std::tuple{"tr", "Plan oluşturulamadı.", "Grafik oluşturulamadı."},
        std::tuple{"en", "Plan could not be created.", "Chart could not be created."}}) {
    // A plan without measures and an answer without a specification.
    ChatTurn t = turn("sales", "{}", lang);
    // The intent text "{}" yields no plan, so mode and plan are set by hand to reach the
    // specification stage.
    t.mode = "chart";
    t.chart_intent = J(R"({"chart_family": "pie"})");
    {
      auto guard = reply([] { return std::string("no json"); });
      const auto chunks = run(t);
      ASSERT_EQ(chunks.size(), 4u);
      EXPECT_EQ(chunks[2], S("chart_wizard.ai_status_building_plan"));
      EXPECT_EQ(chunks[3], _stream_error_marker(plan_text));
    }
    {
      // An answer with a family but no usable measure, over an unusable plan: nothing remains.
      auto guard = reply([] { return std::string(R"({"chart_family": "bar", "measures": []})"); });
      const auto chunks = run(t);
      ASSERT_EQ(chunks.size(), 4u);
      EXPECT_EQ(chunks[3], _stream_error_marker(chart_text));
    }
  }
}

TEST_F(ChatStages, EditOfTheCurrentChart) {
  auto guard = reply([] {
    return std::string(R"({"chart_family": "bar", "measures": [{"column": "sales", "aggregation": "sum"}]})");
  });
  // Plan and model reply both say bar while the message says line. Neither gives a title or an
  // axis, so those can come from the current chart alone.
  ChatTurn t = turn("make it a line chart", R"({"response_mode": "chart", "chart_intent": {"edit_mode": "modify",
    "chart_family": "bar", "measure_requests": [{"column": "sales", "aggregation": "sum"}]}})");
  t.current_spec = J(R"({"title": "Sales by country", "chart_family": "bar", "x_dimension": "country",
    "style": {"palette": "ocean"}, "measures": [{"label": "Sales", "column": "sales", "aggregation": "sum"}]})");
  EXPECT_EQ(t.chart_intent["chart_family"], "line") << "the request's words override the plan";
  const auto chunks = run(t);
  ASSERT_EQ(chunks.size(), 5u);
  const Json spec = block_of(chunks[4]);
  EXPECT_EQ(spec["chart_family"], "line");
  EXPECT_EQ(spec["x_dimension"], "country");
  EXPECT_EQ(spec["title"], "Sales by country");
  EXPECT_EQ(spec["style"]["palette"], "ocean");
  EXPECT_EQ(spec["edit_mode"], "modify");
  // The same measure is in the current chart and in the reply, and it must not appear twice.
  EXPECT_EQ(spec["measures"].size(), 1u);
}

}  // namespace
}  // namespace vx::ai::interpret
