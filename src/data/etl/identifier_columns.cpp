// Identifier columns by name.
#include "data/etl/identifier_columns.h"

#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

namespace vx::etl {
namespace {

// Turkish letters the keywords are written without, in both cases.
constexpr std::pair<std::string_view, std::string_view> kFolds[] = {
    {"ı", "i"}, {"İ", "i"}, {"ş", "s"}, {"Ş", "s"}, {"ğ", "g"}, {"Ğ", "g"},
    {"ü", "u"}, {"Ü", "u"}, {"ö", "o"}, {"Ö", "o"}, {"ç", "c"}, {"Ç", "c"}};

}  // namespace

// Folding runs before py::lower because lower-casing "İ" by Unicode rules leaves an "i" followed
// by a combining dot, which no keyword would match. "Müşteri Adı" becomes "Musteri Adi" and then
// "musteri_adi".
std::string normalized_identifier_name(std::string_view col_name) {
  std::string name = py::strip(col_name);
  for (const auto& [from, to] : kFolds) name = vx::text::replace_all(std::move(name), from, to);
  name = py::lower(name);
  return vx::text::replace_all(std::move(name), " ", "_");
}

bool _is_identifier_column(std::string_view col_name) {
  const std::string name = normalized_identifier_name(col_name);
  // The match is a plain substring test, so one hit anywhere is enough: "musteri_adi" already
  // matches on "musteri", and a short keyword such as "ad" also hits inside longer words.
  for (std::string_view keyword : IDENTIFIER_KEYWORDS)
    if (name.find(keyword) != std::string::npos) return true;
  return false;
}

std::vector<std::string> detect_identifier_columns(const frame::Frame& df) {
  std::vector<std::string> out;
  // A frame without rows has no values to mask, so its names are not even looked at.
  if (df.num_rows() == 0) return out;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const frame::Type type = df.column_at(i).type();
    if (type != frame::Type::string && type != frame::Type::object) continue;
    if (_is_identifier_column(df.columns()[i])) out.push_back(df.columns()[i]);
  }
  return out;
}

}  // namespace vx::etl
