// The playground chat: one question about the session's table, answered while the model works
// as a stream of status markers, then a text (a Markdown table computed in the sandbox, or the
// model's own short answer) or a chart specification that the page then draws.
#include "ai/gateway/provider_call.h"
#include "ai/gateway/stream_markers.h"
#include "ai/interpret/interpret.h"
#include "ai/playground/handlers.h"
#include "ai/playground/interaction_log.h"
#include "ai/playground/sandbox.h"
#include "ai/playground/sessions.h"
#include "ai/prompts/prompts.h"
#include "app/common/counts_text.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/heavy_requests.h"
#include "charts/spec/metric_spec.h"
#include "data/etl/data_summary.h"
#include "data/etl/table_summary.h"
#include "data/etl/statistics_prompt.h"
#include "data/etl/statistics_store.h"
#include "data/store/frame_prep.h"
#include "data/store/sql_error_text.h"
#include "data/store/store.h"
#include "platform/frame/records.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/sql/error.h"
#include "platform/sql/quote.h"
#include "platform/sql/statement_deadline.h"
#include "platform/text/replace.h"
#include "platform/web/stream.h"

#include <deque>
#include <map>
#include <memory>
#include <set>

namespace vx::playground {

namespace {

namespace interpret = ai::interpret;
namespace prompts = ai::prompts;

// What one chat request prepared before its stream begins.
struct ChatContext {
  std::string msg, lang, duckdb_table, cols_text, sample, semantic_text, history_text, sys_msg, cur_ctx;
  bool force_chart = false;
  std::string t(const std::string& key) const { return tr_in(lang, key); }
};

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(begin, end - begin + 1);
}

std::string text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  return trimmed(it->is_string() ? it->get<std::string>() : it->dump());
}

// The reply text of a model call; the gateway's reply without a configured provider is
// reported as such (nullopt).
// A model call's reply, or the key of the text that says why none came.
struct ModelReply {
  std::optional<std::string> text;
  const char* silence = nullptr;
};

ModelReply ask_model(const std::string& prompt, const ChatContext& ctx, double timeout) {
  const ai::ProviderReply reply = ai::call_default_provider_with_prompt(prompt, ctx.sys_msg, timeout);
  if (reply.confidence == 0 && reply.text == "AI Error") return {std::nullopt, "playground.no_provider"};
  // A provider that could not be reached answers its client's error with confidence 0: no
  // question is answered from that text.
  if (reply.confidence == 0) return {std::nullopt, "playground.ai_provider_failed"};
  return {reply.text};
}

// The file's header of each table column whose header the store wrote under another name
// ("Birim Fiyat" -> birim_fiyat): the session's column names are the file's, the table's are
// what its engine accepts.
std::map<std::string, std::string> headers_by_column(const std::vector<std::string>& table_columns, const Json& headers) {
  std::map<std::string, std::string> out;
  if (!headers.is_array()) return out;
  const std::set<std::string> known(table_columns.begin(), table_columns.end());
  for (const Json& header : headers) {
    if (!header.is_string()) continue;
    const std::string& text = header.get_ref<const std::string&>();
    const std::string column = store::safe_column_name(text);
    if (column != text && known.count(column)) out.emplace(column, text);
  }
  return out;
}

// The profile measured on the file's frame, its columns named as the table names them, so that
// the prompt names every column one way.
Json profile_in_table_names(Json stats, const std::vector<std::string>& table_columns) {
  const std::set<std::string> known(table_columns.begin(), table_columns.end());
  const auto rename = [&](Json& list) {
    if (!list.is_array()) return;
    for (Json& entry : list) {
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
      const std::string name = entry["name"].get<std::string>();
      if (known.count(name)) continue;
      const std::string column = store::safe_column_name(name);
      if (known.count(column)) entry["name"] = column;
    }
  };
  if (!stats.is_object()) return stats;
  for (const char* key : {"columns", "top_numeric_by_std", "top_categorical_by_variability"})
    if (stats.contains(key)) rename(stats[key]);
  return stats;
}

