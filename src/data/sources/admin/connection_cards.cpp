// Connection cards.
#include "data/sources/admin/connection_cards.h"

#include "platform/py/str.h"
#include "platform/web/response.h"

#include <filesystem>

namespace vx::sources::admin {
namespace {

// A key that is not in the record reads as the text "None", not as empty text, so a card without a
// name still shows a title and one without an id carries "None" as its id.
std::string text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) return "None";
  return py::str(*it);
}

// Only a stored JSON true counts; the number 1 or the text "true" gives false. The type is tested
// before get<bool>, which throws on any other type.
bool is_true(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// A single-quoted script string inside an attribute: backslashes and quotes escaped for the
// script, then the whole for HTML.
std::string script_arg(std::string_view value) {
  // The browser undoes the HTML layer before the script engine reads the string, so the script
  // escaping has to go on first. The value a'b becomes a\'b here, and escape_html then works on
  // that longer text.
  std::string s;
  for (char c : value) {
    if (c == '\\' || c == '\'') s += '\\';
    s += c;
  }
  return web::escape_html(s);
}

// A stored null counts as missing here, whereas text_of would turn it into text.
bool absent(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() || it->is_null();
}

// Where the connection points: "server:port", or for a file source (which stores neither) the
// uploaded file's own name, without the prefix the upload gave it.
std::string place_of(const Json& record) {
  // One of the two is enough for this form, and the one that is missing then prints as "None":
  // server "db1" without a port gives "db1:None".
  if (!absent(record, "server") || !absent(record, "port"))
    return web::escape_html(text_of(record, "server")) + ":" + web::escape_html(text_of(record, "port"));
  auto db = record.find("database");
  if (db == record.end() || !db->is_string()) return {};
  // Only the last path component is kept, so the folder of the upload does not reach the card.
  std::string name = std::filesystem::path(db->get<std::string>()).filename().string();
  // The prefix is 32 lowercase hex digits and an underscore. A first non-hex character at index 32
  // proves that all the characters before it are hex digits. The size must exceed 33 so that
  // something is left after the cut: 32 digits followed by "_sales.db" becomes "sales.db", while
  // "my_sales.db" stays whole.
  if (name.size() > 33 && name[32] == '_' &&
      name.find_first_not_of("0123456789abcdef") == 32)
    name.erase(0, 33);
  return web::escape_html(name);
}

// The line break comes before the text, so a card opens with one and its last line has none until
// the caller adds it.
void line(std::string& out, int spaces, std::string_view text) {
  out += '\n';
  out.append(static_cast<std::size_t>(spaces), ' ');
  out += text;
}

}  // namespace

std::string status_icon(const Json& record, const py::DateTime& now) {
  auto status = record.find("test_status");
  auto last = record.find("last_test");
  // The order matters: each iterator is compared with end() before it is read, and get_ref is
  // reached only for a text value, since it throws on other types.
  if (status == record.end() || *status != "success" || last == record.end() || !last->is_string() ||
      last->get_ref<const std::string&>().empty())
    return "🔴";
  try {
    const py::DateTime tested = py::datetime_fromisoformat(last->get<std::string>()).value;
    // The limit itself is already yellow: 3599 seconds give green, 3600 give yellow.
    return py::seconds_between(tested, now) < 3600.0 ? "🟢" : "🟡";
  } catch (const std::exception&) {
    // A time that cannot be parsed costs only this card its light; the rest of the list is still
    // built.
    return "🔴";
  }
}

std::string connection_card(std::string_view provider, const Json& record, const py::DateTime& now) {
  const std::string id = text_of(record, "id");
  const std::string star = is_true(record, "is_default") ? "★" : "";
  std::string out;
  line(out, 12, "<div class=\"card mb-2 connection-item\" data-connection-id=\"" + web::escape_html(id) + "\">");
  line(out, 16, "<div class=\"card-body p-3\">");
  line(out, 20, "<div class=\"d-flex justify-content-between align-items-center\">");
  line(out, 24, "<div>");
  line(out, 28, "<strong>" + status_icon(record, now) + " " + web::escape_html(text_of(record, "name")) + "</strong> " + star);
  line(out, 28, "<br>");
  line(out, 28, "<small class=\"text-muted\">" + place_of(record) + "</small>");
  line(out, 24, "</div>");
  line(out, 24, "<div>");
  // Both buttons take the same two arguments. The single quotes here delimit the script strings
  // inside the double-quoted onclick attribute, which is why the values go through script_arg and
  // not through escape_html alone.
  const std::string args = "'" + script_arg(provider) + "', '" + script_arg(id) + "'";
  line(out, 28, "<button class=\"btn btn-sm btn-outline-primary me-1\" onclick=\"editConnection(" + args + ")\">");
  line(out, 32, "<i class=\"fas fa-edit\"></i>");
  line(out, 28, "</button>");
  line(out, 28, "<button class=\"btn btn-sm btn-outline-danger\" onclick=\"deleteConnection(" + args + ")\">");
  line(out, 32, "<i class=\"fas fa-trash\"></i>");
  line(out, 28, "</button>");
  line(out, 24, "</div>");
  line(out, 20, "</div>");
  line(out, 16, "</div>");
  line(out, 12, "</div>");
  out += "\n        ";
  return out;
}

std::string connection_cards(std::string_view provider, const Json& entry, const py::DateTime& now) {
  if (!entry.is_object()) return {};
  auto list = entry.find("connections");
  if (list == entry.end() || !list->is_array()) return {};
  std::string out;
  // Entries that are not objects are skipped without a card, because the lookups in
  // connection_card need an object.
  for (const Json& record : *list)
    if (record.is_object()) out += connection_card(provider, record, now);
  return out;
}

}  // namespace vx::sources::admin
