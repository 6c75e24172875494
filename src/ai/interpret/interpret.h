// Reading model answers into chart specifications and the texts around them: JSON found in an
// answer, the split of an answer record, the chat history and identity texts for prompts, the
// one-sentence description of a specification, the prompt chooser and the batch generation of
// several distinct specifications for one dataset.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::ai::interpret {

using vx::json::Json;

// The first JSON object or array of a model's answer: the whole trimmed text, a ```json fence
// (any JSON value), the first brace-balanced object, the first bracket-balanced array, the
// first object that extract_valid_json_objects finds; nullopt when nothing parses.
std::optional<Json> _extract_json_fragment(std::string_view text);

// (metric spec, chart intent, mode) of an answer: nullopt members are absent keys.
struct SplitPayload {
  std::optional<Json> metric_spec;
  std::optional<Json> chart_intent;
  std::string mode;
};
SplitPayload _split_metric_spec_payload(const std::optional<Json>& payload);

// "ROLE: content" lines of the last `max_items` usable entries (HTML comments removed from the
// content; entries that are not records, or whose role or content is empty, skipped).
std::string _normalize_chat_history_for_prompt(const Json& history, std::size_t max_items = 10);

// The assistant's identity as a system message: Turkish for exactly "tr", English otherwise.
std::string _build_vexorant_identity_system_message(const std::string& lang = "tr");

// One sentence on what the chart shows; Turkish when the language begins with "tr"
// (case-insensitive), the empty text for a value without a usable specification.
std::string _build_metric_spec_description(const Json& metric_spec, const Json& lang = "tr");

// The batch prompt (batch) or the single-chart prompt in its default mode, through the
// gateway's prompt slots; an empty slot throws std::bad_function_call.
std::string _build_metric_only_prompt(const std::string& columns_text, const std::string& sample_data,
                                      const std::optional<std::string>& user_message, const std::string& lang,
                                      bool batch, std::int64_t chart_count, const std::string& semantic_text);

// Canonical specs without duplicates (equal data signature), the first of each family first,
// topped up from the rest to `min_count`, at most `max_count`.
std::vector<Json> _dedupe_and_diversify_metric_specs(const std::vector<Json>& specs, std::size_t max_count,
                                                     std::size_t min_count);

// Up to `requested_count` distinct canonical specs for a dataset from at most two model calls of
// 90 s; `ai_df` (the masked copy) is what the model sees when given. With `whole`, `df` and
// `ai_df` are the dataset's first rows only and `whole` says what the prompt tells of all of it
// (its data summary and row count, measured in the store). Failures of the steps reach the caller.
struct WholeDataset {
  std::string sample;
  std::int64_t rows = 0;
};
std::vector<Json> generate_batch_metric_specs(const frame::Frame* df, const std::string& etl_id,
                                              const std::string& lang = "tr", const std::string& user_message = "",
                                              const frame::Frame* ai_df = nullptr, std::int64_t requested_count = 6,
                                              std::int64_t min_specs = 2,
                                              const std::string& log_prefix = "AI_BATCH_GENERATE",
                                              const std::optional<WholeDataset>& whole = std::nullopt);

inline constexpr double kBatchSpecTimeout = 90;

}  // namespace vx::ai::interpret
