// The prompt builders of the AI tasks: chart intent and specification, batch charts, the
// playground's intent question and its text answer, and the base chart-code prompt. Pure text
// functions: "tr" gives the Turkish text, any other language the English one. The only input
// besides the arguments is the date and time line, read from a replaceable clock.
#pragma once

#include "platform/json/json.h"
#include "platform/py/datetime.h"

#include <functional>
#include <optional>
#include <string>

namespace vx::ai::prompts {

using vx::json::Json;

// The product's web address shown by the identity texts.
inline constexpr const char* kVexorantWebAddress = "https://www.vexorant.com";

// The identity block that opens the chart prompts.
extern const char* const VEXORANT_IDENTITY_TR;
extern const char* const VEXORANT_IDENTITY_EN;

// The local wall clock the prompts print; tests put a fixed one in place for a while.
using PromptClock = std::function<py::DateTime()>;
PromptClock replace_prompt_clock(PromptClock clock);  // an empty clock restores the system's
py::DateTime prompt_now();

class ScopedPromptClock {
 public:
  explicit ScopedPromptClock(PromptClock clock) : previous_(replace_prompt_clock(std::move(clock))) {}
  ~ScopedPromptClock() { replace_prompt_clock(std::move(previous_)); }
  ScopedPromptClock(const ScopedPromptClock&) = delete;
  ScopedPromptClock& operator=(const ScopedPromptClock&) = delete;

 private:
  PromptClock previous_;
};

// A system prompt asking for chart code under twelve rules.
std::string get_base_prompt(const std::string& columns_text, const std::string& sample_data,
                            const std::string& lang = "tr");

struct SingleChartArgs {
  std::string columns_text;
  std::string sample_data;
  std::string user_request;
  std::string mode = "single";  // exactly "intent" asks for the intent; anything else for the metric spec
  std::string lang = "tr";
  std::string conversation_context;
  std::optional<std::string> intent_payload;  // the locked plan as JSON text
  std::string current_chart_context;
  std::string semantic_text;
};
std::string get_single_chart_prompt(const SingleChartArgs& args);

struct BatchChartArgs {
  std::string columns_text;
  std::string sample_data;
  std::string user_request;
  std::string lang = "tr";
  std::string chart_count = "6";  // inserted by its text form
  std::string semantic_text;
};
std::string get_batch_chart_prompt(const BatchChartArgs& args);

struct PlaygroundArgs {
  std::string columns_text;
  std::string sample_data;
  std::string user_request;
  std::string lang = "tr";
  std::string conversation_context;
  std::string semantic_text;
};
std::string get_playground_intent_prompt(const PlaygroundArgs& args);
std::string get_text_answer_prompt(const PlaygroundArgs& args);
// What follows a column's line of the playground's column list when the file headed the column
// otherwise than SQL names it: ', dosyadaki başlığı "Birim Fiyat"' (en: ', headed "Birim Fiyat"
// in the file').
std::string playground_column_header(std::string_view header, std::string_view lang);

// The builders as the gateway's slots call them: one object of named arguments. A missing or
// null argument takes its default; a value that is not text is written by its text form.
std::string single_chart_prompt_from_arguments(const Json& arguments);
std::string batch_chart_prompt_from_arguments(const Json& arguments);

// The column hint of the chart prompts: the "- name" entries of the column lines (cut before
// their first "("), the first ten joined by ", ", with ", ..." when there are more.
std::string column_hint(const std::string& columns_text);

}  // namespace vx::ai::prompts