// Steps 1-6 shared by both chat routes: the session, its table and the prompt texts; an error
// answer when the request cannot be served.
std::variant<ChatContext, web::Response> prepare(web::Request& request, Json& body) {
  const std::string sid = current_session_id();
  if (sid.empty()) return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  const std::optional<Json> meta = current_session_meta();
  const Json table = meta ? meta->value("duckdb_table", Json()) : Json();
  if (!table.is_string() || table.get<std::string>().empty()) return error_answer(tr_in(session_lang(), "playground.load_data_first"));
  if (!session_table_readable(*meta)) return error_answer(tr_in(session_lang(), "playground.etl_not_found"), 404);
  body = body_object(request);
  update_session_metadata(sid, Json::object());

  ChatContext ctx;
  const Json message = body.value("message", Json(""));
  ctx.msg = message.is_string() ? message.get<std::string>() : message.dump();
  ctx.lang = session_lang();
  ctx.duckdb_table = table.get<std::string>();
  // The prompt's columns and summary come from the table's first rows and figures the store
  // measures over the whole table; the rows themselves are never read whole.
  frame::Frame df;
  etl::SummaryFacts facts;
  try {
    df = store::load_table_as_dataframe(ctx.duckdb_table, {.limit = 100, .in_table_order = true});
    if (!df.empty()) {
      sql::duckdb::Result counted = store::get_connection()->query(
          "SELECT COUNT(*) FROM " + sql::quote_identifier(store::normalize_table_reference(ctx.duckdb_table)));
      const frame::Frame count = store::result_to_frame(counted);
      const std::int64_t rows = count.num_rows() ? frame::cell_json(count.column_at(0), 0).get<std::int64_t>() : 0;
      const std::vector<std::int64_t> missing = etl::table_missing_counts(ctx.duckdb_table);
      df = etl::typed_as_whole(df, missing);
      facts = etl::table_summary_facts(ctx.duckdb_table, df, {}, missing, rows);
    }
    store::close_thread_connection();
  } catch (const sql::Error& e) {
    if (e.is_timed_out()) return error_answer(e.what(), 503);
    return error_answer(text::replace_all(tr_in(session_lang(), "playground.data_load_failed"), "{error}", e.what()), 500);
  } catch (const std::exception& e) {
    return error_answer(text::replace_all(tr_in(session_lang(), "playground.data_load_failed"), "{error}", e.what()), 500);
  }
  if (df.empty()) return error_answer(tr_in(session_lang(), "playground.data_table_empty"));
  const std::vector<std::string_view> dtypes = df.dtypes();
  // Each column by the name SQL takes; the file's header, when the store named it otherwise,
  // only as a label beside it.
  const std::map<std::string, std::string> headers = headers_by_column(df.columns(), meta->value("columns", Json()));
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    if (c) ctx.cols_text += "\n";
    ctx.cols_text += "- " + df.columns()[c] + " (" + std::string(dtypes[c]) + ")";
    if (const auto header = headers.find(df.columns()[c]); header != headers.end())
      ctx.cols_text += prompts::playground_column_header(header->second, ctx.lang);
  }
  ctx.sample = etl::get_data_summary(df, facts, 5);
  const Json etl_id = meta->value("etl_id", Json());
  if (py::truthy(etl_id)) {
    try {
      if (const std::optional<Json> stats = etl::get_etl_statistics(etl_id))
        ctx.semantic_text = etl::format_etl_statistics_for_prompt(profile_in_table_names(*stats, df.columns()), ctx.lang);
    } catch (const std::exception&) {
      ctx.semantic_text.clear();
    }
  }
  Json history = body.value("conversation_history", Json::array());
  if (!history.is_array()) history = Json::array();
  ctx.history_text = interpret::_normalize_chat_history_for_prompt(history);
  ctx.sys_msg = interpret::_build_vexorant_identity_system_message(ctx.lang);
  return ctx;
}

prompts::PlaygroundArgs playground_args(const ChatContext& ctx) {
  return {.columns_text = ctx.cols_text, .sample_data = ctx.sample, .user_request = ctx.msg, .lang = ctx.lang,
          .conversation_context = ctx.history_text, .semantic_text = ctx.semantic_text};
}

