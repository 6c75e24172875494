// The common markup of the connection forms.
#include "data/sources/providers/form_markup.h"

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "platform/py/str.h"
#include "platform/web/response.h"

#include <stdexcept>

namespace vx::sources::providers {

const std::string& text(const TextTable& table, std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) throw std::out_of_range("no form text '" + std::string(key) + "'");
  return it->second;
}

TextTable LangTexts::pick(std::string_view lang) const {
  const foundation::Translator t = foundation::get_translator(std::string(lang));
  const json::Json* texts = t.find("datasource_forms");
  TextTable table;
  if (!texts || !texts->is_object()) return table;
  // "<section>__<key>"; insert() leaves a key an earlier section gave as it is.
  for (const std::string& section : sections) {
    const std::string prefix = section + "__";
    for (const auto& [name, value] : texts->items())
      if (value.is_string() && name.starts_with(prefix)) table.insert({name.substr(prefix.size()), value.get<std::string>()});
  }
  return table;
}

LangTexts with_server_form_texts(LangTexts own) {
  own.sections.push_back("server");
  return own;
}

std::string prefill(const Json& config, std::string_view key, std::string_view fallback) {
  if (!config.is_object()) return web::escape_html(fallback);
  auto it = config.find(std::string(key));
  if (it == config.end() || it->is_null()) return web::escape_html(fallback);
  return web::escape_html(py::str(*it));
}

bool ticked(const Json& config, std::string_view key, bool when_absent) {
  if (!config.is_object()) return when_absent;
  auto it = config.find(std::string(key));
  if (it == config.end()) return when_absent;
  return py::truthy(*it);
}

void field_group(std::string& out, const FieldSpec& f) {
  out += "<div class=\"mb-3\">\n";
  out += "  <label class=\"";
  out += f.bold_label ? "form-label fw-bold" : "form-label";
  out += "\">";
  out += f.label;
  out += "</label>\n";
  out += "  <input class=\"form-control\" type=\"" + f.type + "\" name=\"" + f.name + "\" value=\"" + f.value + "\"";
  if (f.max_chars) out += " maxlength=\"" + std::to_string(f.max_chars) + "\"";
  if (f.placeholder) out += " placeholder=\"" + *f.placeholder + "\"";
  if (f.required) out += " required";
  out += ">\n";
  if (f.help) out += "  <div class=\"form-text\">" + *f.help + "</div>\n";
  out += "</div>\n";
}

void name_group(std::string& out, const Json& config, const TextTable& t, bool with_help) {
  FieldSpec f("name", text(t, "connection_name"), prefill(config, "name"));
  f.with_placeholder(text(t, "connection_name_placeholder")).bold().at_most(common::kNameChars);
  if (with_help) f.with_help(text(t, "connection_name_help"));
  field_group(out, f);
}

void server_groups(std::string& out, const Json& config, const TextTable& t, std::string_view default_port) {
  field_group(
      out,
      FieldSpec("server", text(t, "server"), prefill(config, "server")).needed().with_help(text(t, "server_help")));
  field_group(out, FieldSpec("port", text(t, "port"), prefill(config, "port", default_port))
                       .as("number")
                       .needed()
                       .with_help(text(t, "port_help")));
  field_group(out, FieldSpec("database", text(t, "database"), prefill(config, "database")).needed());
}

void checkbox_group(std::string& out, std::string_view name, std::string_view label, bool checked,
                    const std::optional<std::string>& help) {
  const std::string n(name);
  out += "<div class=\"form-check mb-3\">\n";
  out += "  <input class=\"form-check-input\" type=\"checkbox\" name=\"" + n + "\" id=\"" + n + "\"";
  if (checked) out += " checked";
  out += ">\n";
  out += "  <label class=\"form-check-label\" for=\"" + n + "\">";
  out += label;
  out += "</label>\n";
  if (help) out += "  <div class=\"form-text\">" + *help + "</div>\n";
  out += "</div>\n";
}

}  // namespace vx::sources::providers
