// POST /api/chat_stream: one turn of the chart assistant. The endpoint settles everything before
// the answer starts (session, dataset, approval, masking, prompt context and the intent call);
// the answer stages then stream progress markers and a chart, a text answer or an error.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/stream.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::ai::interpret {

using vx::json::Json;

inline constexpr double kChatStageTimeout = 75;

// What the answer stages work from, fixed when the answer starts.
struct ChatTurn {
  std::string msg;
  Json current_spec;  // the request's current_metric_spec (null when none)
  Json history;
  std::string lang = "tr";
  std::shared_ptr<const frame::Frame> df;  // unmasked; only the rule-based steps read it
  std::string cols_text, sample, prompt_context, cur_ctx;
  std::function<std::string(const std::string& key)> t;  // the translation of a key
  std::string intent_text;
  std::optional<Json> payload_intent;
  Json chart_intent = Json::object();  // the plan after the request's family and grain hints
  std::string mode = "text";
};

// The answer's chunks, produced one per call while the answer is sent: three or four STATUS
// markers, then an ERROR marker, a text, or the chart's summary with its block.
web::ChunkGenerator chat_answer_chunks(ChatTurn turn);

web::Response api_chat_stream(web::Request& request);

}  // namespace vx::ai::interpret
