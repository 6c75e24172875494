// Which text columns of a dataset hold places the map families draw: countries, which the
// region map colours, or cities, which the scatter map finds by the coordinate tables. The
// chart wizard offers a map family only over such a column.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::maps {

// "country" when most of `values` (four in five of the non-empty ones) name countries, "city"
// when most are places of the coordinate tables, else empty.
std::string place_kind(const std::vector<std::string>& values);

// Gives the text entries of `data["columns_data"]` "place": "country" or "city" by the distinct
// values among the first rows of the store table `table`.
void add_place_marks(json::Json& data, const std::string& table);

}  // namespace vx::charts::maps
