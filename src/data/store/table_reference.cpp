// Table references and relation helpers.
#include "data/store/table_reference.h"

#include <stdexcept>

#include "data/store/internal/schema_cache.h"
#include "data/store/internal/table_names.h"
#include "data/store/store_connection.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::store {
namespace {

std::string normalize_part(std::string_view piece) {
  const std::string trimmed = py::strip(piece);
  std::string kept;
  kept.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != '"') kept.push_back(c);
  if (kept.empty()) return {};
  std::string lowered = py::lower(kept);
  for (char& c : lowered)
    if (c == '-') c = '_';
  return lowered;
}

}  // namespace

std::string quote_identifier(std::string_view identifier) {
  std::string out;
  out.reserve(identifier.size() + 2);
  out.push_back('"');
  for (char c : identifier) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::vector<std::string> _split_table_reference(std::optional<std::string_view> table_name) {
  std::vector<std::string> parts;
  if (!table_name || table_name->empty()) return parts;
  std::string_view s = *table_name;
  std::size_t start = 0;
  while (true) {
    // The text after the last dot is a part as well, so the loop ends only after handling it;
    // "a..b" gives a and b.
    std::size_t dot = s.find('.', start);
    std::string part = normalize_part(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::string _compose_table_reference(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.push_back('.');
    out += p;
  }
  return out;
}

std::string normalize_table_reference(std::optional<std::string_view> table_name) {
  return _compose_table_reference(_split_table_reference(table_name));
}

std::string _table_ref_with_suffix(std::string_view table_ref, std::string_view suffix) {
  auto parts = _split_table_reference(table_ref);
  if (parts.empty()) throw std::invalid_argument("Table name is required");
  // The suffix joins the last part after normalisation and is not normalised itself: "Main.Sales"
  // with "_new" gives main.sales_new.
  parts.back() += suffix;
  return _compose_table_reference(parts);
}

bool _relation_exists(StoreConnection& conn, std::string_view table_ref) {
  // Any exception from DESCRIBE counts as "does not exist".
  try {
    auto result = conn.query("DESCRIBE " + quote_identifier(table_ref));
    (void)result.next_chunk();
    return true;
  } catch (...) {
    return false;
  }
}

void _drop_relation_if_exists(StoreConnection& conn, std::string_view table_ref) {
  const std::string quoted = quote_identifier(table_ref);
  // DuckDB raises an error when DROP VIEW names a table or DROP TABLE names a view, even with IF
  // EXISTS. Each statement therefore has its own try, and the one that does not fit is ignored.
  try {
    conn.execute("DROP VIEW IF EXISTS " + quoted);
  } catch (...) {
  }
  try {
    conn.execute("DROP TABLE IF EXISTS " + quoted);
  } catch (...) {
  }
  _invalidate_schema_cache(std::string(table_ref));
}

}  // namespace vx::store
