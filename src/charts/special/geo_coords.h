// Built-in coordinates of the geo scatter map: place names and country centroids.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::charts::maps {

using LatLon = std::pair<double, double>;

// The city key of a place name: lower-cased with the default (not the Turkish) mapping, then
// trimmed.
std::string city_key(std::string_view place);

// The coordinates of a city key: the 81 Turkish province centres (each under its Turkish
// name and, for names with a dotted İ or an I, both lower-cased forms: "istanbul" and
// "i̇stanbul", "ığdır" and "iğdır"), some English spellings and world capitals and large
// cities. A key that misses is tried again after Turkish lower-casing of `place`.
std::optional<LatLon> city_coords(std::string_view place);

// The centroid of an alpha-3 code as _to_iso3 gives it.
std::optional<LatLon> country_centroid(std::string_view iso3);

// Counts for tests: entries of the two tables.
std::size_t city_table_size();
std::size_t centroid_table_size();

}  // namespace vx::charts::maps
