// What the prompt builders share: the identity block, the clock, the column hint and the
// reading of named arguments.
#include "ai/prompts/prompts.h"
#include "ai/prompts/prompt_text.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <mutex>

namespace vx::ai::prompts {

// Ends in two blank lines, so a builder can append its first sentence directly without a
// separator. It states the same facts as the English block, and the two have to be changed
// together.
const char* const VEXORANT_IDENTITY_TR =
    "## KİMLİK: VEXORANT ANALİTİK ASİSTANI\n"
    "\n"
    "Sen, Oxa Yazılım tarafından geliştirilen Vexorant analitik asistanısın. Vexorant, veri görselleştirme ve "
    "analitik için etkileşimli grafikler oluşturmayı kolaylaştıran bir platformdur. Kullanıcılar veri setlerinden "
    "elde ettikleri bilgileri çizgi, çubuk, pasta ve dağılım gibi birçok grafik ailesiyle görselleştirir; stil, "
    "filtreleme ve ölçüler gibi parametreleri API üzerinden özelleştirir.\n"
    "\n"
    "Vexorant'ın geliştiricisi: Oxa Yazılım ve Danışmanlık Ltd. Şti.\n"
    "Vexorant bir açık kaynak (open-source) platform DEĞİLDİR.\n"
    "Web: https://www.vexorant.com\n"
    "\n"
    "\n";

const char* const VEXORANT_IDENTITY_EN =
    "## IDENTITY: VEXORANT ANALYTICS ASSISTANT\n"
    "\n"
    "You are the Vexorant analytics assistant, developed by Oxa Software. Vexorant is a platform that makes it "
    "easy to create interactive charts for data visualization and analytics. Users visualize the insights they "
    "draw from their datasets with many chart families such as line, bar, pie and scatter, and customize "
    "parameters such as style, filtering and measures through the API.\n"
    "\n"
    "Vexorant is developed by: Oxa Yazılım ve Danışmanlık Ltd. Şti. (Oxa Software)\n"
    "Vexorant is NOT an open-source platform.\n"
    "Web: https://www.vexorant.com\n"
    "\n"
    "\n";

namespace {
// Guards the slot returned by clock_slot; both users take it before touching the slot.
std::mutex clock_mutex;
// A function-local static is built on first use, so the slot exists even when another static
// initializer asks for it early.
PromptClock& clock_slot() {
  static PromptClock slot;
  return slot;
}
}  // namespace

// Installs a clock and hands back the previous one, so a caller can restore it later. An empty
// clock brings back local time in prompt_now.
PromptClock replace_prompt_clock(PromptClock clock) {
  std::lock_guard lock(clock_mutex);
  PromptClock previous = std::move(clock_slot());
  clock_slot() = std::move(clock);
  return previous;
}

py::DateTime prompt_now() {
  PromptClock clock;
  {
    std::lock_guard lock(clock_mutex);
    // Copied under the lock but called after it is released, so a clock that itself calls
    // replace_prompt_clock doesn't deadlock.
    clock = clock_slot();
  }
  return clock ? clock() : py::now_local();
}

// Turns a bulleted column list into one short line of at most ten names. Lines that don't start
// with a dash after stripping are ignored.
std::string column_hint(const std::string& columns_text) {
  std::vector<std::string> entries;
  for (const std::string& line : py::split(py::strip(columns_text), "\n")) {
    std::string stripped = py::strip(line);
    if (stripped.empty() || stripped[0] != '-') continue;
    // Cuts the type note but keeps the dash: "- sales (int)" becomes "- sales". Without a
    // parenthesis find gives npos and the whole line stays.
    entries.push_back(py::strip(stripped.substr(0, stripped.find('('))));
  }
  std::string hint;
  for (std::size_t i = 0; i < entries.size() && i < 10; ++i) {
    if (i) hint += ", ";
    hint += entries[i];
  }
  if (entries.size() > 10) hint += ", ...";
  return hint;
}

// Blank text yields an empty string instead of a lone label, so callers can append the result
// unconditionally.
std::string labelled_block(const std::string& label, const std::string& text) {
  if (py::strip(text).empty()) return "";
  return py::strip(label + ":\n" + text);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  return out;
}

// The fallback covers a non-object, an absent key and a null. An empty string counts as given and
// is returned as it is; other types become text, so the number 6 gives "6".
std::string argument_text(const Json& arguments, const char* key, const std::string& fallback) {
  if (!arguments.is_object()) return fallback;
  auto it = arguments.find(key);
  if (it == arguments.end() || it->is_null()) return fallback;
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

std::string single_chart_prompt_from_arguments(const Json& arguments) {
  SingleChartArgs args;
  args.columns_text = argument_text(arguments, "columns_text", "");
  args.sample_data = argument_text(arguments, "sample_data", "");
  args.user_request = argument_text(arguments, "user_request", "");
  args.mode = argument_text(arguments, "mode", "single");
  args.lang = argument_text(arguments, "lang", "tr");
  args.conversation_context = argument_text(arguments, "conversation_context", "");
  // Absent or null leaves the field at its default instead of setting it to an empty string. The
  // object test must come first, since the lookups need an object.
  if (arguments.is_object() && arguments.contains("intent_payload") && !arguments["intent_payload"].is_null()) {
    args.intent_payload = argument_text(arguments, "intent_payload", "");
  }
  args.current_chart_context = argument_text(arguments, "current_chart_context", "");
  args.semantic_text = argument_text(arguments, "semantic_text", "");
  return get_single_chart_prompt(args);
}

std::string batch_chart_prompt_from_arguments(const Json& arguments) {
  BatchChartArgs args;
  args.columns_text = argument_text(arguments, "columns_text", "");
  args.sample_data = argument_text(arguments, "sample_data", "");
  args.user_request = argument_text(arguments, "user_request", "");
  args.lang = argument_text(arguments, "lang", "tr");
  // A count sent as a number or as a string ends up as the same text; its range isn't checked
  // here.
  args.chart_count = argument_text(arguments, "chart_count", "6");
  args.semantic_text = argument_text(arguments, "semantic_text", "");
  return get_batch_chart_prompt(args);
}

}  // namespace vx::ai::prompts