std::string text_prompt(const ChatContext& ctx) {
  std::string prompt = prompts::get_text_answer_prompt(playground_args(ctx));
  const std::string name = prompt_table_name(ctx.duckdb_table);
  const std::string placeholder = "{TABLE_NAME}";
  for (std::size_t at = prompt.find(placeholder); at != std::string::npos; at = prompt.find(placeholder, at + name.size()))
    prompt.replace(at, placeholder.size(), name);
  return prompt;
}

// The model's sql and answer of a text reply; none when the reply holds no JSON object.
std::optional<std::pair<std::string, std::string>> sql_and_answer(const std::string& reply) {
  const std::optional<Json> payload = interpret::_extract_json_fragment(reply);
  if (!payload || !payload->is_object()) return std::nullopt;
  return std::pair{text_member(*payload, "sql"), text_member(*payload, "answer")};
}

// An answer table stops growing past this size (its rows are short enough to stay far below).
constexpr std::size_t kAnswerTableBytes = 2 * 1024 * 1024;

// The statement's answer under the query time limit (the stream runs after its request's own
// limit has ended).
SandboxResult run_answer(SandboxQuery& query, const ChatContext& ctx) {
  sql::DeadlineScope deadline(users::heavy_slots().limits().query_timeout, ctx.t("limits.query_timed_out"));
  return query.run();
}

// "The query ran out of memory (the limit is N MB) ..." or of its spill room, in the reader's language.
std::string bound_text(const SandboxBoundReached& reached, const ChatContext& ctx) {
  return text::replace_all(ctx.t(reached.bound == sql::EngineBound::memory ? "limits.memory_bound" : "limits.spill_bound"),
                           "{limit}", std::to_string(reached.limit_mib));
}

// An engine that stopped for another reason than its bounds, in the reader's words; the cause
// goes to the log.
std::string stopped_text(const SandboxStopped& stopped, const ChatContext& ctx) {
  foundation::print_sink()(std::string("[Playground] ") + stopped.what());
  return "⚠️ " + ctx.t("playground.engine_stopped");
}

// The result as a table; one that does not show every row says how many it shows of how many.
std::string answer_table(const SandboxResult& result, const ChatContext& ctx) {
  std::size_t shown = 0;
  const auto translate = [&](std::string_view key) { return ctx.t(std::string(key)); };
  std::string table = _df_to_md_table(result.rows, kAnswerTableBytes, &shown, common::number_marks(translate));
  if (static_cast<std::int64_t>(shown) < result.total_rows)
    table += "\n\n" + common::first_rows_text(translate, static_cast<std::int64_t>(shown), result.total_rows);
  return table;
}

// A failed statement as the answer says it: the engine's failures in the reader's words, naming
// the column and function ("sum" over the text column "tutar"); the engine's text goes to the log.
std::string sql_failure_block(const ChatContext& ctx, std::string_view sql, const std::string& failure) {
  const std::optional<std::string> readable =
      store::readable_sql_error(failure, sql, foundation::get_translator(ctx.lang));
  if (!readable) return "⚠️ " + ctx.t("playground.sql_error") + ": `" + failure + "`";
  foundation::print_sink()("[Playground] SQL failed: " + failure);
  return "⚠️ " + ctx.t("playground.sql_error") + ": " + *readable;
}

// The text answer of the chat route: failures are raised to the caller, a failed statement's
// in the reader's words.
std::string run_text_pipeline(const ChatContext& ctx) {
  const ModelReply reply = ask_model(text_prompt(ctx), ctx, 60);
  if (!reply.text) return ctx.t(reply.silence);
  const auto parts = sql_and_answer(*reply.text).value_or(std::pair<std::string, std::string>{});
  try {
    if (std::optional<SandboxQuery> query = SandboxQuery::prepare(parts.first, ctx.duckdb_table)) {
      const SandboxResult result = run_answer(*query, ctx);
      if (!result.rows.empty()) return answer_table(result, ctx);
    }
  } catch (const SandboxStopped& stopped) {
    return stopped_text(stopped, ctx);
  } catch (const SandboxBoundReached&) {
    throw;
  } catch (const std::exception& e) {
    return sql_failure_block(ctx, parts.first, e.what());
  }
  return parts.second.empty() ? ctx.t("playground.ai_not_understood") : parts.second;
}

