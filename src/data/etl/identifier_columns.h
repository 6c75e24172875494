// Which columns of a frame hold identifiers of people and organisations (customers, suppliers,
// products, persons and the like), by the column's name: the profile marks them, and the AI
// features mask their values before rows leave for a model.
#pragma once

#include "platform/frame/frame.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vx::etl {

inline constexpr std::array<std::string_view, 20> IDENTIFIER_KEYWORDS = {
    "name",    "customer", "client",  "supplier", "vendor",    "material", "product", "company", "person", "employee",
    "contact", "account",  "musteri", "tedarikci", "malzeme", "urun",     "firma",   "kisi",    "ad",     "soyad"};

// The name as the keywords are matched against: trimmed, Turkish letters folded (ı, İ → i;
// ş → s; ğ → g; ü → u; ö → o; ç → c, either case), lower-cased, every blank turned into "_".
std::string normalized_identifier_name(std::string_view col_name);

// Some keyword occurs inside the normalised name ("Müşteri Adı", "Urun Kodu", "Adres").
bool _is_identifier_column(std::string_view col_name);

// In column order, the text-like columns (text or general values) whose name is an identifier
// name; empty for a frame without rows. Number, date and flag columns never count.
std::vector<std::string> detect_identifier_columns(const frame::Frame& df);

}  // namespace vx::etl
