// Country identifiers as the map charts need them (ISO 3166-1 alpha-3 codes, English display
// names) and the fixed look of a map's geo area.
#pragma once

#include "platform/figure/figure.h"
#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::charts::maps {

using Json = vx::json::Json;

// alpha-3 -> English display name (110 countries).
const std::unordered_map<std::string, std::string>& _ISO3_TO_NAME();
// alpha-2 -> alpha-3 for exactly those 110 countries.
const std::unordered_map<std::string, std::string>& _ISO2_TO_ISO3();
// lower-case country name (Turkish and English forms) -> alpha-3 (215 names).
const std::unordered_map<std::string, std::string>& _COUNTRY_TO_ISO3();

// One identifier -> alpha-3. A value that is not text, or is empty text, comes back as it is.
// The trimmed text: three upper-case characters pass as a code; two upper-case characters are
// an alpha-2 code (the trimmed text when unknown); anything else is looked up lower-cased,
// and a name that misses is looked up again after Turkish lower-casing (İ -> i, I -> ı) and
// once more with I -> i ("TÜRKİYE", "IRAK"); still unknown: the trimmed text. Never fails.
Json _to_iso3(const Json& val);
std::string to_iso3_text(std::string_view val);

// The display name of a code, or the code itself when it has none.
std::string display_name(std::string_view iso3);

// The fixed geo look (eighteen settings under layout.geo: natural-earth projection, land,
// coastlines, borders, ocean, lakes, resolution 50).
void _apply_map_geo_style(vx::figure::Figure& fig);

}  // namespace vx::charts::maps
