// Plug-in discovery, runs and the proposed automatic steps.
#include "data/plugins/plugins.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "platform/os/files.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/web/context.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vx::plugins {
namespace {

namespace fs = std::filesystem;

bool blank(const Json* v) { return v == nullptr || !py::truthy(*v); }

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Json translate(const Json& value, const std::string& lang) {
  if (!value.is_object()) return value;
  for (const std::string& key : {lang, std::string("tr"), std::string("en")})
    if (auto it = value.find(key); it != value.end()) return *it;
  return "";
}

bool listed(const Json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const Json& v) { return v.is_string() && v.get<std::string>() == id; });
}

struct Candidate {
  pybridge::PluginFile file;
  std::string file_name;
  Json meta = Json::object();
};

// The code files of the folder in listing order, each with its metadata (read here).
std::vector<Candidate> candidates() {
  const fs::path dir = plugins_dir();
  fs::create_directories(dir);
  std::vector<Candidate> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 || !name.ends_with(".py") || name.starts_with("__")) continue;
    Candidate c;
    c.file_name = name;
    c.file.id = name.substr(0, name.size() - 3);
    c.file.path = entry.path().string();
    const fs::path meta_path = dir / (c.file.id + ".json");
    std::error_code ec;
    if (fs::exists(meta_path, ec)) {
      try {
        c.meta = Json::parse(os::read_file(meta_path));
      } catch (const std::exception& e) {
        foundation::print_sink()("Error reading plugin meta " + meta_path.string() + ": " + e.what());
        c.meta = Json::object();
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

Json params_of(const Json& value, const std::string& lang) {
  Json out = Json::array();
  if (value.is_array()) {
    for (const Json& p : value) {
      if (!p.is_object()) throw std::runtime_error("a parameter declaration is not a mapping: " + py::repr(p));
      Json copy = p;
      if (copy.contains("label")) copy["label"] = translate(copy["label"], lang);
      out.push_back(std::move(copy));
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      out.push_back(Json{{"id", it.key()}, {"label", translate(it.value(), lang)}});
  } else {
    throw std::runtime_error("params must be a list or a mapping, not " + py::repr(value));
  }
  return out;
}

Json record_of(const Candidate& c, const Json& attrs, const Json& profile, const std::string& lang) {
  const Json& meta = c.meta;
  if (!meta.is_object()) throw std::runtime_error("the metadata is not a JSON object");
  Json r = Json::object();
  r["id"] = c.file.id;
  Json name = member(meta, "name") ? translate(meta["name"], lang) : Json(nullptr);
  // The class's own name may be one text per language too.
  if (blank(&name)) name = blank(member(attrs, "name")) ? attrs.at("class_name") : translate(attrs["name"], lang);
  if (blank(&name)) name = attrs.at("class_name");
  r["name"] = name;
  Json description = member(meta, "description") ? translate(meta["description"], lang) : Json(nullptr);
  if (blank(&description))
    description = blank(member(attrs, "description")) ? Json("") : translate(attrs["description"], lang);
  r["description"] = description;
  r["version"] = !blank(member(meta, "version")) ? meta["version"] : member(attrs, "version") ? attrs["version"] : Json("1.0.0");
  r["author"] = !blank(member(meta, "author")) ? meta["author"] : member(attrs, "author") ? attrs["author"] : Json("Unknown");
  r["type"] = member(meta, "type") ? meta["type"] : Json("algorithm");
  r["category"] = member(meta, "category") ? meta["category"] : Json("enricher");
  r["is_active"] = member(profile, "active_plugins") ? listed(profile["active_plugins"], c.file.id) : true;
  r["run_on_auto_etl"] = member(profile, "auto_etl_plugins") ? Json(listed(profile["auto_etl_plugins"], c.file.id))
                         : member(meta, "run_on_auto_etl")  ? meta["run_on_auto_etl"]
                                                            : Json(false);
  const Json* declared = !blank(member(meta, "params")) ? member(meta, "params") : member(attrs, "params");
  r["params"] = declared ? params_of(*declared, lang) : Json::array();
  return r;
}

std::vector<pybridge::PluginFile> files_of(const std::vector<Candidate>& cs) {
  std::vector<pybridge::PluginFile> files;
  for (const Candidate& c : cs) files.push_back(c.file);
  return files;
}

bool has_keyword(const std::string& lower_name, std::span<const std::string_view> keywords) {
  return std::any_of(keywords.begin(), keywords.end(), [&](std::string_view k) { return lower_name.find(k) != std::string::npos; });
}

}  // namespace

fs::path plugins_dir() { return fs::path(foundation::directories().BASE_DIR) / "plugins"; }

std::string discovery_language() {
  try {
    if (!web::has_request_context()) return "tr";
    const Json lang = web::current_session().get("lang");
    return lang.is_string() ? lang.get<std::string>() : "tr";
  } catch (...) {
    return "tr";
  }
}

std::vector<PluginInfo> get_plugins() {
  const std::vector<Candidate> cs = candidates();
  const Json profile = foundation::load_config_json("company_profile.json", Json::object());
  const std::string lang = discovery_language();
  const std::vector<pybridge::LoadedPlugin> loaded =
      pybridge::load_plugins(files_of(cs), foundation::directories().BASE_DIR);
  std::vector<PluginInfo> out;
  for (std::size_t i = 0; i < cs.size() && i < loaded.size(); ++i) {
    const Candidate& c = cs[i];
    const pybridge::LoadedPlugin& lp = loaded[i];
    if (!lp.loaded) {
      foundation::print_sink()("Error loading plugin " + c.file_name + ": " + lp.error);
      continue;
    }
    if (lp.class_attrs.is_null()) continue;
    try {
      PluginInfo info;
      info.record = record_of(c, lp.class_attrs, profile.is_object() ? profile : Json::object(), lang);
      info.file = c.file;
      info.class_name = lp.class_attrs.value("class_name", std::string());
      out.push_back(std::move(info));
    } catch (const std::exception& e) {
      foundation::print_sink()("Error loading plugin " + c.file_name + ": " + e.what());
    }
  }
  return out;
}

frame::Frame run_plugin(const Json& plugin_id, const frame::Frame& df, const Json& params) {
  const std::string id = py::str(plugin_id);
  std::vector<Candidate> cs = candidates();
  std::erase_if(cs, [](const Candidate& c) { return !c.meta.is_object(); });
  if (!plugin_id.is_string() || std::none_of(cs.begin(), cs.end(), [&](const Candidate& c) { return c.file.id == id; }))
    throw std::runtime_error("Plugin " + id + " not found");
  Json copy = Json::object();
  if (py::truthy(params)) {
    if (!params.is_object()) throw py::TypeError("plug-in parameters must be a mapping, not " + py::repr(params));
    copy = params;
  }
  if (!copy.contains("lang")) copy["lang"] = discovery_language();
  return pybridge::run_plugin(files_of(cs), foundation::directories().BASE_DIR, id, df, copy);
}

Json get_auto_etl_steps(const std::vector<std::string>& columns) {
  static constexpr std::array<std::string_view, 9> date_keywords{"tarih", "date", "created_at", "gun", "day",
                                                                 "zaman", "time", "yil", "year"};
  static constexpr std::array<std::string_view, 5> country_keywords{"ulke", "country", "tr", "u_kod", "c_code"};
  static constexpr std::array<std::string_view, 4> city_keywords{"sehir", "city", "il", "town"};
  static constexpr std::array<std::string_view, 4> region_keywords{"bolge", "region", "alan", "area"};
  Json steps = Json::array();
  for (const PluginInfo& p : get_plugins()) {
    if (blank(member(p.record, "is_active")) || blank(member(p.record, "run_on_auto_etl"))) continue;
    Json found = Json::object();
    if (p.id() == "date_standardizer") {
      for (const std::string& col : columns) {
        if (has_keyword(py::lower(col), date_keywords)) {
          found["date_column"] = col;
          break;
        }
      }
    } else if (p.id() == "location_standardizer") {
      for (const std::string& col : columns) {
        const std::string lower = py::lower(col);
        if (has_keyword(lower, country_keywords)) found["country_column"] = col;
        if (has_keyword(lower, city_keywords)) found["city_column"] = col;
        if (has_keyword(lower, region_keywords)) found["region_column"] = col;
      }
    }
    if (found.empty()) continue;
    steps.push_back(Json{{"type", "plugin"},
                         {"params", Json{{"plugin_id", p.id()}, {"plugin_params", std::move(found)}}},
                         {"desc", py::str(p.record["name"]) + " (Auto ETL)"}});
  }
  return steps;
}

}  // namespace vx::plugins
