// Several distinct chart specifications for one dataset from one model answer (two at most).
#include "ai/interpret/interpret.h"

#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "app/foundation/directories.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/signature.h"
#include "data/etl/data_summary.h"
#include "data/etl/statistics_prompt.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <set>

namespace vx::ai::interpret {
namespace {

// Turns one dataset into a short list of distinct chart specifications with the help of the model.
// The generator collects column names, a data sample, semantic text and statistics into one batch
// prompt and sends it up to two times. It keeps the JSON objects found in the answers, and the
// dedupe step then normalizes them, drops repeats and puts different chart families first. Nothing
// is kept between calls; progress and shortfalls go to the print sink.
void log_line(const std::string& line) { foundation::print_sink()(line); }

// Sorted keys make equal signatures serialize to the same text whatever order their keys were
// built in, so the text can serve as a set key.
std::string signature_text(const Json& normalized) {
  return vx::json::dumps(charts::normalized_metric_spec_signature(normalized), {.sort_keys = true});
}

std::string family_of(const Json& spec) {
  auto it = spec.find("chart_family");
  if (it == spec.end() || it->is_null()) return "";
  return py::strip(it->is_string() ? it->get<std::string>() : py::str(*it));
}

// Used for the log only, with Python's type names. An answer without JSON and a literal JSON null
// both read "NoneType"; "int" is what remains after the other tests.
std::string kind_of(const std::optional<Json>& payload) {
  if (!payload || payload->is_null()) return "NoneType";
  if (payload->is_array()) return "list";
  if (payload->is_object()) return "dict";
  if (payload->is_string()) return "str";
  if (payload->is_boolean()) return "bool";
  if (payload->is_number_float()) return "float";
  return "int";
}

// The first `count` characters (code points) of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted. The cut
    // falls on the lead byte after the last wanted character and never splits one: "dö" with count
    // 1 gives "d", with count 2 the whole text.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace

std::string _build_metric_only_prompt(const std::string& columns_text, const std::string& sample_data,
                                      const std::optional<std::string>& user_message, const std::string& lang,
                                      bool batch, std::int64_t chart_count, const std::string& semantic_text) {
  Json arguments{{"columns_text", columns_text}, {"sample_data", sample_data}, {"lang", lang},
                 {"semantic_text", semantic_text}};
  // The batch prompt receives null when there is no user message, while the single-chart prompt
  // below receives an empty string. Only the batch prompt is given a chart count.
  if (batch) {
    arguments["user_request"] = user_message ? Json(*user_message) : Json();
    arguments["chart_count"] = chart_count;
    return gateway_slots().get_batch_chart_prompt(arguments);
  }
  arguments["user_request"] = user_message.value_or("");
  return gateway_slots().get_single_chart_prompt(arguments);
}

std::vector<Json> _dedupe_and_diversify_metric_specs(const std::vector<Json>& specs, std::size_t max_count,
                                                     std::size_t min_count) {
  // Specifications and their signatures are held in two parallel lists with matching indexes, so
  // the passes below need not compute a signature again.
  std::vector<Json> unique_specs;
  std::vector<std::string> unique_signatures;
  std::set<std::string> seen_signatures;
  for (const Json& item : specs) {
    if (!item.is_object()) continue;
    Json normalized = charts::normalize_metric_spec(item);
    // The test runs on the normalized form, so an item that ends up without a chart family is
    // dropped here and takes no place in the result.
    if (!normalized.is_object() || family_of(normalized).empty()) continue;
    std::string signature = signature_text(normalized);
    // The first of several equal specifications wins, which keeps the model's own order.
    if (!seen_signatures.insert(signature).second) continue;
    unique_specs.push_back(std::move(normalized));
    unique_signatures.push_back(std::move(signature));
  }

  // The first pass takes one specification per family, the second fills the remaining places with
  // repeated families. For line A, line B, bar and a maximum of 3 the result is line A, bar, line
  // B; with a maximum of 2, line B is left out.
  std::vector<Json> diversified;
  std::set<std::string> taken_signatures;
  std::set<std::string> used_families;
  for (std::size_t i = 0; i < unique_specs.size(); ++i) {
    const std::string family = family_of(unique_specs[i]);
    if (!family.empty() && used_families.insert(family).second) {
      diversified.push_back(unique_specs[i]);
      taken_signatures.insert(unique_signatures[i]);
    }
    // Checked after each candidate, so a maximum of 0 still yields an empty list: the resize
    // removes the item just added. This early return skips the minimum warning below.
    if (diversified.size() >= max_count) {
      diversified.resize(max_count);
      return diversified;
    }
  }
  for (std::size_t i = 0; i < unique_specs.size() && diversified.size() < max_count; ++i) {
    if (taken_signatures.insert(unique_signatures[i]).second) diversified.push_back(unique_specs[i]);
  }
  // Too few results are only logged; the caller gets the shorter list and has to cope with it,
  // even when it is empty.
  if (diversified.size() < min_count) {
    log_line("[BATCH] Warning: Only " + std::to_string(diversified.size()) +
             " unique specs generated (min_count=" + std::to_string(min_count) + ")");
  }
  if (diversified.size() > max_count) diversified.resize(max_count);
  return diversified;
}

std::vector<Json> generate_batch_metric_specs(const frame::Frame* df, const std::string& etl_id,
                                              const std::string& lang, const std::string& user_message,
                                              const frame::Frame* ai_df, std::int64_t requested_count,
                                              std::int64_t min_specs, const std::string& log_prefix,
                                              const std::optional<WholeDataset>& whole) {
  const frame::Frame* working_df = ai_df ? ai_df : df;
  // df is tested first because working_df can be that same null pointer. Without rows the function
  // returns before any model call.
  if (!df || df->empty() || working_df->empty()) return {};
  const std::string tag = "[" + log_prefix + "] ";

  std::string columns_text;
  const auto types = working_df->dtypes();
  for (std::size_t i = 0; i < working_df->num_columns(); ++i) {
    if (i) columns_text += "\n";
    columns_text += "- " + working_df->columns()[i] + " (" + std::string(types[i]) + ")";
  }
  const std::string sample_data = whole ? whole->sample : etl::get_data_summary(*working_df, 5);
  Json available = Json::array();
  // These names come from df, whereas the column list in the prompt comes from working_df, which
  // is the caller's separate model view when one is passed.
  for (const std::string& c : df->columns()) available.push_back(c);
  const Json semantic = _get_semantic_context(etl_id, available, lang);
  // With whole given, df may be just the first rows of the table, so the full row count is handed
  // over along with it.
  const Json stats = whole ? _get_or_refresh_etl_stats(etl_id, df, 100, whole->rows)
                           : _get_or_refresh_etl_stats(etl_id, df);
  const std::string stats_text = etl::format_etl_statistics_for_prompt(stats, lang);

  std::string prompt_context;
  for (const std::string& part : {semantic.value("prompt_text", std::string()), stats_text}) {
    // Blank parts are skipped before the separator is added, so the context never starts or ends
    // with an empty paragraph.
    if (py::strip(part).empty()) continue;
    if (!prompt_context.empty()) prompt_context += "\n\n";
    prompt_context += part;
  }
  const std::string prompt = _build_metric_only_prompt(columns_text, sample_data, py::strip(user_message), lang, true,
                                                       requested_count, prompt_context);
  const std::string system_message = lang == "tr" ? "JSON dizisi döndür. Her spec farklı chart_family kullanmalı."
                                                  : "Return JSON array. Each spec must use a different chart_family.";

  constexpr int kMaxAttempts = 2;
  std::vector<Json> parsed_specs;
  // Both attempts send the identical prompt. An exception from the provider call is not caught
  // here; it leaves the function and discards what an earlier attempt found.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const ProviderReply reply = call_default_provider_with_prompt(prompt, system_message, kBatchSpecTimeout);
    const std::optional<Json> payload = _extract_json_fragment(reply.text);
    log_line(tag + "AI response preview: " + first_characters(reply.text, 500) + "...");
    log_line(tag + "Extracted payload type: " + kind_of(payload));
    std::vector<Json> attempt_specs;
    if (payload && payload->is_array()) {
      log_line(tag + "Extracted array length: " + std::to_string(payload->size()));
      for (const Json& item : *payload)
        if (item.is_object()) attempt_specs.push_back(item);
    } else if (payload && payload->is_object()) {
      std::string keys = "[";
      std::size_t n = 0;
      for (auto it = payload->begin(); it != payload->end() && n < 10; ++it, ++n) {
        if (n) keys += ", ";
        keys += py::repr(Json(it.key()));
      }
      log_line(tag + "Extracted object keys: " + keys + "]");
      // A lone object counts as one specification. Should it normalize to something without a
      // chart family, the dedupe step drops it.
      attempt_specs.push_back(*payload);
    }
    // A second answer replaces the first only when it holds at least as many specifications.
    if (attempt == 1 || attempt_specs.size() >= parsed_specs.size()) parsed_specs = std::move(attempt_specs);
    const std::string count = std::to_string(parsed_specs.size());
    // This counts raw objects, before duplicates are removed. With min_specs 2, two identical
    // objects end the loop, and the dedupe step then returns one and logs the warning.
    if (static_cast<std::int64_t>(parsed_specs.size()) >= min_specs) {
      log_line(tag + "attempt=" + std::to_string(attempt) + " specs=" + count + " OK");
      break;
    }
    if (attempt < kMaxAttempts) {
      log_line(tag + "attempt=" + std::to_string(attempt) + " specs=" + count +
               " < min_specs=" + std::to_string(min_specs) + ", retrying...");
    }
  }
  // Negative counts are raised to 0 before the cast, since -1 as an unsigned size would become a
  // huge limit.
  return _dedupe_and_diversify_metric_specs(parsed_specs, static_cast<std::size_t>(std::max<std::int64_t>(0, requested_count)),
                                            static_cast<std::size_t>(std::max<std::int64_t>(0, min_specs)));
}

}  // namespace vx::ai::interpret
