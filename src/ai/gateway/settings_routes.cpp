// The provider settings page, its two actions and the provider context.
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_resolution.h"
#include "ai/gateway/provider_settings.h"
#include "app/common/request_helpers.h"
#include "app/foundation/config_store.h"
#include "app/foundation/stored_secrets.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/web/context.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::ai {
namespace {

// Serves the provider settings: renders the page, saves one provider's entry, sets or clears the
// default, and reports whether the default sends data to a hosted service. Both changes run inside
// update_config_json callbacks, so they are made on the settings handed to the callback and not on
// a copy read earlier. A refusal or failure is turned into a JSON error with status 400 for bad
// input and 500 for a failed save or encryption. The provider table drives both the page's list
// and the rule on which defaults need a key.
struct PageProvider {
  const char* id;
  const char* name;
  bool local;
};
// The order here is the order on the page. Each id is also the key looked up in the stored
// `providers` section, so changing one detaches the entry already saved under it.
constexpr PageProvider kPageProviders[] = {{"google", "Google Gemini", false}, {"openai", "OpenAI", false},
                                           {"oxaaicloud", "OxaAI Cloud", false}, {"ollama", "Ollama", true},
                                           {"azure", "Azure OpenAI", false},     {"anthropic", "Anthropic", false}};

// The body members that are copied into an entry; anything else in the body is ignored. `api_key`
// is in the list but takes its value from the encrypted text, not from the body.
constexpr const char* kSavedMembers[] = {"api_key", "base_url", "model", "domain", "endpoint", "deployment"};

Json save_failed() { return Json{{"error", common::tr("common.save_failed")}}; }

// Every `api_key` member taken out, in both sections: the page never holds a key.
Json without_keys(Json settings) {
  // `settings` is a copy, so the caller's object keeps its keys and can still be asked whether one
  // is set.
  for (const char* section : {"providers", "local_providers"}) {
    auto s = settings.find(section);
    if (s == settings.end() || !s->is_object()) continue;
    for (auto& entry : s->items())
      if (entry.value().is_object()) entry.value().erase("api_key");
  }
  return settings;
}

// The provider id of a body's `type`: a text or a number in text form; "" otherwise.
std::string type_of(const Json& body) {
  auto t = body.find("type");
  if (t == body.end() || t->is_null() || t->is_object() || t->is_array()) return "";
  return t->is_string() ? t->get<std::string>() : py::str(*t);
}

}  // namespace

Json page_provider_list(const Json& settings) {
  // An absent or malformed section counts as empty, so the table's providers are still listed,
  // each with its default values.
  Json stored = settings.is_object() && settings.contains("providers") && settings["providers"].is_object()
                    ? settings["providers"]
                    : Json::object();
  Json list = Json::array();
  for (const PageProvider& p : kPageProviders) {
    // Local providers are looked up in `providers` too, because save_ai_provider writes there
    // whatever the type.
    Json entry = stored.contains(p.id) && stored[p.id].is_object() ? stored[p.id] : Json::object();
    // The key itself is reduced to a yes or no. The test works on the stored form, since
    // load_ai_settings decrypts nothing.
    list.push_back(Json{{"id", p.id},
                        {"name", p.name},
                        {"local", p.local},
                        {"active", entry.value("active", Json(false))},
                        {"model", entry.value("model", Json(""))},
                        {"api_key_set", py::truthy(entry.value("api_key", Json()))},
                        {"base_url", entry.value("base_url", Json(""))}});
  }
  return list;
}

web::Response ai_settings(web::Request&) {
  Json settings = load_ai_settings();
  // From here on the page can rely on an object that has both sections, even when the file held
  // something else or was empty.
  if (!settings.is_object()) settings = Json::object();
  if (!settings.contains("providers")) settings["providers"] = Json::object();
  if (!settings.contains("local_providers")) settings["local_providers"] = Json::object();
  const Json default_provider = settings.value("default_provider", Json());
  // Keys are removed only from the copy that goes to the template. page_provider_list needs the
  // full settings, otherwise `api_key_set` would be false for every provider.
  Json context{{"settings", without_keys(settings)},
               {"providers", page_provider_list(settings)},
               {"default_provider", default_provider}};
  return web::html(web::render_template("ai_settings.html", context));
}