// Chunks produced step by step: each step may call a model and adds the chunks that follow it.
class Stepper {
 public:
  web::ChunkGenerator generator(std::function<void(Stepper&)> step) {
    auto self = std::make_shared<std::pair<Stepper, std::function<void(Stepper&)>>>(std::move(*this), std::move(step));
    return [self]() -> std::optional<std::string> {
      Stepper& s = self->first;
      while (s.pending_.empty() && !s.done_) self->second(s);
      if (s.pending_.empty()) return std::nullopt;
      std::string chunk = std::move(s.pending_.front());
      s.pending_.pop_front();
      return chunk;
    };
  }
  void emit(std::string chunk) { pending_.push_back(without_server_paths(std::move(chunk))); }
  void status(const std::string& text) { emit(ai::_stream_status_marker(text)); }
  void error(const std::string& text) {
    emit(ai::_stream_error_marker(text));
    done_ = true;
  }
  void finish(std::string chunk) {
    emit(std::move(chunk));
    done_ = true;
  }
  int stage = 0;

 private:
  std::deque<std::string> pending_;
  bool done_ = false;
};

web::Response streamed(web::ChunkGenerator generator) {
  web::Response response = web::stream_response(std::move(generator), std::string(web::kTextType));
  response.headers.set("Cache-Control", "no-cache");
  response.headers.set("X-Accel-Buffering", "no");
  return response;
}

Json member_or_null(const Json& spec, const char* key) {
  const auto it = spec.find(key);
  return it == spec.end() ? Json() : *it;
}

std::string title_case(const std::string& text) {
  std::string out = text;
  bool in_word = false;
  for (char& c : out) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c));
    if (letter) c = static_cast<char>(in_word ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
    in_word = letter;
  }
  return out;
}

void log_chart_generated(const ChatContext& ctx, const Json& spec) {
  Json measures = Json::array();
  const Json listed = member_or_null(spec, "measures");
  if (listed.is_array())
    for (const Json& m : listed)
      measures.push_back({{"column", m.is_object() ? member_or_null(m, "column") : Json()},
                          {"aggregation", m.is_object() ? member_or_null(m, "aggregation") : Json()},
                          {"label", m.is_object() ? member_or_null(m, "label") : Json()}});
  _log_pg_interaction("chart_generated", Json{{"question", ctx.msg},
                                              {"chart_family", member_or_null(spec, "chart_family")},
                                              {"title", member_or_null(spec, "title")},
                                              {"x_dimension", member_or_null(spec, "x_dimension")},
                                              {"x_role", member_or_null(spec, "x_role")},
                                              {"breakout_dimension", member_or_null(spec, "breakout_dimension")},
                                              {"measures", measures},
                                              {"lang", ctx.lang}});
}

std::string plain_json(const Json& value) {
  json::DumpOptions o;
  o.item_separator = ", ";
  o.key_separator = ": ";
  return json::dumps(value, o);
}

enum ChatStage { kRoute = 1, kText, kIntent, kSpecStatus, kSpec };

