// The chat history and the assistant's identity as prompt texts.
#include "ai/interpret/interpret.h"

#include "ai/prompts/prompts.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <deque>

namespace vx::ai::interpret {
namespace {

// Every "<!--" up to the nearest following "-->" goes; an unclosed comment stays.
std::string without_html_comments(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("<!--", pos);
    if (open == std::string::npos) break;
    // The end is searched from behind the four opening characters, so in "<!-->" the dashes of the
    // opening cannot also serve as its end.
    const std::size_t close = text.find("-->", open + 4);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    pos = close + 3;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// A missing member gives the empty text, while one that is there but not a string goes through
// py::str, null included.
std::string text_of_member(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) return "";
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

}  // namespace

std::string _normalize_chat_history_for_prompt(const Json& history, std::size_t max_items) {
  if (!history.is_array() || max_items == 0) return "";
  // The deque is a sliding window over the usable lines. With max_items 2 and usable entries a, b,
  // c, pushing c drops a, and the result reads b, then c, oldest first.
  std::deque<std::string> lines;
  for (const Json& entry : history) {
    if (!entry.is_object()) continue;
    const std::string role = py::upper(text_of_member(entry, "role"));
    // The comments go before the strip, so a message that holds only an HTML comment ends up empty
    // and is skipped.
    const std::string content = py::strip(without_html_comments(text_of_member(entry, "content")));
    if (role.empty() || content.empty()) continue;
    lines.push_back(role + ": " + content);
    // The limit is applied after the skips, so unusable entries take no place away from older
    // usable ones.
    if (lines.size() > max_items) lines.pop_front();
  }
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

std::string _build_vexorant_identity_system_message(const std::string& lang) {
  const std::string web = std::string("Web: ") + prompts::kVexorantWebAddress;
  // The comparison is exact: "TR" or "tr-TR" gets the English text here, although
  // _build_metric_spec_description takes both as Turkish.
  if (lang == "tr") {
    return "Sen Vexorant analitik asistanısın. Vexorant, Oxa Yazılım ve Danışmanlık Ltd. Şti. tarafından geliştirilen "
           "bir veri görselleştirme ve analitik platformudur.\n"
           "Vexorant bir açık kaynak (open-source) platform DEĞİLDİR.\n" +
           web + "\nSadece veri görselleştirme ve analiz konularında yardımcı olursun.";
  }
  return "You are Vexorant analytics assistant. Vexorant is a data visualization and analytics platform developed by "
         "Oxa Yazılım ve Danışmanlık Ltd. Şti. (Oxa Software).\n"
         "Vexorant is NOT an open-source platform.\n" +
         web + "\nYou help with data visualization and analysis.";
}

}  // namespace vx::ai::interpret
