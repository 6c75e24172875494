// Replaying a dataset's transformation steps.
#include "data/etl/steps.h"

#include "platform/log/logger.h"
#include "platform/py/str.h"

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace vx::etl {
namespace {

// The engine is read and replaced only while holding the lock, as it can be swapped while another
// thread replays steps.
struct EngineSlot {
  std::mutex lock;
  StepEngine engine;
};

EngineSlot& slot() {
  // Built on first use, so an engine can be installed even during static initialisation.
  static EngineSlot s;
  return s;
}

std::string text_param(const Json& params, const char* key) {
  if (!params.is_object()) return "";
  auto it = params.find(key);
  // A falsy value counts as absent, which lets an empty "code" fall back to "script".
  if (it == params.end() || !py::truthy(*it)) return "";
  return py::str(*it);
}

// The words of a script, lower-cased (runs of ASCII letters, digits and "_"). Quoted texts and
// comments are not told apart: a word there only makes the check answer "whole result", which
// is always correct, merely slower.
std::vector<std::string> words_of(const std::string& script) {
  std::vector<std::string> words;
  std::string current;
  // Unsigned, because std::isalnum is undefined for negative char values such as UTF-8 bytes.
  for (unsigned char c : script) {
    if (std::isalnum(c) || c == '_') {
      current.push_back(static_cast<char>(std::tolower(c)));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before the next word.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool script_needs_whole_result(const std::string& script) {
  const std::vector<std::string> words = words_of(script);
  // Compares whole words: "GROUP\n BY" becomes "group", "by" and matches, while "overall" does not
  // match "over".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "over") return true;
    if (words[i] == "group" && i + 1 < words.size() && words[i + 1] == "by") return true;
  }
  return false;
}

}  // namespace

void set_step_engine(StepEngine engine) {
  std::lock_guard guard(slot().lock);
  slot().engine = std::move(engine);
}

bool has_step_engine() {
  std::lock_guard guard(slot().lock);
  return static_cast<bool>(slot().engine);
}

frame::Frame apply_etl_steps(const frame::Frame& df, const Json& steps) {
  if (df.num_rows() == 0 || !steps.is_array() || steps.empty()) return df;
  // The engine is copied under the lock and run after its release, so a long replay does not block
  // other callers and an engine calling has_step_engine() cannot deadlock.
  StepEngine engine;
  {
    std::lock_guard guard(slot().lock);
    engine = slot().engine;
  }
  if (!engine) return df;
  return engine(df, steps);
}

bool steps_need_whole_result(const Json& steps) {
  if (!steps.is_array()) return false;
  for (const Json& step : steps) {
    if (!step.is_object()) continue;
    // A missing type becomes null, matches neither name and leaves the step to chunked replay.
    const Json type = step.value("type", Json());
    if (type == "python") return true;
    if (type == "dsl") {
      const Json params = step.value("params", Json::object());
      std::string script = text_param(params, "code");
      if (script.empty()) script = text_param(params, "script");
      if (script_needs_whole_result(script)) return true;
    }
  }
  return false;
}

}  // namespace vx::etl