void chat_step(Stepper& s, const ChatContext& ctx, Json& intent) {
  // A model call's reply; none after the stream's error marker (a failed call, no provider).
  auto ask = [&](const std::string& prompt, double timeout) -> std::optional<std::string> {
    try {
      ModelReply reply = ask_model(prompt, ctx, timeout);
      if (!reply.text) {
        // Without a provider's answer the chart path gives up on its plan; the log says so as it
        // does for a plan that fails.
        _log_pg_interaction("chart_failed", Json{{"question", ctx.msg}, {"reason", "plan_failed"}, {"lang", ctx.lang}});
        s.error(ctx.t(reply.silence));
      }
      return std::move(reply.text);
    } catch (const std::exception& e) {
      s.error(text::replace_all(ctx.t("playground.ai_connection_error"), "{error}", e.what()));
      return std::nullopt;
    }
  };
  auto split_of = [](const std::string& reply) {
    return interpret::_split_metric_spec_payload(interpret::_extract_json_fragment(reply));
  };
  prompts::SingleChartArgs chart_args{.columns_text = ctx.cols_text, .sample_data = ctx.sample, .user_request = ctx.msg,
                                      .mode = "intent", .lang = ctx.lang, .conversation_context = ctx.history_text,
                                      .current_chart_context = ctx.cur_ctx, .semantic_text = ctx.semantic_text};
  switch (s.stage) {
    case 0:
      s.status(ctx.t("playground.ai_analyzing"));
      if (ctx.force_chart) {
        intent = Json{{"chart_family", "bar"}};
        s.stage = kSpecStatus;
      } else {
        s.status(ctx.t("playground.ai_understanding"));
        s.stage = kRoute;
      }
      return;
    case kRoute: {
      const std::optional<std::string> reply = ask(prompts::get_playground_intent_prompt(playground_args(ctx)), 30);
      if (!reply) return;
      const std::optional<Json> payload = interpret::_extract_json_fragment(*reply);
      std::string mode = "chart";
      if (payload && payload->is_object()) {
        const Json m = member_or_null(*payload, "mode");
        if (py::truthy(m)) mode = m.is_string() ? m.get<std::string>() : m.dump();
      }
      for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (mode == "text") {
        s.status(ctx.t("playground.ai_responding"));
        s.stage = kText;
      } else {
        s.stage = kIntent;
      }
      return;
    }
    case kText: {
      std::string result;
      try {
        result = run_text_pipeline(ctx);
      } catch (const SandboxBoundReached& reached) {
        return s.finish(bound_text(reached, ctx));
      } catch (const std::exception& e) {
        return s.finish("⚠️ " + ctx.t("playground.sql_error") + ": `" + e.what() + "`");
      }
      _log_pg_interaction("text_response", Json{{"question", ctx.msg}, {"response", result}, {"lang", ctx.lang}});
      return s.finish(trimmed(result));
    }
    case kIntent: {
      const std::optional<std::string> reply = ask(prompts::get_single_chart_prompt(chart_args), 75);
      if (!reply) return;
      const interpret::SplitPayload split = split_of(*reply);
      if (!split.chart_intent || !py::truthy(*split.chart_intent)) return s.error(ctx.t("playground.err_chart_plan"));
      intent = *split.chart_intent;
      s.stage = kSpecStatus;
      return;
    }
    case kSpecStatus:
      s.status(ctx.t("playground.ai_building"));
      s.stage = kSpec;
      return;
    case kSpec: {
      chart_args.mode = "spec";
      chart_args.intent_payload = plain_json(intent);
      const std::optional<std::string> reply = ask(prompts::get_single_chart_prompt(chart_args), 75);
      if (!reply) return;
      const interpret::SplitPayload split = split_of(*reply);
      Json spec = split.metric_spec.value_or(Json());
      if (spec.is_object() && py::truthy(member_or_null(spec, "chart_family"))) {
        spec = charts::normalize_metric_spec(spec);
      } else {
        const Json fallback = charts::normalize_metric_spec(intent);
        if (!(fallback.is_object() && py::truthy(member_or_null(fallback, "chart_family")))) {
          _log_pg_interaction("chart_failed", Json{{"question", ctx.msg}, {"reason", "plan_failed"}, {"lang", ctx.lang}});
          return s.error(ctx.t("playground.ai_plan_failed"));
        }
        spec = fallback;
      }
      if (!py::truthy(spec)) {
        _log_pg_interaction("chart_failed", Json{{"question", ctx.msg}, {"reason", "spec_empty"}, {"lang", ctx.lang}});
        return s.error(ctx.t("playground.ai_chart_failed"));
      }
      log_chart_generated(ctx, spec);
      const Json family = member_or_null(spec, "chart_family");
      const std::string chart_type = family.is_string() ? family.get<std::string>() : "";
      const Json description = member_or_null(spec, "description");
      const std::string described = description.is_string() ? trimmed(description.get<std::string>()) : "";
      // The family by its name in the reader's language ("Çizgi"); a family without one as its code.
      std::string family_name = ctx.t("chart_types.type_" + py::lower(chart_type));
      if (family_name.starts_with("chart_types.")) family_name = title_case(chart_type);
      const std::string display =
          described.empty() ? text::replace_all(ctx.t("playground.chart_created"), "{family}", family_name) : described;
      s.status(ctx.t("playground.ai_preparing"));
      return s.finish(display + ai::_stream_metric_spec_block(spec));
    }
    default:
      return s.error(ctx.t("playground.ai_plan_failed"));
  }
}