web::Response save_ai_provider(web::Request& request) {
  const Json& body = request.get_json_object();
  const std::string type = type_of(body);
  if (type.empty()) return web::jsonify(Json{{"error", common::tr("ai_settings.missing_type")}}, 400);
  // The key is encrypted before the file is touched: a failed encryption stores nothing.
  std::optional<std::string> key;
  // An absent key leaves `key` unset and the stored one untouched, while a null key becomes an
  // empty text and so clears it. A key that is not a text is encrypted in its text form.
  if (auto k = body.find("api_key"); k != body.end()) {
    try {
      key = k->is_null() ? std::string() : foundation::encrypt_text(k->is_string() ? k->get<std::string>() : py::str(*k));
    } catch (const foundation::EncryptionError&) {
      return web::jsonify(save_failed(), 500);
    }
  }
  const bool saved = foundation::update_config_json(
      kAiSettingsFile,
      [&](Json& settings) {
        if (!settings.is_object()) settings = Json::object();
        if (!settings.contains("providers") || !settings["providers"].is_object()) settings["providers"] = Json::object();
        // Indexing creates a null member for a provider saved for the first time; the next line
        // turns it, or any other non-object, into an empty entry.
        Json& entry = settings["providers"][type];
        if (!entry.is_object()) entry = Json::object();
        entry["active"] = true;
        for (const char* member : kSavedMembers) {
          auto it = body.find(member);
          // Members missing from the body keep their stored value: a body with only `type` and
          // `model` changes the model and leaves key and addresses alone.
          if (it == body.end()) continue;
          // `*key` is always filled here, because the block above set it for the same body
          // whenever `api_key` is present, or returned early.
          entry[member] = std::string(member) == "api_key" ? Json(*key) : *it;
        }
      },
      Json::object());
  if (!saved) return web::jsonify(save_failed(), 500);
  return web::jsonify(Json{{"success", true}});
}

// Why `name` cannot be the default provider: not saved (or switched off), or a provider outside
// the machine without a key; "" when it can.
static std::string default_refusal(const Json& settings, const std::string& name) {
  // The resolved entry is used and not the stored one because its `api_key` is decrypted, so the
  // blank test below sees the real key and not its encrypted form.
  const std::optional<ProviderConfig> config = resolve_provider(settings, name);
  if (!config) return "ai_settings.default_not_saved";
  for (const PageProvider& p : kPageProviders) {
    // Only the table's hosted providers need a key. "ollama" passes without one, and so does a
    // resolvable name that is not in the table.
    if (name != p.id || p.local) continue;
    const Json key = config->entry.value("api_key", Json(""));
    // A key of spaces only counts as missing, as does one that is not a text.
    if (!key.is_string() || py::strip(key.get<std::string>()).empty()) return "ai_settings.default_needs_key";
  }
  return "";
}

web::Response set_default_ai_provider(web::Request& request) {
  const Json& body = request.get_json_object();
  // An absent `type` and an explicit null both arrive as null and clear the default.
  const Json provider = body.value("type", Json());
  // A provider AI features could not reach is not made the default (judged on the settings the
  // change is made on); no type clears the default.
  std::string refusal;
  const bool saved = foundation::update_config_json(
      kAiSettingsFile,
      [&](Json& settings) {
        if (!settings.is_object()) settings = Json::object();
        // The check runs inside the update, so the entry it judges is in the same settings that
        // receive the new default.
        if (!provider.is_null())
          refusal = default_refusal(settings, provider.is_string() ? provider.get<std::string>() : py::str(provider));
        // A refused provider leaves the old default in place. The value is stored as it came, so
        // the number 5 is checked as "5" but stays a number in the file.
        if (refusal.empty()) settings["default_provider"] = provider;
      },
      Json::object());
  // A failed save is reported ahead of a refusal, so status 400 means the settings were handled
  // and only the choice was turned down.
  if (!saved) return web::jsonify(save_failed(), 500);
  if (!refusal.empty()) return web::jsonify(Json{{"error", common::tr(refusal)}}, 400);
  return web::jsonify(Json{{"success", true}});
}

web::Response ai_provider_context(web::Request&) {
  const Json settings = load_ai_settings();
  const Json provider = settings.is_object() ? settings.value("default_provider", Json()) : Json();
  const std::string name = default_provider(settings);
  const bool online = !name.empty() && is_online_provider(name, settings);
  // Any named default that is not online is called local here, even when no section lists it;
  // "unknown" is left for no name at all.
  const std::string scope = online ? "online" : (!name.empty() ? "local" : "unknown");
  // `provider` and `default_provider` carry the stored value unchanged, while the scope was worked
  // out from its trimmed text. The approval flags simply follow `is_online`.
  return web::jsonify(Json{{"success", true},
                           {"provider", provider},
                           {"default_provider", provider},
                           {"is_online", online},
                           {"require_approval", online},
                           {"provider_scope", scope},
                           {"requires_approval_default", online}});
}

}  // namespace vx::ai
