/*
 * Builds a prompt from a dataset's columns and the active plug-ins, sends it to the default AI
 * provider and returns the suggestions found in the reply. get_enrichment_suggestions drives the
 * steps in order: check the posted columns, collect plug-ins, mask samples if the provider is
 * online, call it, then cut the JSON list out of its answer with json_list_in. Invalid input is
 * answered with a 400, whereas an exception from the provider steps is logged and answered with an
 * empty list.
 */
#include "datastudio/enrichment.h"

#include "ai/gateway/provider_call.h"
#include "ai/gateway/provider_settings.h"
#include "app/users/current_user.h"
#include "datastudio/handlers.h"
#include "data/etl/ai_privacy.h"
#include "data/plugins/plugins.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"

#include <cctype>

namespace vx::datastudio {
namespace {

constexpr double kSuggestionTimeout = 30;

const char* const kOpeningTr =
    "\n        Sen kıdemli bir veri bilimcisi ve iş analistisin. Görevin, verilen kolon listesini ve örnek verileri "
    "(Sample Value) analiz ederek 'Kullanılabilir Pluginler' listesinden veri setini zenginleştirecek en mantıklı "
    "olanları önermektir.\n        \n        Dil: Türkçe (Tüm yanıtlarını Türkçe ver)\n        \n        Veri Seti "
    "Yapısı:\n        ";
const char* const kOpeningEn =
    "\n        You are a senior data scientist and business analyst. Your task is to analyze the provided column list "
    "(including sample values) and suggest the most logical plugins to enrich the dataset from the 'Available "
    "Plugins' list.\n        \n        Language: English (All your responses must be in English)\n        \n        "
    "Dataset Structure:\n        ";
const char* const kHeadingTr = "\n        \n        Kullanılabilir Pluginler:\n        ";
const char* const kHeadingEn = "\n        \n        Available Plugins:\n        ";
// The rules refer to labels produced elsewhere in this code: 'Sample Value' comes from the column
// lines and 'params_needed' from the plug-in objects, so renaming either means changing both
// language versions. The reply format requested, a list of objects, is also the shape json_list_in
// searches for.
const char* const kRulesTr =
    "\n        \n        ANALİZ KURALLARI:\n"
    "        1. İÇERİĞİ İNCELE: Kolon adının yanı sıra 'Sample Value' değerine bakarak verinin gerçek türünü anla (örn: "
    "bir değer tarih veya ülke formatındaysa, kolon adı anlamsız olsa bile tanı).\n"
    "        2. AMACI ANLA: Her bir pluginin 'description' (açıklama) alanını okuyarak ne işe yaradığını anla.\n"
    "        3. PARAMETRELERİ EŞLEŞTİR: Veri setindeki uygun kolonları, pluginin beklediği 'params_needed' "
    "parametreleriyle eşleştir.\n"
    "        4. STRATEJİK DEĞER: Dashboardlar arası filtreleme sağlayan Standartlaştırıcı pluginlere öncelik ver.\n"
    "        5. DÖNÜŞ FORMATI: SADECE bir JSON listesi dön. Açıklama ekleme.\n"
    "        \n"
    "        Yanıtını SADECE aşağıdaki formatta bir JSON listesi olarak dön:\n"
    "        [\n"
    "          {\n"
    "            \"plugin_id\": \"plugin_id_buraya\",\n"
    "            \"title\": \"Kısa Başlık\",\n"
    "            \"description\": \"Örnek verinin içeriğine dayanarak neden önerildiğine dair iş mantığı odaklı açıklama\",\n"
    "            \"icon\": \"font-awesome-icon-adi\",\n"
    "            \"params\": { \"param_adi\": \"eslesen_kolon_adi\" }\n"
    "          }\n"
    "        ]\n"
    "        ";
const char* const kRulesEn =
    "\n        \n        ANALYSIS RULES:\n"
    "        1. ANALYZE CONTENT: Look at the 'Sample Value' to understand the real data type (e.g., if a value looks "
    "like a date or a country, even if the column name is generic).\n"
    "        2. MATCH PURPOSE: Read the 'description' of each available plugin carefully to understand its business "
    "value.\n"
    "        3. PARAMETERS: Map the dataset columns to the 'params_needed' of the suggested plugins.\n"
    "        4. STRATEGIC VALUE: Prioritize Standardizers (Date/Location) to enable cross-dashboard filtering.\n"
    "        5. RETURN FORMAT: ONLY as a JSON list. No explanation.\n"
    "        \n"
    "        Return your response ONLY as a JSON list in the following format:\n"
    "        [\n"
    "          {\n"
    "            \"plugin_id\": \"plugin_id_here\",\n"
    "            \"title\": \"Short Title\",\n"
    "            \"description\": \"Business-logic oriented explanation of why it was suggested based on the content\",\n"
    "            \"icon\": \"font-awesome-icon-name\",\n"
    "            \"params\": { \"param_name\": \"matching_column_name\" }\n"
    "          }\n"
    "        ]\n"
    "        ";

// Plain comparisons accept any char value, while std::isspace is undefined for negative ones,
// which the UTF-8 bytes of a reply can be where char is signed.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string text_form(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(v); }

}  // namespace

std::string enrichment_prompt(const std::string& column_lines, const Json& offered_plugins, bool english) {
  json::DumpOptions options;
  options.indent = 2;
  options.ensure_ascii = false;
  return std::string(english ? kOpeningEn : kOpeningTr) + column_lines + (english ? kHeadingEn : kHeadingTr) +
         json::dumps(offered_plugins, options) + (english ? kRulesEn : kRulesTr);
}

std::string enrichment_system_message(bool english) {
  return english ? "You are a data analyst assistant. You only respond in JSON format."
                 : "Sen bir veri analisti asistanısın. Sadece JSON formatında yanıt verirsin.";
}

// Searches by brackets without parsing, so the result may still be invalid JSON and the caller's
// json::loads decides. In `See [1]: [{"a":1}] ok` the first "[" is passed over because "1" follows
// it, and the second yields `[{"a":1}]`.
std::optional<std::string> json_list_in(std::string_view reply) {
  for (std::size_t open = reply.find('['); open != std::string_view::npos; open = reply.find('[', open + 1)) {
    std::size_t i = open + 1;
    while (i < reply.size() && is_blank(reply[i])) ++i;
    if (i >= reply.size() || reply[i] != '{') continue;
    // The last "}" after it that blanks and "]" follow.
    for (std::size_t close = reply.rfind(']'); close != std::string_view::npos && close > i; close = reply.rfind(']', close - 1)) {
      std::size_t j = close;
      while (j > i && is_blank(reply[j - 1])) --j;
      if (j > i && reply[j - 1] == '}') return std::string(reply.substr(open, close - open + 1));
      if (close == 0) break;
    }
  }
  return std::nullopt;
}

// Lays the samples out as a frame of one row, each item being a text column under its own name, so
// that the frame masking can be reused. Items must have "name" and "sample", because at() throws
// otherwise; the handler checks this first.
Json masked_column_info(const Json& column_info) {
  std::vector<std::pair<std::string, frame::Column>> cols;
  for (const Json& item : column_info)
    cols.emplace_back(text_form(item.at("name")), frame::Column::strings({text_form(item.at("sample"))}));
  Json out = Json::array();
  if (cols.empty()) return out;
  const frame::Frame masked = etl::mask_identifier_values_for_ai(frame::Frame::from_columns(cols));
  // Masked values are matched to items by position, which relies on the masking keeping the number
  // and order of columns. Names are taken from the posted items.
  for (std::size_t i = 0; i < column_info.size(); ++i)
    out.push_back(Json{{"name", column_info[i].at("name")}, {"sample", masked.column_at(i).json_at(0)}});
  return out;
}

web::Response get_enrichment_suggestions(web::Request& request) {
  const Json& body = request.get_json_object();
  // A missing or null column_info counts as an empty list; any other non-list value gets the 400
  // below.
  const Json column_info = body.contains("column_info") && !body["column_info"].is_null() ? body["column_info"] : Json::array();
  if (!column_info.is_array()) return error_answer(reader_text("datastudio.column_info_not_list"), 400);
  // Checked ahead of the try block so that a malformed item gets a 400 instead of ending as the
  // empty list of the catch.
  for (const Json& item : column_info)
    if (!item.is_object() || !item.contains("name") || !item.contains("sample"))
      return error_answer(reader_text("datastudio.column_info_item_incomplete"), 400);
  Json offered = Json::array();
  for (const plugins::PluginInfo& p : plugins::get_plugins()) {
    const Json& r = p.record;
    // A plug-in without the is_active key counts as active; one with false, 0 or null there is
    // left out.
    if (r.contains("is_active") && !py::truthy(r["is_active"])) continue;
    Json o = Json::object();
    // Absent fields are sent as null, so every offered plug-in has the same keys.
    for (const char* key : {"id", "name", "description"}) o[key] = r.value(key, Json(nullptr));
    o["params_needed"] = r.value("params", Json(nullptr));
    offered.push_back(std::move(o));
  }
  const bool english = request_language() == "en";
  try {
    const Json settings = ai::load_ai_settings();
    const std::string provider = ai::default_provider(settings);
    if (provider.empty())
      return web::jsonify(Json{{"error", "no_ai_configured"},
                               {"message", reader_text("datastudio.ai_provider_missing")}});
    // Samples leave the server masked when the provider is hosted elsewhere.
    const Json columns = ai::is_online_provider(provider, settings) ? masked_column_info(column_info) : column_info;
    // Built from `columns`, not `column_info`: using the posted list here would put unmasked
    // samples into the prompt for an online provider.
    std::string lines;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) lines += "\n";
      lines += "- Column: '" + text_form(columns[i]["name"]) + "', Sample Value: '" + text_form(columns[i]["sample"]) + "'";
    }
    const ai::ProviderReply reply = ai::call_default_provider_with_prompt(
        enrichment_prompt(lines, offered, english), enrichment_system_message(english), kSuggestionTimeout);
    // A failed call can come back as ordinary text, so the phrase is looked for before any JSON is
    // extracted; otherwise such a reply would fail to parse and look like an empty set of
    // suggestions.
    if (reply.text.find("AI Error") != std::string::npos)
      return web::jsonify(Json{{"error", "ai_error"}, {"message", reader_text("datastudio.ai_no_answer")}});
    const std::optional<std::string> list = json_list_in(reply.text);
    // The whole reply is the fallback when no list of objects is found. A bare "[]" takes this
    // path, since json_list_in needs a "{", and parses to an empty list; plain prose throws and
    // lands in the catch.
    return web::jsonify(json::loads(list ? *list : reply.text));
  } catch (const std::exception& e) {
    log::root_logger().error(std::string("AI Suggestion Error: ") + e.what());
    // Settings, masking, provider and parsing failures all end here, so the client gets a list it
    // can show as no suggestions, and the cause is found in the log.
    return web::jsonify(Json::array());
  }
}

}  // namespace vx::datastudio