enum TextStage { kAsk = 1, kRun, kFinal };

struct TextState {
  std::optional<SandboxQuery> query;
  std::string sql, failure, bound, block, answer;
  bool has_sql = false;
};

void text_step(Stepper& s, const ChatContext& ctx, TextState& st) {
  switch (s.stage) {
    case 0:
      s.status(ctx.t("playground.ai_analyzing"));
      s.stage = kAsk;
      return;
    case kAsk: {
      ModelReply reply;
      try {
        reply = ask_model(text_prompt(ctx), ctx, 60);
      } catch (const std::exception& e) {
        return s.error(text::replace_all(ctx.t("playground.ai_connection_error"), "{error}", e.what()));
      }
      if (!reply.text) return s.error(ctx.t(reply.silence));
      const auto parts = sql_and_answer(*reply.text);
      if (!parts) return s.error(ctx.t("playground.ai_not_understood"));
      st.answer = parts->second;
      st.sql = parts->first;
      try {
        st.query = SandboxQuery::prepare(parts->first, ctx.duckdb_table);
        st.has_sql = st.query.has_value();
      } catch (const SandboxBoundReached& reached) {
        st.has_sql = true;
        st.bound = bound_text(reached, ctx);
      } catch (const SandboxStopped& stopped) {
        st.has_sql = true;
        st.bound = stopped_text(stopped, ctx);
      } catch (const std::exception& e) {
        st.has_sql = true;
        st.failure = e.what();
      }
      if (st.has_sql) s.status(ctx.t("playground.ai_responding"));
      s.stage = st.has_sql ? kRun : kFinal;
      return;
    }
    case kRun:
      try {
        if (!st.bound.empty()) {
          st.block = st.bound;
        } else {
          if (!st.failure.empty()) throw std::runtime_error(st.failure);
          const SandboxResult result = run_answer(*st.query, ctx);
          if (!result.rows.empty()) st.block = answer_table(result, ctx);
        }
      } catch (const SandboxBoundReached& reached) {
        st.block = bound_text(reached, ctx);
      } catch (const SandboxStopped& stopped) {
        st.block = stopped_text(stopped, ctx);
      } catch (const std::exception& e) {
        st.block = sql_failure_block(ctx, st.sql, e.what());
      }
      // The statement's engine and its folder go now, not when the answer has been sent.
      st.query.reset();
      s.stage = kFinal;
      return;
    default: {
      std::string final_text = trimmed(st.block);
      if (final_text.empty()) final_text = st.answer.empty() ? ctx.t("playground.ai_not_understood") : st.answer;
      _log_pg_interaction("text_answer", Json{{"question", ctx.msg}, {"has_sql", st.has_sql}, {"lang", ctx.lang}});
      return s.finish(final_text);
    }
  }
}

}  // namespace

web::Response api_chat_stream(web::Request& request) {
  Json body;
  auto prepared = prepare(request, body);
  if (auto* answer = std::get_if<web::Response>(&prepared)) return std::move(*answer);
  ChatContext ctx = std::get<ChatContext>(std::move(prepared));
  const Json current = body.value("current_metric_spec", Json());
  if (py::truthy(current)) {
    json::DumpOptions o;
    o.item_separator = ", ";
    o.key_separator = ": ";
    o.ensure_ascii = false;
    ctx.cur_ctx = json::dumps(current, o);
  }
  ctx.force_chart = py::truthy(body.value("force_chart", Json(false)));
  auto intent = std::make_shared<Json>();
  return streamed(Stepper().generator([ctx = std::move(ctx), intent](Stepper& s) { chat_step(s, ctx, *intent); }));
}

web::Response api_chat_text(web::Request& request) {
  Json body;
  auto prepared = prepare(request, body);
  if (auto* answer = std::get_if<web::Response>(&prepared)) return std::move(*answer);
  auto state = std::make_shared<TextState>();
  return streamed(Stepper().generator(
      [ctx = std::get<ChatContext>(std::move(prepared)), state](Stepper& s) { text_step(s, ctx, *state); }));
}

}  // namespace vx::playground
