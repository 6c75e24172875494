// The three streaming clients of the language-model services: the OpenAI-compatible chat
// completions with server-sent events, Google Gemini's streamed content generation (asked for
// as server-sent events, alt=sse) and the Ollama-native chat with one JSON object per line.
//
// Each returns a ChunkStream of text chunks that sends its request on the first pull. A failed
// exchange never throws: it is the stream's last chunk, "Error: " and the description ("HTTP
// Error 401: Unauthorized", "timed out", ...). No description carries the request's address, so
// Gemini's key (it travels in the query) never reaches a log or an answer.
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::ai {

using vx::json::Json;

struct ChatMessage {
  std::string role;
  std::string content;
};

class ChunkStream {
 public:
  // The next chunk or nullopt at the end; may throw (turned into the failure chunk).
  using Pull = std::function<std::optional<std::string>()>;
  explicit ChunkStream(Pull pull) : pull_(std::move(pull)) {}

  // The next chunk; after the failure chunk or the end, nullopt. Never throws.
  std::optional<std::string> next();

 private:
  Pull pull_;
  bool ended_ = false;
};

// The Gemini service's address; tests and walks point the client elsewhere.
inline constexpr const char* kGeminiApiBase = "https://generativelanguage.googleapis.com";
// The Ollama-native client's address without a base.
inline constexpr const char* kOllamaLocalBase = "http://localhost:11434";

// Azure OpenAI's form: the key in an `api-key` header and `api-version` in the query.
struct AzureOptions {
  std::string api_version = "2024-10-21";
};

ChunkStream call_openai_compatible(const std::string& api_key, const std::string& base_url, const std::string& model,
                                   const std::vector<ChatMessage>& messages, double timeout = 45,
                                   const std::optional<AzureOptions>& azure = std::nullopt);

ChunkStream call_google_gemini(const std::string& api_key, const std::string& model,
                               const std::vector<ChatMessage>& messages, double timeout = 120,
                               const std::string& api_base = kGeminiApiBase);

ChunkStream call_ollama_native(const std::string& api_key, const std::string& base_url, const std::string& model,
                               const std::vector<ChatMessage>& messages, double timeout = 60);

// The request bodies as sent (JSON in the default written form, non-ASCII escaped).
std::string openai_chat_body(const std::string& model, const std::vector<ChatMessage>& messages, bool stream = true);
std::string gemini_body(const std::vector<ChatMessage>& messages);

}  // namespace vx::ai
