/*
 * Turns an engine failure into a translated message by matching the English text against known
 * wordings. The opening "<Kind> Error: " is checked first, and text without it yields nothing. The
 * patterns are then tried in order, and the first that fits picks the translation key and supplies
 * the names to fill in. The statement itself is consulted only for a function called with
 * unsuitable types, since that message names types but no column. Recognised failures that fit no
 * pattern get a general message.
 */
#include "data/store/sql_error_text.h"

#include "platform/json/json.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"

namespace vx::store {
namespace {

// A key whose translation is not a string is shown as the key itself, so the reader gets some text
// in any case.
std::string text_of(const foundation::Translator& t, std::string_view key) {
  const json::Json value = t(key);
  return value.is_string() ? value.get<std::string>() : std::string(key);
}

// The column the statement hands to `function`: SUM(tutar), sum("Tutar"), sum(DISTINCT t.tutar).
std::string argument_of(std::string_view sql, std::string_view function) {
  // The function name is escaped because it comes out of the engine's message and is placed inside
  // a pattern. The argument must be a lone column followed by a comma or closing bracket: SUM(a +
  // b) and COUNT(*) do not match.
  const std::string pattern = "\\b" + text::escape(std::string(function)) +
                              R"re(\s*\(\s*(?:DISTINCT\s+)?(?:[A-Za-z_][\w]*\.)?(?:"((?:[^"]|"")+)"|([^\W\d][\w]*))\s*[,)])re";
  // Case is ignored because the message may say sum where the statement says SUM.
  const auto found = text::search(pattern, sql, text::IGNORECASE);
  if (!found) return {};
  // Group 1 holds a quoted name without its outer quotes, group 2 a bare one; just one of them
  // takes part in a match.
  return std::string(found->matched(1) ? found->group(1) : found->group(2));
}

}  // namespace

std::optional<std::string> readable_sql_error(std::string_view engine_message, std::string_view sql,
                                              const foundation::Translator& t) {
  const auto kind = text::match(R"re(([A-Z][A-Za-z]*(?: [A-Z][A-Za-z]*)*) Error: )re", engine_message);
  if (!kind) return std::nullopt;
  const std::string_view message = engine_message;
  if (const auto m = text::search(R"re(No function matches the given name and argument types '([^'(]+)\(([^)']*)\))re", message)) {
    const std::string function(m->group(1)), types(m->group(2));
    const std::string column = argument_of(sql, function);
    // Naming the column needs both a plain column argument and a text type. For SUM(a || b) no
    // column is found, so the message lists the argument types instead.
    if (!column.empty() && (types.starts_with("VARCHAR") || types.find("VARCHAR") != std::string::npos))
      return text::fill_placeholders(text_of(t, "errors.sql_function_on_text"), {{"function", function}, {"column", column}});
    return text::fill_placeholders(text_of(t, "errors.sql_function_argument_types"), {{"function", function}, {"types", types}});
  }
  if (const auto m = text::search(R"re(Referenced column "((?:[^"]|"")+)" not found)re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_column_not_found"), {{"column", m->group(1)}});
  if (const auto m = text::search(R"re(column "((?:[^"]|"")+)" must appear in the GROUP BY clause)re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_group_by"), {{"column", m->group(1)}});
  if (const auto m = text::search(R"re(Table with name ([^\s!]+) does not exist)re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_table_not_found"), {{"table", m->group(1)}});
  if (const auto m = text::search(R"re(Function with name ([^\s!(]+) does not exist)re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_function_not_found"), {{"function", m->group(1)}});
  // "Could not convert string 'abc' to INT32" gives the value abc and the type INT32; a doubled
  // quote inside the value does not end it.
  if (const auto m = text::search(R"re(Could not convert string '((?:[^']|'')*)' to ([A-Z0-9_]+))re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_conversion"), {{"value", m->group(1)}, {"type", m->group(2)}});
  if (const auto m = text::search(R"re(syntax error at or near "((?:[^"]|"")*)")re", message))
    return text::fill_placeholders(text_of(t, "errors.sql_syntax_near"), {{"near", m->group(1)}});
  // Here the statement broke off, so there is no nearby word to quote and a plain search is
  // enough.
  if (message.find("syntax error at end of input") != std::string_view::npos) return text_of(t, "errors.sql_syntax_end");
  if (kind->group(1) == "Out of Range") return text_of(t, "errors.sql_out_of_range");
  // A failure of a recognised kind with unfamiliar wording still gets a translated text, so the
  // engine's English is not passed on.
  return text_of(t, "errors.sql_other");
}

}  // namespace vx::store
