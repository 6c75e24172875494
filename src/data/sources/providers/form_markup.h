// What every provider's connection form is made of: the two-language text tables, the prefill
// rule, and the three kinds of block (field group, connection-name group, checkbox group).
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sources::providers {

using Json = vx::json::Json;

using TextTable = std::map<std::string, std::string, std::less<>>;

// A provider's texts: the members "<section>__<key>" of "datasource_forms" in the language files,
// in the language asked for (a code without a file reads Turkish); the first of its sections
// holding a key gives its text.
struct LangTexts {
  std::vector<std::string> sections;
  TextTable pick(std::string_view lang) const;
};

// `own` completed with the labels every database-server form shares (connection name, server,
// port, database, username, password, the TLS box); a key of `own` keeps its own text.
LangTexts with_server_form_texts(LangTexts own);

// The text of `key`; a key missing from the table is a programming error (std::out_of_range).
const std::string& text(const TextTable& table, std::string_view key);

// `config`'s value for `key` in text form (a number as its digits), HTML-escaped; `fallback`
// when the key is absent or null (a stored null would otherwise be shown, and saved back, as a
// word).
std::string prefill(const Json& config, std::string_view key, std::string_view fallback = "");

// A flag of `config`: true, a non-zero number or a non-empty text tick the box; an absent key
// gives `when_absent`.
bool ticked(const Json& config, std::string_view key, bool when_absent = false);

// One field group's input: its name (also the key in config and in the posted fields), label
// and prefilled value, made text-typed, optional and without help unless asked.
struct FieldSpec {
  FieldSpec(std::string name_, std::string label_, std::string value_)
      : name(std::move(name_)), label(std::move(label_)), value(std::move(value_)) {}
  FieldSpec& as(std::string input_type) { type = std::move(input_type); return *this; }
  FieldSpec& needed() { required = true; return *this; }
  FieldSpec& with_help(std::string text) { help = std::move(text); return *this; }
  FieldSpec& with_placeholder(std::string text) { placeholder = std::move(text); return *this; }
  FieldSpec& bold() { bold_label = true; return *this; }
  FieldSpec& at_most(std::size_t chars) { max_chars = chars; return *this; }

  std::string name;
  std::string label;
  std::string value;          // already escaped (prefill)
  std::string type = "text";  // "text", "number" or "password"
  std::optional<std::string> placeholder;
  bool required = false;
  std::optional<std::string> help;
  bool bold_label = false;
  std::size_t max_chars = 0;  // the input's maxlength; 0 sets none
};

// <div class="mb-3"> label, input and the optional help text.
void field_group(std::string& out, const FieldSpec& field);

// The connection-name group that opens every form: bold label, text input "name" prefilled
// from config's "name", at most as long as a saved name, the table's placeholder, not required;
// the help text when asked.
void name_group(std::string& out, const Json& config, const TextTable& texts, bool with_help);

// The server, port and database groups of the database-server forms, all required; the port
// prefilled with the provider's default.
void server_groups(std::string& out, const Json& config, const TextTable& texts, std::string_view default_port);

// <div class="form-check mb-3"> checkbox `name` (also its id) and its label, then the
// optional help text.
void checkbox_group(std::string& out, std::string_view name, std::string_view label, bool checked,
                    const std::optional<std::string>& help = std::nullopt);

}  // namespace vx::sources::providers
