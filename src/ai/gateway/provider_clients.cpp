// The streaming provider clients over the HTTP line reader.
#include "ai/gateway/provider_clients.h"

#include "platform/http/client.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/utf8.h"
#include "platform/text/replace.h"

#include <memory>
#include <stdexcept>

namespace vx::ai {
namespace {


// Builds the request for each provider family and turns its streamed answer into text chunks, one
// per pull. Each client wraps a line reader in a closure given to ChunkStream; the closure reads
// lines until one yields text, returns nullopt at the end and throws on an answer of the wrong
// shape. ChunkStream::next() is the one place where those exceptions become the final "Error: "
// chunk, so the parsing helpers here may throw freely. Reader and progress live in shared state
// that the closure keeps between pulls.
Json messages_json(const std::vector<ChatMessage>& messages) {
  Json list = Json::array();
  for (const ChatMessage& m : messages) list.push_back(Json{{"role", m.role}, {"content", m.content}});
  return list;
}

std::string checked_utf8(std::string line) {
  // Checked before parsing, so that broken bytes end the stream with this text.
  if (!py::is_valid_utf8(line)) throw std::runtime_error("'utf-8' codec can't decode the answer line");
  return line;
}

Json parse_line(const std::string& text) { return json::loads(text); }

// The text of one OpenAI-compatible event; nullopt when it carries none.
std::optional<std::string> openai_event_text(const Json& event) {
  if (!event.is_object()) throw std::runtime_error("unexpected answer: an event that is not an object");
  // A missing list is replaced by one empty choice, which leads to "no text" and lets the stream
  // go on; a list that is present but empty is an error two lines below.
  Json choices = event.contains("choices") ? event["choices"] : Json::array({Json::object()});
  if (!choices.is_array()) throw std::runtime_error("unexpected answer: 'choices' is not a list");
  if (choices.empty()) throw std::runtime_error("unexpected answer: empty 'choices'");
  const Json& first = choices[0];
  if (!first.is_object()) throw std::runtime_error("unexpected answer: a choice that is not an object");
  Json delta = first.contains("delta") ? first["delta"] : Json::object();
  if (!delta.is_object()) throw std::runtime_error("unexpected answer: a delta that is not an object");
  auto content = delta.find("content");
  // Null and "" count as no text, so an event that brings just a role is passed over by the
  // caller's loop.
  if (content == delta.end() || !py::truthy(*content)) return std::nullopt;
  return content->is_string() ? content->get<std::string>() : py::str(*content);
}

// The content of an Ollama `message`; "" when it carries none.
std::string ollama_message_text(const Json& object) {
  if (!object.is_object()) throw std::runtime_error("unexpected answer: a line that is not an object");
  // A line without a message gives "", as a closing line may; a message of another type is an
  // error.
  Json message = object.contains("message") ? object["message"] : Json::object();
  if (!message.is_object()) throw std::runtime_error("unexpected answer: a message that is not an object");
  auto content = message.find("content");
  if (content == message.end() || !py::truthy(*content)) return "";
  return content->is_string() ? content->get<std::string>() : py::str(*content);
}

}  // namespace

// Once ended_ is set, pull_ is not called again. The failure paths rely on this, since they empty
// pull_ and calling an empty std::function throws.
std::optional<std::string> ChunkStream::next() {
  if (ended_) return std::nullopt;
  try {
    std::optional<std::string> chunk = pull_();
    // A normal end keeps pull_, so what it holds lives until the stream itself is destroyed.
    if (!chunk) ended_ = true;
    return chunk;
  } catch (const std::exception& e) {
    ended_ = true;
    pull_ = nullptr;  // releases the connection
    return "Error: " + std::string(e.what());
  } catch (...) {
    ended_ = true;
    pull_ = nullptr;
    return std::string("Error: unknown failure");
  }
}

// Shared by the OpenAI-compatible and the Ollama clients; the latter also uses it with `stream`
// false for its second request.
std::string openai_chat_body(const std::string& model, const std::vector<ChatMessage>& messages, bool stream) {
  return json::dumps(Json{{"model", model}, {"messages", messages_json(messages)}, {"stream", stream}});
}

std::string gemini_body(const std::vector<ChatMessage>& messages) {
  Json contents = Json::array();
  for (const ChatMessage& m : messages) {
    // System messages are not put into the contents. Of system, user and assistant, two entries
    // remain, with the roles "user" and "model".
    if (m.role == "system") continue;
    contents.push_back(Json{{"role", m.role == "user" ? "user" : "model"}, {"parts", Json::array({Json{{"text", m.content}}})}});
  }
  return json::dumps(Json{{"contents", contents}});
}

ChunkStream call_openai_compatible(const std::string& api_key, const std::string& base_url, const std::string& model,
                                   const std::vector<ChatMessage>& messages, double timeout,
                                   const std::optional<AzureOptions>& azure) {
  std::string url = py::rstrip(base_url, "/");
  // A base that already names the full path is kept; one ending in "/v1/" becomes
  // "/v1/chat/completions". The slash is stripped first so that both the test and the join work.
  if (!url.ends_with("/chat/completions")) url += "/chat/completions";
  http::PostRequest request{.url = url, .headers = {{"Content-Type", "application/json"}},
                            .body = openai_chat_body(model, messages), .timeout_seconds = timeout};
  if (azure) {
    // The query must come after the path is complete.
    request.url += "?api-version=" + azure->api_version;
    request.headers.emplace_back("api-key", api_key);
  } else {
    request.headers.emplace_back("Authorization", "Bearer " + api_key);
  }
  // std::function needs a copyable callable, and a shared pointer lets its copies use one reader
  // and one position in the answer.
  auto reader = std::make_shared<http::LineReader>(std::move(request));
  return ChunkStream([reader]() -> std::optional<std::string> {
    while (std::optional<std::string> raw = reader->next_line()) {
      const std::string line = py::strip(checked_utf8(std::move(*raw)));
      // Blank separators and other event-stream fields are skipped. The 6 below is the length of
      // "data: ".
      if (!line.starts_with("data: ")) continue;
      const std::string payload = line.substr(6);
      if (payload == "[DONE]") return std::nullopt;
      // Events without text do not end the pull; the loop reads on to the next one.
      if (std::optional<std::string> text = openai_event_text(parse_line(payload))) return text;
    }
    // A connection that closes without "[DONE]" is a normal end too.
    return std::nullopt;
  });
}

ChunkStream call_google_gemini(const std::string& api_key, const std::string& model,
                               const std::vector<ChatMessage>& messages, double timeout, const std::string& api_base) {
  http::PostRequest request{.url = py::rstrip(api_base, "/") + "/v1beta/models/" + model + ":streamGenerateContent?alt=sse&key=" + api_key,
                            .headers = {{"Content-Type", "application/json"}},
                            .body = gemini_body(messages),
                            .timeout_seconds = timeout};
  // One event can hold several text parts while a pull returns one, so the rest waits here.
  struct State {
    explicit State(http::PostRequest r) : reader(std::move(r)) {}
    http::LineReader reader;
    std::vector<std::string> pending;  // texts of the last event not yet handed out
    std::size_t next = 0;
  };
  auto state = std::make_shared<State>(std::move(request));
  auto pull = [state]() -> std::optional<std::string> {
    while (true) {
      // With parts "a" and "b", the first pull reads the event and returns "a", the second returns
      // "b" without reading, and the third goes back to the reader.
      if (state->next < state->pending.size()) return state->pending[state->next++];
      std::optional<std::string> raw = state->reader.next_line();
      if (!raw) return std::nullopt;
      const std::string line = py::strip(checked_utf8(std::move(*raw)));
      if (!line.starts_with("data: ")) continue;
      const Json object = parse_line(line.substr(6));
      if (object.is_array()) continue;
      if (!object.is_object()) throw std::runtime_error("unexpected answer: an event that is not an object");
      // Reached when every pending text has been handed out, so clearing loses nothing.
      state->pending.clear();
      state->next = 0;
      auto candidates = object.find("candidates");
      // An event without candidates is skipped, but an empty or malformed list is a failure.
      if (candidates == object.end()) continue;
      if (!candidates->is_array() || candidates->empty()) throw std::runtime_error("unexpected answer: no candidate");
      const Json& first = (*candidates)[0];
      if (!first.is_object()) throw std::runtime_error("unexpected answer: a candidate that is not an object");
      Json content = first.contains("content") ? first["content"] : Json::object();
      if (!content.is_object()) throw std::runtime_error("unexpected answer: content that is not an object");
      Json parts = content.contains("parts") ? content["parts"] : Json::array();
      if (!parts.is_array()) throw std::runtime_error("unexpected answer: parts that are not a list");
      // Parts of other kinds, without a text member, are passed over.
      for (const Json& part : parts)
        if (part.is_object() && part.contains("text"))
          state->pending.push_back(part["text"].is_string() ? part["text"].get<std::string>() : py::str(part["text"]));
    }
  };
  // The key travels in the address: whatever a failure text says, it never says the key.
  return ChunkStream([pull = std::move(pull), api_key]() -> std::optional<std::string> {
    try {
      return pull();
    } catch (const std::exception& e) {
      std::string text = e.what();
      // An empty key is left out, as there would be nothing to search for.
      if (!api_key.empty()) text = vx::text::replace_all(std::move(text), api_key, "***");
      throw std::runtime_error(text);
    }
  });
}

ChunkStream call_ollama_native(const std::string& api_key, const std::string& base_url, const std::string& model,
                               const std::vector<ChatMessage>& messages, double timeout) {
  std::string url = py::rstrip(base_url.empty() ? std::string(kOllamaLocalBase) : base_url, "/");
  // An address ending in proxy.php, as relay_base() builds it, is the complete target and must not
  // get a path added.
  if (!url.ends_with("proxy.php") && !url.ends_with("/chat")) url += "/chat";
  http::PostRequest request{.url = url, .headers = {{"Content-Type", "application/json"}},
                            .body = openai_chat_body(model, messages, true), .timeout_seconds = timeout};
  if (!api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_key);
  struct State {
    http::PostRequest request;
    std::unique_ptr<http::LineReader> reader;
    bool seen_text = false;
    bool reading_done = false;
    bool fallback_done = false;
    std::string model;
    std::vector<ChatMessage> messages;
  };
  auto state = std::make_shared<State>();
  // The copy has to be taken before the request is moved into the reader; the second,
  // non-streaming request is made from it.
  state->request = request;
  state->model = model;
  state->messages = messages;
  state->reader = std::make_unique<http::LineReader>(std::move(request));
  return ChunkStream([state]() -> std::optional<std::string> {
    while (!state->reading_done) {
      std::optional<std::string> raw = state->reader->next_line();
      if (!raw) {
        state->reading_done = true;
        break;
      }
      const Json object = parse_line(checked_utf8(std::move(*raw)));
      // This call also proves that the line is an object, which the lookup of "done" below depends
      // on.
      std::string text = ollama_message_text(object);
      // Noted before the text is returned, so a last line with both "done" and text still delivers
      // its text, and the next pull leaves the loop at once.
      if (py::truthy(object.value("done", Json(false)))) state->reading_done = true;
      if (!text.empty()) {
        state->seen_text = true;
        return text;
      }
    }
    // Lets go of the first reader before a second request may start; on later pulls it is already
    // null and this does nothing.
    state->reader.reset();
    // A stream that gave any text is finished, and so is one whose second request was made. Set
    // before sending, fallback_done limits that request to one.
    if (state->seen_text || state->fallback_done) return std::nullopt;
    // Nothing streamed: the same request once more without streaming.
    state->fallback_done = true;
    http::PostRequest again = state->request;
    again.body = openai_chat_body(state->model, state->messages, false);
    http::LineReader whole(std::move(again));
    // Without streaming the whole body is a single JSON object, so it is read in one piece.
    std::string text = ollama_message_text(parse_line(checked_utf8(whole.read_all())));
    if (text.empty()) return std::nullopt;
    return text;
  });
}

}  // namespace vx::ai
